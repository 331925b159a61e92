// The page's Web Worker: mazepart.wasm plays the part here through the player, so that its loops
// never hold the page up. This file comes first in mazepart.js; web_library.js and the
// WebAssembly glue follow.
//
// Page -> worker:
//   {type: 'start', run, seed, startOrder, clock: 'real'|'virtual', soundPort, module,
//    moduleName, at: {order, row}|null, pause: {order, row}|null, frameHashes}
//       A run of the part. A run already going is stopped first. `run` numbers the runs: what
//       the worker posts about one carries its number. `soundPort` is a MessagePort to the sound
//       worklet (sound_worklet.js), null for silence; `module` an ArrayBuffer with the user's
//       module. `at` opens the run at that moment as played from power-on; `pause` pauses it at
//       the first frame there.
//   {type: 'key', bytes: [...]}   set-1 bytes from the keyboard, for the part
//   {type: 'control', command, order, row}
//       The player's controls: 'togglePause', 'resume', 'step', 'nextOrder', 'previousOrder',
//       'start' (the first frame), 'seek' (to order:row).
//   {type: 'stop'}                ends the run at the next refresh
//   {type: 'soundClock', heardZeroMs, sampleRate}
//       When the sound is heard (sound.js): context frame 0 at heardZeroMs, sampleRate context
//       frames a second on (performance.timeOrigin + performance.now() terms, the same in every
//       context of the page); heardZeroMs null while not known (the output is held or starting).
//   {type: 'displayPeriod', ms}    the page's display period: pictures are made that far ahead
//   {type: 'soundJoin', soundPort}
//       The sound came late: the silent run going plays on with it from the next row.
// Worker -> page:
//   {type: 'ready', sampleRate}   the WebAssembly is compiled and waits for 'start'
//   {type: 'frame', run, width, height, shapeWidth, shapeHeight, order, row, musicMs, heardMs,
//    refresh, paused, soundEpoch, lines, pixels}
//       A frame shown: RGBA rows of width x height, shown at the shape shapeWidth x
//       shapeHeight; musicMs is the music clock of the picture, heardMs that of the sound heard
//       when it was posted, refresh its number since power-on, lines the overlay's text (a
//       line each), soundEpoch the stretch of sound it belongs to (see below).
//   {type: 'end', run, exitCode, reason: 'finished'|'stopped'|'unreached', order, row,
//    emulatedMs, wallMs, refreshes, hashes}
//       'unreached': the part ended before the run's `at`.
//   {type: 'error', run, message} one line
//   {type: 'soundPlaying', run, epoch}
//       A stretch of sound is about to play (the output is held while paused).
// Sound: every pause and seek starts a new stretch of sound, numbered by its epoch; the worklet
// drops what it holds and starts afresh with the stretch's first frames.
//   Worker -> worklet (soundPort): {type: 'restart', epoch}, then {type: 'samples', epoch, first,
//   data}: Int16 stereo frames from music frame `first`.
//   Worklet -> worker (soundPort) and page: {type: 'started', epoch, startFrame, first, rate}: the
//   stretch's music frame `first` was played at context frame startFrame, `rate` music frames a
//   context frame from there.
//
// Commands reach the player only at the machine's refreshes, or while it waits paused, through
// workerState.commands (the order kept).

// As frontend::WebCommand: the keys, the stop and the player's controls by name.
const COMMAND_KEY = 1;
const COMMAND_STOP = 2;
const CONTROLS = new Map([
  ['togglePause', 3], ['resume', 4], ['step', 5], ['nextOrder', 6], ['previousOrder', 7],
  ['start', 8], ['seek', 9],
]);
const CONTROL_SEEK = CONTROLS.get('seek');
const COMMAND_SOUND_ON = 10; // as frontend::WebCommand::SoundOn
const SEEK_ORDER_SCALE = 256; // as frontend::SEEK_ORDER_SCALE
const END_REASONS = ['finished', 'stopped', 'unreached']; // as frontend::WebRunEnd
const NO_SEED = -1;
const NO_POSITION = -1;

