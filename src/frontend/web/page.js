// SPDX-License-Identifier: MIT
// The page: starts the worker that plays the part (mazepart.js), hands the frames it posts to the
// picture (picture.js: the canvas at the monitor's shape, the player's overlay over it) and its
// music to the sound (sound.js: an AudioWorklet, sound_worklet.js), and passes keys (input.js),
// the player's controls (keys, buttons, media keys) and the user's modules (modules.js) on. The
// strip beside or below the picture holds its line and its buttons (layout.js, status.js). What it
// knows of the run is in window.mazepartStatus, read-only, for the tests and the curious;
// window.mazepartControl(command, order, row) gives the player a command as the keys do,
// window.mazepartScreenshot(scaled) the screenshot as a data: URL.
//
// URL parameters (params.js): seed=N (0..8639999, the emulated time of day at power-on; default
// the local time), start=ORDER (the music order to start at, default 22), at=ORDER:ROW (open at
// that moment as played from power-on), pause=ORDER:ROW (pause at the first frame there),
// frame=N (open paused at that displayed frame: the share button's links), rate=R (the rate of
// play, 1/8 to 8, as 0.5 or 1/2; default the last one chosen), sound=0
// (silent, on the worker's clock), scaler=sharp|nearest|crt (how the picture is scaled; default
// the control's last choice, else sharp), screenshot=scaled (the screenshot button saves the
// picture as shown); for tests and benchmarks clock=virtual (as fast as the worker goes, silent)
// and hashes=1 (frame hash lines at the end).

import { touchScreen, againHint, playingHint, reducedMotionHint, startHint } from './hints.js';
import { handleKeys } from './input.js';
import { BREAK_BIT, ESC_MAKE, setPlayerKeys } from './keyboard.js';
import { buttonsOverPicture, layout, showControlsAWhile } from './layout.js';
import { handleMedia, mediaState } from './media.js';
import { handleModules, moduleChecked, modulesReady, openModulePicker } from './modules.js';
import { openAbout, openLog, setKeyLines } from './panels.js';
import {
  BadParameter, before, parseParameters, positionText, refuseUnreachable,
} from './params.js';
import {
  onFrameDrawn, onPausedChange, queueFrame, resetPicture, setPauseNote, tellWorkerOfRefreshes,
  toggleOverlay,
} from './picture.js';
import {
  bindPlayback, newRun, onFrameShown, onKeys, onTimeline, playerCommand, rateButtonPressed, share,
  stepDone, takesFrame,
} from './playback.js';
import { noteRate, setRates, startingRate } from './rate.js';
import { showBarAWhile } from './seekbar.js';
import { bindScalerControl, saveScreenshot, setScaler } from './scaler.js';
import { sound } from './sound.js';
import { releaseErrorLine, showError, showLine, status, withdrawError } from './status.js';
import { bindVolume } from './volume.js';

const canvas = document.getElementById('screen');
const startPanel = document.getElementById('start-panel');
const startButton = document.getElementById('start');
const fromStartButton = document.getElementById('from-start');
const startHintLine = document.getElementById('start-hint');
const reducedMotion = matchMedia('(prefers-reduced-motion: reduce)').matches;
// How long the first start waits for the sound. Some browsers never open an output without an
// audio device (nor say so): the part then plays silent, and the sound joins it if it comes.
const SOUND_START_LIMIT_MS = 1000;
const NO_SOUND_YET = "No sound: the browser's audio output did not start; the part plays silent";

// ---- the worker ----

let run = null; // the URL's run, once parsed
let runNumber = 0; // of the latest start: messages about older runs are stale
let runOptions = null; // the latest start's {at, pause}
let pauseReached = false; // the latest start's pause= has held a frame
let userModule = null; // {name, bytes} of a module the worker's loader took
let sampleRate = 48000;
let replayFromStartOnly = false; // the address's at= is never reached: a replay starts at the start

function startWorker() {
  try {
    return new Worker('mazepart.js');
  } catch (error) {
    fail(location.protocol === 'file:'
      ? 'The page must come from a web server (python3 -m http.server in its folder), not from a file'
      : `Cannot start the emulated PC's worker: ${error.message}`);
    return null;
  }
}

