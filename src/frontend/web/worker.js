// SPDX-License-Identifier: MIT
// The page's Web Worker: mazepart.wasm plays the part here through the player, so that its loops
// never hold the page up. This file comes first in mazepart.js; web_library.js and the
// WebAssembly glue follow.
//
// Page -> worker:
//   {type: 'start', run, seed, startOrder, clock: 'real'|'virtual', soundPort, module,
//    moduleName, at: {order, row}|null, pause: {order, row}|null, frame, rate, frameHashes,
//    overlayKeys}
//       A run of the part. A run already going is stopped first. `run` numbers the runs: what
//       the worker posts about one carries its number. `soundPort` is a MessagePort to the sound
//       worklet (sound_worklet.js), null for silence; `module` an ArrayBuffer with the user's
//       module. `at` opens the run at that moment as played from power-on; `pause` pauses it at
//       the first frame there; `frame` (null for none) opens it paused at that displayed frame;
//       `rate` is the rate of play on the real clock (1/8 to 8).
//   {type: 'key', bytes: [...]}   set-1 bytes from the keyboard, for the part
//   {type: 'control', command, order, row}
//       The player's controls: 'togglePause', 'pause', 'resume', 'step', 'stepBack',
//       'nextOrder', 'previousOrder', 'start' (the first frame), 'seek' (to order:row), and
//       with their value in `order`: 'setRate' (the rate), 'seekFrame' (a displayed frame by its
//       refresh), 'seekTime' (emulated milliseconds since power-on).
//   {type: 'checkModule', check, size, bytes, startOrder}
//       Would this module file play from startOrder? `bytes` (an ArrayBuffer) is null for a file
//       too large to send. Answered with 'moduleChecked'; a run going plays on meanwhile.
//   {type: 'stop'}                ends the run at the next refresh
//   {type: 'soundClock', heardZeroMs, sampleRate}
//       When the sound is heard (sound.js): context frame 0 at heardZeroMs, sampleRate context
//       frames a second on (performance.timeOrigin + performance.now() terms, the same in every
//       context of the page); heardZeroMs null while not known (the output is held or starting).
//   {type: 'displayPeriod', ms}    the page's display period: pictures are made that far ahead
//   {type: 'soundJoin', soundPort}
//       The sound came late: the silent run going plays on with it from the next row.
// As the cache worker (another instance of this file: timeline_cache.js), page -> worker:
//   {type: 'cacheRun', seed, startOrder, keys: [five numbers a press], budgetBytes}
//       The run shown, from power-on, into a cache of its frames; answered with 'cacheProgress'
//       now and then and once done.
//   {type: 'cacheFrame', frame, ms, request}
//       A cached frame by its refresh (or, frame 0, the first at or after emulated ms);
//       answered with 'cachedFrame' (frame 0: not held).
// Worker -> page:
//   {type: 'ready', sampleRate, maxModuleBytes, partEndOrder, rates, keyLines, keyTable}
//       The WebAssembly is compiled and waits for 'start'. Module files above maxModuleBytes are
//       refused by their size; the part ends in order partEndOrder at the latest (unless the
//       music starts past it); rates are those [ and ] step through; keyLines are the keys as
//       the overlay lists them, keyTable every key the player takes (player/keys.h).
//   {type: 'frame', run, width, height, shapeWidth, shapeHeight, order, row, musicMs,
//    emulatedMs, heardMs, refresh, rate, seed, paused, soundEpoch, lines, hash, pixels, palette}
//       A frame shown: rows of width x height palette indices (pixels, an ArrayBuffer) and its 256
//       colours (palette, 4 bytes each: red, green, blue, opaque), shown at the shape shapeWidth x
//       shapeHeight; musicMs is the music clock of the picture, heardMs that of the sound heard
//       when it was posted, refresh its number since power-on, lines the overlay's text (a
//       line each), soundEpoch the stretch of sound it belongs to (see below), hash its frame
//       hash line with frameHashes (else null).
//   {type: 'end', run, exitCode, reason: 'finished'|'stopped'|'unreached', order, row, last,
//    target, emulatedMs, wallMs, refreshes, hashes}
//       order:row is the music's position at the end, `last` {order, row} that of the run's last
//       refresh. 'unreached': the part ended before `target` {order, row}, the run's `at` or a
//       seek's target (null otherwise).
//   {type: 'timeline', run, timeline}
//       The run's orders, stages and length as far as they are known (web_timeline.h).
//   {type: 'moduleChecked', check, problem}
//       The answer to 'checkModule' number `check`: problem is '' for a module that plays, else
//       the reason.
//   {type: 'error', run, message, fatal} one line; `fatal`: the WebAssembly has stopped for good
//   {type: 'keys', run, keys}    the presses a run from power-on replays have changed
//   {type: 'cacheProgress', timeline, frames, bytes, reachMs, done, buildMs}
//   {type: 'cachedFrame', request, frame, width, height, shapeWidth, shapeHeight, order, row,
//    emulatedMs, workerMs, pixels, palette}    (the cache worker's; workerMs: to fetch it)
//   {type: 'soundPlaying', run, epoch}
//       A stretch of sound is about to play (the output is held while paused).
// Sound: every pause and seek starts a new stretch of sound, numbered by its epoch; the worklet
// drops what it holds and starts afresh with the stretch's first frames.
//   Worker -> worklet (soundPort): {type: 'restart', epoch}, then {type: 'samples', epoch, first,
//   base, tempo, data}: Int16 stereo frames from frame `first` (frames as played: from music
//   frame `base` on, each holds `tempo` frames of the music, the rate of play).
//   Worklet -> worker (soundPort) and page: {type: 'started', epoch, startFrame, first, rate,
//   base, tempo}: the stretch's frame `first` was played at context frame startFrame, `rate`
//   frames a context frame from there.
//
// Commands reach the player only at the machine's refreshes, or while it waits paused, through
// workerState.commands (the order kept).

