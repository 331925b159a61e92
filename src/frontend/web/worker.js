// The page's Web Worker: mazepart.wasm plays the part here through the player, so that its loops
// never hold the page up. This file comes first in mazepart.js; web_library.js and the
// WebAssembly glue follow.
//
// Page -> worker:
//   {type: 'start', run, seed, startOrder, clock: 'real'|'virtual', soundPort, module,
//    moduleName, at: {order, row}|null, pause: {order, row}|null, frameHashes, overlayKeys}
//       A run of the part. A run already going is stopped first. `run` numbers the runs: what
//       the worker posts about one carries its number. `soundPort` is a MessagePort to the sound
//       worklet (sound_worklet.js), null for silence; `module` an ArrayBuffer with the user's
//       module. `at` opens the run at that moment as played from power-on; `pause` pauses it at
//       the first frame there.
//   {type: 'key', bytes: [...]}   set-1 bytes from the keyboard, for the part
//   {type: 'control', command, order, row}
//       The player's controls: 'togglePause', 'pause', 'resume', 'step', 'nextOrder',
//       'previousOrder', 'start' (the first frame), 'seek' (to order:row).
//   {type: 'checkModule', check, size, bytes, startOrder}
//       Would this module file play from startOrder? `bytes` (an ArrayBuffer) is null for a file
//       too large to send. Answered with 'moduleChecked'; a run going plays on meanwhile.
//   {type: 'stop'}                ends the run at the next refresh
//   {type: 'outputTime', contextTime, wallMs}
//       The audio output's clock: at wallMs (performance.timeOrigin + performance.now(), the
//       same in every context of the page) the output plays context time contextTime.
// Worker -> page:
//   {type: 'ready', sampleRate, maxModuleBytes, partEndOrder, keyLines}
//       The WebAssembly is compiled and waits for 'start'. Module files above maxModuleBytes are
//       refused by their size; the part ends in order partEndOrder at the latest (unless the
//       music starts past it); keyLines are the keys as the overlay lists them.
//   {type: 'frame', run, width, height, shapeWidth, shapeHeight, order, row, musicMs, heardMs,
//    refresh, paused, soundEpoch, lines, pixels, palette}
//       A frame shown: rows of width x height palette indices (pixels, an ArrayBuffer) and its 256
//       colours (palette, 4 bytes each: red, green, blue, opaque), shown at the shape shapeWidth x
//       shapeHeight; musicMs is the music clock of the picture, heardMs that of the sound heard
//       when it was posted, refresh its number since power-on, lines the overlay's text (a
//       line each), soundEpoch the stretch of sound it belongs to (see below).
//   {type: 'end', run, exitCode, reason: 'finished'|'stopped'|'unreached', order, row, last,
//    target, emulatedMs, wallMs, refreshes, hashes}
//       order:row is the music's position at the end, `last` {order, row} that of the run's last
//       refresh. 'unreached': the part ended before `target` {order, row}, the run's `at` or a
//       seek's target (null otherwise).
//   {type: 'moduleChecked', check, problem}
//       The answer to 'checkModule' number `check`: problem is '' for a module that plays, else
//       the reason.
//   {type: 'error', run, message, fatal} one line; `fatal`: the WebAssembly has stopped for good
// Sound: every pause and seek starts a new stretch of sound, numbered by its epoch; the worklet
// drops what it holds and starts afresh with the stretch's first frames.
//   Worker -> worklet (soundPort): {type: 'restart', epoch}, then {type: 'samples', epoch, first,
//   data}: Int16 stereo frames from music frame `first`.
//   Worklet -> worker (soundPort) and page: {type: 'started', epoch, contextFrame, first}: the
//   stretch's first frame (music frame `first`) was played at context frame contextFrame + first.
//
// Commands reach the player only at the machine's refreshes, or while it waits paused, through
// workerState.commands (the order kept).

// As frontend::WebCommand: the keys, the stop and the player's controls by name.
const COMMAND_KEY = 1;
const COMMAND_STOP = 2;
const CONTROLS = new Map([
  ['togglePause', 3], ['resume', 4], ['step', 5], ['nextOrder', 6], ['previousOrder', 7],
  ['start', 8], ['seek', 9], ['pause', 10],
]);
const CONTROL_SEEK = CONTROLS.get('seek');
const SEEK_ORDER_SCALE = 256; // as frontend::SEEK_ORDER_SCALE
const END_REASONS = ['finished', 'stopped', 'unreached']; // as frontend::WebRunEnd
const NO_SEED = -1;
const NO_POSITION = -1;
const NO_MODULE = -1; // a module length: the built-in soundtrack
const PALETTE_BYTES = 256 * 4; // a frame's colours, RGBA

const workerState = {
  ready: false,
  running: false,
  runId: null, // the page's number of the run going
  pendingStart: null, // a start that waits for the run going to end
  commands: [], // {kind, value}, oldest first
  commandWaiter: null, // wakes a paused player when a command comes
  sound: false, // this run is paced by the sound heard
  soundPort: null,
  soundEpoch: 0, // the stretch of sound being played
  sampleRate: 48000,
  musicStartFrame: null, // context frame of the music's first frame in this stretch, once played
  outputStamp: null, // the latest 'outputTime'
  runStartMs: 0,
  yieldPort: null, // a channel to the worker itself, for waits (web_library.js)
  wakeUp: null,
};