const worker = typeof WebAssembly === 'object' ? startWorker() : null;
sound.worker = worker;
tellWorkerOfRefreshes(worker);

function setState(state) {
  status.state = state;
  document.body.classList.toggle('running', state === 'running');
  mediaState(state === 'running', status.paused);
}

// The page cannot go on. `recovery` is the one way on, if there is one: 'reload' the page, or
// open it with 'defaults' (no parameters).
function fail(text, recovery = null) {
  setState('failed');
  showError(text);
  if (!recovery) {
    startPanel.hidden = true;
    return;
  }
  const reload = recovery === 'reload';
  showStartPanel(reload ? '↻ Reload the page' : '▶ Open the part as it comes',
    reload ? 'Reloading may get past it.' : 'The address leaves out its parameters then.');
  startButton.onclick = () => {
    if (reload) location.reload();
    else location.assign(location.pathname);
  };
}

// `fromStart`: the whole part from the music's start, ignoring the address's at= and pause=.
function startRun({ fromStart = false } = {}) {
  setState('running');
  status.startMs = status.startMs ?? performance.now();
  status.end = null;
  status.hashes = null;
  runNumber += 1;
  resetPicture();
  status.sync = { refreshes: 0, sumMs: 0, maxMs: 0, histogram: new Array(100).fill(0) };
  runOptions = {
    at: fromStart ? null : run.at, pause: fromStart ? null : run.pause,
    frame: fromStart ? null : run.frame,
  };
  newRun(Boolean(userModule));
  // Asked for less motion, the first run waits at its first frame for the user's say.
  if (reducedMotion && runNumber === 1 && !runOptions.pause && !runOptions.frame) {
    runOptions.pause = runOptions.at || { order: run.startOrder, row: 0 };
    setPauseNote(reducedMotionHint());
  }
  pauseReached = false;
  const message = {
    type: 'start', run: runNumber, seed: run.seed, startOrder: run.startOrder, clock: run.clock,
    at: runOptions.at, pause: runOptions.pause, frame: runOptions.frame,
    rate: run.clock === 'virtual' ? 1 : startingRate(run.rate),
    frameHashes: run.frameHashes, soundPort: null,
    overlayKeys: !touchScreen, // a touch screen has no keys to list
    module: userModule ? userModule.bytes.slice(0) : null,
    moduleName: userModule ? userModule.name : '',
  };
  noteRate(message.rate);
  const transfer = message.module ? [message.module] : [];
  if (sound.ready && run.clock === 'real') {
    message.soundPort = sound.connectRun();
    transfer.push(message.soundPort);
  }
  worker.postMessage(message, transfer);
  startPanel.hidden = true;
  if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
  releaseErrorLine();
  showLine(playingHint(userModule ? userModule.name : 'the part'), { passing: true });
}

// The first gesture opens the sound (browsers allow it only then) and starts the run: with the
// sound once the output renders steadily, or silent after SOUND_START_LIMIT_MS.
function begin() {
  if (status.state === 'ended') {
    startRun({ fromStart: replayFromStartOnly });
    return;
  }
  if (status.state !== 'waiting') return;
  if (!run.sound || run.clock === 'virtual' || sound.context) {
    startRun();
    return;
  }
  setState('starting');
  status.sound = 'starting';
  status.gestureMs = performance.now();
  startPanel.hidden = true;
  showLine('Starting the sound…');
  let opening;
  try {
    opening = sound.open(sampleRate);
  } catch (error) {
    opening = Promise.reject(error);
  }
  let started = false;
  const startOnce = () => {
    if (started) return false;
    started = true;
    clearTimeout(limit);
    startRun();
    return true;
  };
  const limit = setTimeout(() => {
    status.sound = "the browser's audio output did not start";
    startOnce();
    showError(NO_SOUND_YET);
  }, SOUND_START_LIMIT_MS);
  opening.then(() => {
    status.sound = 'on';
    if (!startOnce()) joinSound();
  }, (error) => {
    status.sound = error.message;
    if (startOnce()) showError(`No sound: ${error.message}; the part plays silent`);
  });
}

