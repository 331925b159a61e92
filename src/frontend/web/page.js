// The page: starts the worker that plays the part (mazepart.js), hands the frames it posts to the
// picture (picture.js: the canvas at the monitor's shape, the player's overlay over it) and its
// music to the sound (sound.js: an AudioWorklet, sound_worklet.js), and passes keys (keyboard.js),
// the player's controls (keys and buttons) and dropped modules on. What it knows of the run is in window.mazepartStatus, read-only, for the
// tests and the curious; window.mazepartControl(command, order, row) gives the player a command
// as the keys do, window.mazepartScreenshot(scaled) the screenshot as a data: URL.
//
// URL parameters: seed=N (0..8639999, the emulated time of day at power-on; default the local
// time), start=ORDER (the music order to start at, default 22), at=ORDER:ROW (open at that
// moment as played from power-on), pause=ORDER:ROW (pause at the first frame there),
// scaler=sharp|nearest|crt (how the picture is scaled; default the control's last choice, else
// sharp), screenshot=scaled (the screenshot button saves the picture as shown); for tests
// and benchmarks clock=virtual (as fast as the worker goes, silent), hashes=1 (frame hash lines
// at the end), sound=0 (silent, on the worker's clock).

import { BREAK_BIT, ESC_MAKE, REPEATING_CONTROLS, playerKey, setOneBytes } from './keyboard.js';
import { BadParameter, parseParameters, positionText } from './params.js';
import { queueFrame, resetPicture, toggleOverlay } from './picture.js';
import { bindScalerControl, saveScreenshot, setScaler } from './scaler.js';
import { sound } from './sound.js';
import { releaseErrorLine, showError, showLine, status } from './status.js';

const CONTROLS_MS = 3000; // how long the buttons stay after the pointer moved

const canvas = document.getElementById('screen');
const startButton = document.getElementById('start');
const controls = document.getElementById('controls');

// ---- the worker ----

let run = null; // the URL's run, once parsed
let runNumber = 0; // of the latest start: messages about older runs are stale
let userModule = null; // {name, bytes} of a dropped module
let sampleRate = 48000;

function startWorker() {
  try {
    return new Worker('mazepart.js');
  } catch (error) {
    status.state = 'failed';
    showError(location.protocol === 'file:'
      ? 'The page must come from a web server (python3 -m http.server in its folder), not from a file'
      : `Cannot start the emulated PC's worker: ${error.message}`);
    return null;
  }
}

const worker = typeof WebAssembly === 'object' ? startWorker() : null;
sound.worker = worker;

function startRun() {
  status.state = 'running';
  status.startMs = status.startMs ?? performance.now();
  status.end = null;
  status.hashes = null;
  runNumber += 1;
  resetPicture();
  status.sync = { refreshes: 0, sumMs: 0, maxMs: 0, histogram: new Array(100).fill(0) };
  const message = {
    type: 'start', run: runNumber, seed: run.seed, startOrder: run.startOrder, clock: run.clock,
    at: run.at, pause: run.pause, frameHashes: run.frameHashes, soundPort: null,
    module: userModule ? userModule.bytes.slice(0) : null,
    moduleName: userModule ? userModule.name : '',
  };
  const transfer = message.module ? [message.module] : [];
  if (sound.node && run.clock === 'real') {
    message.soundPort = sound.connectRun();
    transfer.push(message.soundPort);
  }
  worker.postMessage(message, transfer);
  startButton.hidden = true;
  releaseErrorLine();
  const what = userModule ? userModule.name : 'the part';
  showLine(`Playing ${what}. Space pauses, Tab shows the keys, Esc ends the maze, F11 goes full screen.`,
    { passing: true });
}

// The first gesture opens the sound (browsers allow it only then) and starts the run.
function begin() {
  if (status.state !== 'waiting' && status.state !== 'ended') return;
  if (status.state === 'ended' || !run.sound || run.clock === 'virtual' || sound.context) {
    startRun();
    return;
  }
  status.state = 'starting';
  status.sound = 'starting';
  status.gestureMs = performance.now();
  let opening;
  try {
    opening = sound.open(sampleRate);
  } catch (error) {
    opening = Promise.reject(error);
  }
  opening.then(() => {
    status.sound = 'on';
    startRun();
  }, (error) => {
    status.sound = error.message;
    sound.node = null;
    startRun();
    showError(`No sound: ${error.message}; the part plays silent`);
  });
}

function waitForGesture(text) {
  status.state = 'waiting';
  startButton.hidden = false;
  startButton.focus();
  showLine(text);
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.run !== undefined && message.run !== null && message.run !== runNumber) return;
  switch (message.type) {
    case 'ready':
      status.readyMs = performance.now();
      sampleRate = message.sampleRate;
      if (run.clock === 'virtual' || !run.sound) {
        status.state = 'waiting';
        begin(); // nothing to hear: no gesture needed
      } else {
        const what = userModule ? `${userModule.name} is ready: click` : 'Click';
        waitForGesture(`${what}, tap or press a key to start: browsers play sound only after a gesture.`);
      }
      break;
    case 'frame':
      queueFrame(message);
      break;
    case 'end': {
      const { hashes, ...end } = message;
      status.end = end;
      status.hashes = hashes;
      status.state = 'ended';
      if (end.reason === 'unreached') {
        // The address asks for a moment the part never reaches: playing again would not either.
        status.state = 'failed';
        showError(
          `at=${positionText(run.at)} was never reached: the part's last picture is at ` +
            positionText(end),
        );
      } else if (end.reason === 'finished') {
        startButton.textContent = '▶ Again';
        waitForGesture('The part has ended. Click, tap or press a key to play it again.');
      }
      break;
    }
    case 'error':
      showError(message.message);
      if (status.state === 'loading') status.state = 'failed';
      if (status.state === 'running') {
        // A module that cannot be played is forgotten: the next start plays the part's own.
        userModule = null;
        status.state = 'ended';
        startButton.textContent = '▶ Start';
        startButton.hidden = false;
      }
      break;
  }
}