// Nanoseconds of music heard now (negative before its first frame); on the silent clock the time
// since the run began. -Infinity while the start of the stretch of sound is not known.
function heardMusicNs() {
  const state = workerState;
  if (!state.sound) return (performance.now() - state.runStartMs) * 1e6;
  if (state.musicStartFrame === null || state.outputStamp === null) return -Infinity;
  const now = performance.timeOrigin + performance.now();
  const contextTime = state.outputStamp.contextTime + (now - state.outputStamp.wallMs) / 1000;
  return ((contextTime * state.sampleRate - state.musicStartFrame) / state.sampleRate) * 1e9;
}

(function () {
  const channel = new MessageChannel();
  workerState.yieldPort = channel.port1;
  channel.port2.onmessage = () => {
    const wakeUp = workerState.wakeUp;
    workerState.wakeUp = null;
    if (wakeUp) wakeUp();
  };
})();

Object.assign(Module, {
  onRuntimeInitialized() {
    const info = JSON.parse(UTF8ToString(_mazepart_web_info()));
    workerState.ready = true;
    workerState.sampleRate = info.sampleRate;
    postMessage(Object.assign({ type: 'ready' }, info));
  },
  onAbort(what) {
    const message = workerState.ready
      ? 'The emulated machine stopped: ' + what
      : 'Cannot load mazepart.wasm, which should be beside index.html: ' + what;
    postMessage({ type: 'error', run: workerState.runId, message, fatal: true });
  },
  print(text) {
    console.log(text);
  },
  printErr(text) {
    console.warn(text);
  },
});

function queueCommand(kind, value) {
  workerState.commands.push({ kind, value });
  const waiter = workerState.commandWaiter;
  workerState.commandWaiter = null;
  if (waiter) waiter();
}

function startRun(options) {
  const state = workerState;
  if (state.running) {
    state.pendingStart = options;
    queueCommand(COMMAND_STOP, 0);
    return;
  }
  state.commands = [];
  state.runId = options.run;
  state.sound = options.clock === 'real' && Boolean(options.soundPort);
  state.soundPort = options.soundPort || null;
  state.musicStartFrame = null;
  if (state.soundPort) {
    state.soundPort.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'started' && message.epoch === state.soundEpoch) {
        state.musicStartFrame = message.contextFrame;
      }
    };
  }
  const module = options.module ? new Uint8Array(options.module) : new Uint8Array(0);
  const modulePtr = copyIn(module);
  if (!modulePtr) {
    postMessage({ type: 'error', run: options.run, message: `${options.moduleName}: too large to load here` });
    return;
  }
  const at = options.at || { order: NO_POSITION, row: 0 };
  const pause = options.pause || { order: NO_POSITION, row: 0 };
  state.running = true;
  state.runStartMs = performance.now();
  const ended = ccall(
    'mazepart_web_run', 'number',
    ['number', 'number', 'number', 'number', 'number', 'number', 'string', 'number', 'number',
      'number', 'number', 'number', 'number'],
    [options.seed === null ? NO_SEED : options.seed, options.startOrder,
      options.clock === 'real' ? 1 : 0, state.sound ? 1 : 0, modulePtr,
      options.module ? module.length : NO_MODULE,
      options.moduleName || '', at.order, at.row, pause.order, pause.row,
      options.frameHashes ? 1 : 0, options.overlayKeys ? 1 : 0],
    { async: true });
  ended.then(() => {
    _free(modulePtr);
    state.running = false;
    const next = state.pendingStart;
    state.pendingStart = null;
    if (next) startRun(next);
  });
}

// `bytes` in the WebAssembly's memory (to be freed), or 0 when it has no room.
function copyIn(bytes) {
  const pointer = _malloc(Math.max(bytes.length, 1));
  if (pointer) HEAPU8.set(bytes, pointer);
  return pointer;
}

// The module's own loader says whether it plays. A run going is only suspended in its event loop
// (its waits return there), so the check runs beside it and the run plays on.
function checkModule(message) {
  const bytes = message.bytes ? new Uint8Array(message.bytes) : new Uint8Array(0);
  const pointer = copyIn(bytes);
  let problem = 'too large to load here';
  if (pointer) {
    problem = UTF8ToString(_mazepart_web_check_module(
      pointer, bytes.length, message.size, message.startOrder));
    _free(pointer);
  }
  postMessage({ type: 'moduleChecked', check: message.check, problem });
}

onmessage = (event) => {
  const message = event.data;
  switch (message.type) {
    case 'start':
      if (!workerState.ready) {
        postMessage({ type: 'error', message: 'The worker is not ready yet' });
      } else {
        startRun(message);
      }
      break;
    case 'key':
      for (const byte of message.bytes) queueCommand(COMMAND_KEY, byte);
      break;
    case 'checkModule':
      if (workerState.ready) checkModule(message);
      break;
    case 'control': {
      const kind = CONTROLS.get(message.command);
      if (kind === undefined) {
        postMessage({ type: 'error', message: 'The worker does not know the control ' + message.command });
      } else if (workerState.running) {
        queueCommand(kind, kind === CONTROL_SEEK ? message.order * SEEK_ORDER_SCALE + message.row : 0);
      }
      break;
    }
    case 'stop':
      if (workerState.running) queueCommand(COMMAND_STOP, 0);
      break;
    case 'outputTime':
      workerState.outputStamp = { contextTime: message.contextTime, wallMs: message.wallMs };
      break;
    default:
      postMessage({ type: 'error', message: 'The worker does not know the message ' + message.type });
  }
};