// The sound came after the part began silent: it plays on with the sound, and the line that
// said there was none is withdrawn.
function joinSound() {
  if (status.state !== 'running' || run.clock !== 'real') return;
  const soundPort = sound.connectRun();
  worker.postMessage({ type: 'soundJoin', soundPort }, [soundPort]);
  status.soundJoined = true;
  if (status.paused) sound.hold();
  withdrawError(NO_SOUND_YET);
  showLine('The sound has started.', { passing: true });
}

function fromStart() {
  if (status.state === 'ended') startRun({ fromStart: true });
}

function showStartPanel(label, hint, { fromStartToo = false } = {}) {
  startButton.textContent = label;
  startButton.onclick = null;
  startHintLine.textContent = hint;
  fromStartButton.hidden = !fromStartToo;
  startPanel.hidden = false;
}

function waitForGesture() {
  setState('waiting');
  showStartPanel('▶ Start', startHint(userModule && userModule.name));
}

// The run is over: play it again (from where the address said), or from the start.
function ended(problem) {
  setState('ended');
  if (problem) showError(problem);
  if (replayFromStartOnly) {
    showStartPanel('▶ Play from the start', touchScreen ? 'Tap to play the part from its start.'
      : 'Space, Enter or a click plays the part from its start.');
  } else {
    showStartPanel('▶ Again', againHint(runOptions.at), { fromStartToo: Boolean(runOptions.at) });
  }
}

// What the end says of the moments the run was asked for.
function unreachedLine(end) {
  const last = `the part's last picture is at ${positionText(end.last)}`;
  if (end.reason === 'unreached' && end.target) {
    if (runOptions.at && !before(end.target, runOptions.at) && !before(runOptions.at, end.target)) {
      replayFromStartOnly = true;
      return `at=${run.given.get('at')} was never reached: ${last}`;
    }
    return `${positionText(end.target)} was never reached: ${last}`;
  }
  if (runOptions.pause && !pauseReached) {
    const pause = run.given.get('pause') || positionText(runOptions.pause);
    return `pause=${pause} was never reached: ${last}`;
  }
  return null;
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.run !== undefined && message.run !== null && message.run !== runNumber) return;
  switch (message.type) {
    case 'ready':
      status.readyMs = performance.now();
      keepForOffline();
      sampleRate = message.sampleRate;
      setKeyLines(message.keyLines);
      setPlayerKeys(message.keyTable);
      setRates(message.rates);
      modulesReady(worker, message.maxModuleBytes);
      try {
        refuseUnreachable(run, message.partEndOrder);
      } catch (error) {
        if (!(error instanceof BadParameter)) throw error;
        fail(`Bad address: ${error.message}`, 'defaults');
        return;
      }
      if (run.clock === 'virtual' || !run.sound) {
        setState('waiting');
        begin(); // nothing to hear: no gesture needed
      } else {
        waitForGesture();
      }
      break;
    case 'frame':
      if (runOptions.pause && message.paused && !before(message, runOptions.pause)) {
        pauseReached = true;
      }
      if (message.paused) sound.hold();
      if (takesFrame(message)) queueFrame(message);
      break;
    case 'keys':
      onKeys(message.keys);
      break;
    case 'timeline':
      onTimeline(message.timeline);
      break;
    case 'soundPlaying':
      sound.play();
      break;
    case 'end': {
      sound.hold();
      const { hashes, ...end } = message;
      status.end = end;
      status.hashes = hashes;
      ended(unreachedLine(end));
      break;
    }
    case 'moduleChecked':
      moduleChecked(message);
      break;
    case 'error':
      if (status.state === 'loading' || message.fatal) {
        fail(message.message, 'reload');
      } else if (status.state === 'running' || status.state === 'starting') {
        // A module that cannot be played after all is forgotten: the next start plays the
        // part's own.
        userModule = null;
        ended(message.message);
      } else {
        showError(message.message);
      }
      break;
  }
}