const workerState = {
  ready: false,
  running: false,
  runId: null, // the page's number of the run going
  pendingStart: null, // a start that waits for the run going to end
  commands: [], // {kind, value}, oldest first
  commandWaiter: null, // wakes a paused player when a command comes
  soundWaiter: null, // wakes a machine that waits for the sound to begin
  sound: false, // this run is paced by the sound heard
  soundPort: null,
  soundEpoch: 0, // the stretch of sound being played
  soundPlaying: false, // this stretch's first samples went out
  sampleRate: 48000, // of the music
  stretch: null, // the worklet's 'started' of this stretch, once played
  soundClock: null, // the latest 'soundClock' with heardZeroMs known
  displayPeriodMs: 0, // the page's, as it last said
  runStartMs: 0,
  yieldPort: null, // a channel to the worker itself, for waits (web_library.js)
  wakeUp: null,
};

// Nanoseconds of music heard now (negative before its first frame); on the silent clock the time
// since the run began. -Infinity while the start of the stretch of sound, or when the sound is
// heard, is not known.
function heardMusicNs() {
  const state = workerState;
  if (!state.sound) return (performance.now() - state.runStartMs) * 1e6;
  const stretch = state.stretch;
  const clock = state.soundClock;
  if (stretch === null || clock === null) return -Infinity;
  const now = performance.timeOrigin + performance.now();
  const heardFrame = ((now - clock.heardZeroMs) * clock.sampleRate) / 1000;
  const musicFrame = stretch.first + (heardFrame - stretch.startFrame) * stretch.rate;
  return (musicFrame / state.sampleRate) * 1e9;
}

// A machine waiting for the sound to begin goes on once the music heard is known.
function wakeSoundWaiter() {
  const waiter = workerState.soundWaiter;
  workerState.soundWaiter = null;
  if (waiter) waiter();
}

// The worklet of this run: its 'started' says where each stretch of sound begins.
function listenToWorklet(port) {
  const state = workerState;
  state.soundPort = port;
  port.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'started' && message.epoch === state.soundEpoch) {
      state.stretch = { startFrame: message.startFrame, first: message.first, rate: message.rate };
      if (Number.isFinite(heardMusicNs())) wakeSoundWaiter();
    }
  };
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
    workerState.ready = true;
    workerState.sampleRate = _mazepart_web_sample_rate();
    postMessage({ type: 'ready', sampleRate: workerState.sampleRate });
  },
  onAbort(what) {
    const message = workerState.ready
      ? 'The emulated machine stopped: ' + what
      : 'Cannot load mazepart.wasm, which should be beside index.html: ' + what;
    postMessage({ type: 'error', run: workerState.runId, message });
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
  wakeSoundWaiter();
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
  state.soundPort = null;
  state.soundPlaying = false;
  state.stretch = null;
  if (state.sound) listenToWorklet(options.soundPort);
  const module = options.module ? new Uint8Array(options.module) : new Uint8Array(0);
  const modulePtr = _malloc(Math.max(module.length, 1));
  if (!modulePtr) {
    postMessage({ type: 'error', run: options.run, message: `${options.moduleName}: too large to load here` });
    return;
  }
  HEAPU8.set(module, modulePtr);
  const at = options.at || { order: NO_POSITION, row: 0 };
  const pause = options.pause || { order: NO_POSITION, row: 0 };
  state.running = true;
  state.runStartMs = performance.now();
  const ended = ccall(
    'mazepart_web_run', 'number',
    ['number', 'number', 'number', 'number', 'number', 'number', 'string', 'number', 'number',
      'number', 'number', 'number'],
    [options.seed === null ? NO_SEED : options.seed, options.startOrder,
      options.clock === 'real' ? 1 : 0, state.sound ? 1 : 0, modulePtr, module.length,
      options.moduleName || '', at.order, at.row, pause.order, pause.row,
      options.frameHashes ? 1 : 0],
    { async: true });
  ended.then(() => {
    _free(modulePtr);
    state.running = false;
    const next = state.pendingStart;
    state.pendingStart = null;
    if (next) startRun(next);
  });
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
    case 'soundClock':
      workerState.soundClock = message.heardZeroMs === null ? null : message;
      if (Number.isFinite(heardMusicNs())) wakeSoundWaiter();
      break;
    case 'displayPeriod':
      workerState.displayPeriodMs = message.ms;
      break;
    case 'soundJoin':
      if (workerState.running && !workerState.sound && !workerState.soundPort) {
        listenToWorklet(message.soundPort);
        queueCommand(COMMAND_SOUND_ON, 0);
      }
      break;
    default:
      postMessage({ type: 'error', message: 'The worker does not know the message ' + message.type });
  }
};