// ---- input ----

function sendKeyBytes(bytes) {
  worker.postMessage({ type: 'key', bytes });
}

// A command for the player (the controls of worker.js); returns the page time it went out, or
// null when no run is going.
function control(command, order, row) {
  if (status.state !== 'running') return null;
  worker.postMessage({ type: 'control', command, order, row });
  return performance.now();
}
window.mazepartControl = control;

// Esc is the part's, and keeps its meaning while paused: the part hears it as play goes on.
function pressEsc() {
  sendKeyBytes([ESC_MAKE]);
  sendKeyBytes([ESC_MAKE | BREAK_BIT]);
  control('resume');
}

// In full screen the browser would take Esc for itself: where it lets the page keep it, holding
// Esc leaves full screen instead.
function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) {
        navigator.keyboard.lock(['Escape']).catch(() => {});
      }
    }, (error) => {
      showLine(`No full screen: ${error.message}`, { passing: true });
    });
  }
}

addEventListener('keydown', (event) => {
  if (status.state === 'waiting' || status.state === 'ended') {
    if (!event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      begin(); // the key that starts the part is not the part's
    }
    return;
  }
  if (event.code === 'F11' || (event.code === 'Enter' && event.altKey)) {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
    return;
  }
  if (status.state !== 'running') return;
  const command = playerKey(event);
  if (command) {
    event.preventDefault();
    if (event.repeat && !REPEATING_CONTROLS.has(command)) return;
    if (command === 'overlay') {
      toggleOverlay();
    } else {
      control(command);
    }
    return;
  }
  const bytes = setOneBytes(event.code, true);
  if (!bytes) return;
  // Held keys repeat their make code, as the keyboard's typematic repeat does.
  sendKeyBytes(bytes);
  if (event.code === 'Escape') control('resume');
  if (!event.ctrlKey && !event.metaKey) event.preventDefault();
});

addEventListener('keyup', (event) => {
  if (status.state !== 'running' || playerKey(event)) return;
  const bytes = setOneBytes(event.code, false);
  if (bytes) sendKeyBytes(bytes);
});

startButton.addEventListener('click', begin);
canvas.addEventListener('click', begin);
canvas.addEventListener('dblclick', toggleFullscreen);

// The buttons do what the keys do. They never take the focus, so that Space stays the player's.
const BUTTONS = {
  pause: () => control('togglePause'),
  step: () => control('step'),
  previous: () => control('previousOrder'),
  next: () => control('nextOrder'),
  home: () => control('start'),
  'overlay-button': toggleOverlay,
  esc: () => { if (status.state === 'running') pressEsc(); },
  fullscreen: toggleFullscreen,
  screenshot: () => saveScreenshot(run.screenshotScaled),
};
for (const [id, action] of Object.entries(BUTTONS)) {
  const button = document.getElementById(id);
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', action);
}

// The buttons show on touch screens, and for a while after the pointer moves.
let controlsTimer = null;
addEventListener('pointermove', () => {
  controls.classList.add('shown');
  clearTimeout(controlsTimer);
  controlsTimer = setTimeout(() => controls.classList.remove('shown'), CONTROLS_MS);
});
if (matchMedia('(pointer: coarse)').matches) document.body.classList.add('touch');

// A module dropped on the page plays instead of the built-in soundtrack.
addEventListener('dragover', (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
});
addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (!file || !worker || status.state === 'failed') return;
  file.arrayBuffer().then((bytes) => {
    userModule = { name: file.name, bytes };
    releaseErrorLine(); // the line is about this module now
    if (status.state === 'running') {
      startRun();
    } else if (status.state !== 'loading') {
      startButton.textContent = '▶ Start';
      waitForGesture(`${file.name} is ready: click, tap or press a key to play it.`);
    }
  }, (error) => showError(`Cannot read ${file.name}: ${error.message}`));
});

// ---- start ----

(function main() {
  if (!worker) {
    if (typeof WebAssembly !== 'object') {
      status.state = 'failed';
      showError('This browser has no WebAssembly, which the emulated PC runs in');
    }
    return;
  }
  try {
    run = parseParameters(location.search);
  } catch (error) {
    if (!(error instanceof BadParameter)) throw error;
    status.state = 'failed';
    showError(`Bad address: ${error.message}`);
    worker.terminate();
    return;
  }
  if (run.scaler) setScaler(run.scaler);
  bindScalerControl(document.getElementById('scaler'));
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => {
    status.state = 'failed';
    showError(`The emulated PC's worker failed: ${event.message || 'mazepart.js did not load'}`);
  };
})();