// As frontend::WebCommand: the keys, the stop and the player's controls by name.
const COMMAND_KEY = 1;
const COMMAND_STOP = 2;
const CONTROLS = new Map([
  ['togglePause', 3], ['resume', 4], ['step', 5], ['nextOrder', 6], ['previousOrder', 7],
  ['start', 8], ['seek', 9], ['pause', 10], ['stepBack', 11], ['setRate', 12], ['seekFrame', 13],
  ['seekTime', 14],
]);
const RATE_SCALE = 1000; // as frontend::RATE_SCALE
// The value each control carries: a position, a rate, a frame or a moment (`order` holds the
// latter three, in ones, times and milliseconds).
const CONTROL_VALUES = new Map([
  [CONTROLS.get('seek'), (message) => message.order * SEEK_ORDER_SCALE + message.row],
  [CONTROLS.get('setRate'), (message) => Math.round(message.order * RATE_SCALE)],
  [CONTROLS.get('seekFrame'), (message) => Math.round(message.order)],
  [CONTROLS.get('seekTime'), (message) => Math.round(message.order)],
]);
const COMMAND_SOUND_ON = 15; // as frontend::WebCommand::SoundOn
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
  soundWaiter: null, // wakes a machine that waits for the sound to begin
  sound: false, // this run is paced by the sound heard
  soundPort: null,
  soundEpoch: 0, // the stretch of sound being played
  soundPlaying: false, // this stretch's first samples went out
  sampleRate: 48000, // of the music
  stretch: null, // the worklet's 'started' of this stretch, once played
  // Where this stretch begins in the music and its tempo (music frames a frame played); a silent
  // one (a rate the music cannot keep its pitch at) is timed by the worker's clock from
  // silentSinceMs.
  stretchBase: { frame: 0, tempo: 1, silentSinceMs: null },
  soundClock: null, // the latest 'soundClock' with heardZeroMs known
  displayPeriodMs: 0, // the page's, as it last said
  runStartMs: 0,
  yieldPort: null, // a channel to the worker itself, for waits (web_library.js)
  cacheAskedMs: 0, // the cache worker's: when the frame being fetched was asked for
  wakeUp: null,
};