// The page is kept for offline use once the worker has what it needs, so that keeping it never
// slows the first start down; a page that cannot keep it plays all the same.
function keepForOffline() {
  if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
  navigator.serviceWorker.register('sw.js').then(() => navigator.serviceWorker.ready)
    .then(() => { status.offline = true; }, () => {});
}

// ---- input ----

function sendKeyBytes(bytes) {
  worker.postMessage({ type: 'key', bytes });
}

// A command for the player (the controls of worker.js; `order` carries the value of those that
// take one); returns the page time it went out, or null when no run is going.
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

// The buttons do what the keys do. They never take the focus from a pointer, so that Space stays
// the player's.
const BUTTONS = {
  pause: () => control('togglePause'),
  step: () => playerCommand('step'),
  'step-back': () => playerCommand('stepBack'),
  'rate-button': rateButtonPressed,
  share,
  previous: () => control('previousOrder'),
  next: () => control('nextOrder'),
  home: () => control('start'),
  'overlay-button': toggleOverlay,
  esc: () => { if (status.state === 'running') pressEsc(); },
  fullscreen: toggleFullscreen,
  screenshot: () => saveScreenshot(run.screenshotScaled),
  'open-module': openModulePicker,
  'log-button': openLog,
  'about-button': openAbout,
  'from-start': fromStart,
};

function handleButtons() {
  for (const [id, action] of Object.entries(BUTTONS)) {
    const button = document.getElementById(id);
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', action);
  }
  startButton.addEventListener('mousedown', (event) => event.preventDefault());
  startButton.addEventListener('click', () => {
    if (!startButton.onclick) begin();
  });
  // A click or a tap anywhere but on a button starts the part (or plays it again); while it plays
  // with no room beside the picture, it brings the buttons.
  document.addEventListener('click', (event) => {
    if (event.target.closest('button, a, input, dialog')) return;
    if (status.state === 'waiting' || status.state === 'ended') {
      begin();
    } else if (status.state === 'running') {
      if (buttonsOverPicture()) showControlsAWhile();
      showBarAWhile();
    }
  });
  addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'mouse' || status.state !== 'running') return;
    const onBar = event.target.closest('#seekbar');
    if (buttonsOverPicture() && !onBar) showControlsAWhile();
    if (event.target.closest('#picture')) showBarAWhile();
  });
  canvas.addEventListener('dblclick', toggleFullscreen);
}

// ---- start ----

(function main() {
  document.body.classList.toggle('touch', touchScreen);
  layout();
  if (!worker) {
    if (typeof WebAssembly !== 'object') {
      fail('This browser has no WebAssembly, which the emulated PC runs in');
    }
    return;
  }
  try {
    run = parseParameters(location.search);
  } catch (error) {
    if (!(error instanceof BadParameter)) throw error;
    worker.terminate();
    fail(`Bad address: ${error.message}`, 'defaults');
    return;
  }
  if (run.scaler) setScaler(run.scaler);
  bindScalerControl(document.getElementById('scaler'));
  worker.onmessage = onWorkerMessage;
  worker.onerror = (event) => {
    fail(`The emulated PC's worker failed: ${event.message || 'mazepart.js did not load'}`, 'reload');
  };
  handleKeys({
    state: () => status.state, begin, fromStart, control, command: playerCommand, stepDone,
    pressedAt: (ms) => { status.playerKeyMs = ms; },
    toggleFullscreen, sendKeyBytes,
  });
  bindVolume();
  bindPlayback({ control, run, moduleName: () => (userModule ? userModule.name : '') });
  onFrameDrawn(onFrameShown);
  handleButtons();
  handleMedia(control);
  onPausedChange((paused) => mediaState(status.state === 'running', paused));
  handleModules({
    canTake: () => status.state !== 'failed',
    startOrder: () => run.startOrder,
    refused: showError,
    accepted(name, bytes) {
      userModule = { name, bytes };
      replayFromStartOnly = false;
      releaseErrorLine();
      if (status.state === 'running') {
        startRun();
      } else if (status.state === 'waiting' || status.state === 'ended') {
        waitForGesture();
      }
    },
  });
})();