// Nanoseconds of music heard now (negative before its first frame); on the silent clock the time
// since the run began. -Infinity while the start of the stretch of sound, or when the sound is
// heard, is not known.
function heardMusicNs() {
  const state = workerState;
  if (!state.sound) return (performance.now() - state.runStartMs) * 1e6;
  const base = state.stretchBase;
  if (base.silentSinceMs !== null) {
    return (base.frame / state.sampleRate) * 1e9 +
      (performance.now() - base.silentSinceMs) * 1e6 * base.tempo;
  }
  const stretch = state.stretch;
  const clock = state.soundClock;
  if (stretch === null || clock === null) return -Infinity;
  const now = performance.timeOrigin + performance.now();
  const heardFrame = ((now - clock.heardZeroMs) * clock.sampleRate) / 1000;
  const played = stretch.first + (heardFrame - stretch.startFrame) * stretch.rate;
  return (musicFrameOf(played, stretch) / state.sampleRate) * 1e9;
}

// The music frame in the frame played `played` of a stretch that holds `tempo` music frames a
// frame played from music frame `base` (sound.js reckons alike).
function musicFrameOf(played, { base, tempo }) {
  return base + (played - base) * tempo;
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
      state.stretch = {
        startFrame: message.startFrame, first: message.first, rate: message.rate,
        base: message.base, tempo: message.tempo,
      };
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
    const info = JSON.parse(UTF8ToString(_mazepart_web_info()));
    info.keyTable = JSON.parse(UTF8ToString(_mazepart_web_key_table()));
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
  // Opened at a frame: paused there, reached by the player's exact seek from the first refresh.
  if (options.frame) {
    state.commands.push({ kind: CONTROLS.get('pause'), value: 0 },
      { kind: CONTROLS.get('seekFrame'), value: options.frame });
  }
  state.runId = options.run;
  state.sound = options.clock === 'real' && Boolean(options.soundPort);
  state.soundPort = null;
  state.soundPlaying = false;
  state.stretch = null;
  state.stretchBase = { frame: 0, tempo: options.rate, silentSinceMs: null };
  if (state.sound) listenToWorklet(options.soundPort);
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
      'number', 'number', 'number', 'number', 'number'],
    [options.seed === null ? NO_SEED : options.seed, options.startOrder,
      options.clock === 'real' ? 1 : 0, state.sound ? 1 : 0, modulePtr,
      options.module ? module.length : NO_MODULE,
      options.moduleName || '', at.order, at.row, pause.order, pause.row,
      options.frameHashes ? 1 : 0, options.overlayKeys ? 1 : 0, options.rate],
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

// As the cache worker (web_cache.cpp): the run shown, from power-on, into a cache of its frames.
function cacheRun(message) {
  const keys = new Float64Array(message.keys);
  const pointer = copyIn(new Uint8Array(keys.buffer));
  if (!pointer) {
    postMessage({ type: 'error', message: 'No room for the cache of frames' });
    return;
  }
  _mazepart_web_cache_run(message.seed, message.startOrder, pointer, keys.length / 5,
    message.budgetBytes);
  _free(pointer);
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
        const value = CONTROL_VALUES.get(kind);
        queueCommand(kind, value ? value(message) : 0);
      }
      break;
    }
    case 'stop':
      if (workerState.running) queueCommand(COMMAND_STOP, 0);
      break;
    case 'cacheRun':
      if (workerState.ready) cacheRun(message);
      break;
    case 'cacheFrame':
      if (workerState.ready) {
        workerState.cacheAskedMs = performance.now();
        _mazepart_web_cache_frame(message.frame, message.ms, message.request);
      }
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
