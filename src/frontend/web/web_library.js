// SPDX-License-Identifier: MIT
// The JavaScript half of web_bridge.h, linked into mazepart.js. The state it reads and the page
// it posts to are the worker's (worker.js, which comes before it in the same file).
mergeInto(LibraryManager.library, {
  mazepart_next_command: function (valuePtr) {
    const command = workerState.commands.shift();
    if (command === undefined) return 0;
    // From the frontend's taking a late sound on, the run is paced by it (once it has begun).
    if (command.kind === COMMAND_SOUND_ON) workerState.sound = true;
    HEAP32[valuePtr >> 2] = command.value;
    return command.kind;
  },

  // Returns at once when a command waits; otherwise sleeps until one comes. Always through
  // handleSleep: the call is made again when the sleep ends, and must end the rewind then.
  mazepart_wait_command__deps: ['$Asyncify'],
  mazepart_wait_command: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      if (workerState.commands.length > 0) {
        wakeUp();
      } else {
        workerState.commandWaiter = wakeUp;
      }
    });
  },

  mazepart_wall_ms: function () {
    return performance.now();
  },

  mazepart_heard_music_ns: function () {
    return heardMusicNs();
  },

  mazepart_display_period_ms: function () {
    return workerState.displayPeriodMs;
  },

  // The wait goes through a message to the worker itself first: a timer set from a timer's
  // callback would be held back to 4 ms at least once such waits nest.
  mazepart_sleep__deps: ['$Asyncify'],
  mazepart_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      workerState.wakeUp = function () {
        if (ms > 0) setTimeout(wakeUp, ms);
        else wakeUp();
      };
      workerState.yieldPort.postMessage(null);
    });
  },

  // Wakes early (worker.js: wakeSoundWaiter) when the music heard becomes known or a command comes.
  mazepart_wait_sound__deps: ['$Asyncify'],
  mazepart_wait_sound: function (maxMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      if (Number.isFinite(heardMusicNs()) || workerState.commands.length > 0) {
        wakeUp();
        return;
      }
      const timer = setTimeout(wakeSoundWaiter, maxMs);
      workerState.soundWaiter = function () {
        clearTimeout(timer);
        wakeUp();
      };
    });
  },

  mazepart_post_frame: function (pixelsPtr, palettePtr, width, height, shapeWidth, shapeHeight,
    order, row, musicMs, emulatedMs, refresh, rate, seed, paused, lines, hashLine) {
    const pixels = HEAPU8.slice(pixelsPtr, pixelsPtr + width * height);
    const palette = HEAPU8.slice(palettePtr, palettePtr + PALETTE_BYTES);
    postMessage({
      type: 'frame', run: workerState.runId, width, height, shapeWidth, shapeHeight, order, row,
      musicMs, emulatedMs, refresh, rate, seed, heardMs: heardMusicNs() / 1e6, paused: paused !== 0,
      soundEpoch: workerState.soundEpoch, lines: UTF8ToString(lines),
      hash: UTF8ToString(hashLine) || null, pixels: pixels.buffer,
      palette: palette.buffer,
    }, [pixels.buffer, palette.buffer]);
  },

  mazepart_post_timeline: function (json) {
    postMessage({ type: 'timeline', run: workerState.runId, timeline: JSON.parse(UTF8ToString(json)) });
  },

  mazepart_post_samples: function (samples, frames, first) {
    const state = workerState;
    if (!state.soundPort) return;
    const data = HEAP16.slice(samples >> 1, (samples >> 1) + frames * 2);
    const { frame: base, tempo } = state.stretchBase;
    state.soundPort.postMessage(
      { type: 'samples', epoch: state.soundEpoch, first, base, tempo, data }, [data.buffer]);
    if (!state.soundPlaying) {
      state.soundPlaying = true;
      postMessage({ type: 'soundPlaying', run: state.runId, epoch: state.soundEpoch });
    }
  },

  mazepart_restart_sound: function (musicFrame, tempo, silent) {
    const state = workerState;
    state.soundEpoch += 1;
    state.soundPlaying = false;
    state.stretch = null;
    state.stretchBase = {
      frame: musicFrame, tempo, silentSinceMs: silent !== 0 ? performance.now() : null,
    };
    if (state.soundPort) state.soundPort.postMessage({ type: 'restart', epoch: state.soundEpoch });
  },

  mazepart_post_end: function (exitCode, reason, order, row, lastOrder, lastRow, targetOrder,
    targetRow, emulatedMs, refreshes, hashes, hashesLength) {
    postMessage({
      type: 'end', run: workerState.runId, exitCode, reason: END_REASONS[reason], order, row,
      last: { order: lastOrder, row: lastRow },
      target: targetOrder === NO_POSITION ? null : { order: targetOrder, row: targetRow },
      emulatedMs, refreshes, wallMs: performance.now() - workerState.runStartMs,
      hashes: hashesLength > 0 ? UTF8ToString(hashes, hashesLength) : null,
    });
  },

  mazepart_post_keys: function (fields, count) {
    const keys = Array.from(HEAPF64.subarray(fields >> 3, (fields >> 3) + count * 5));
    postMessage({ type: 'keys', run: workerState.runId, keys });
  },

  mazepart_post_cache_progress: function (json, frames, bytes, reachMs, done, buildMs) {
    postMessage({
      type: 'cacheProgress', timeline: JSON.parse(UTF8ToString(json)), frames, bytes, reachMs,
      done: done !== 0, buildMs,
    });
  },

  mazepart_post_cached_frame: function (request, frame, pixelsPtr, palettePtr, width, height,
    shapeWidth, shapeHeight, order, row, emulatedMs) {
    if (frame === 0) {
      postMessage({ type: 'cachedFrame', request, frame: 0 });
      return;
    }
    const pixels = HEAPU8.slice(pixelsPtr, pixelsPtr + width * height);
    const palette = HEAPU8.slice(palettePtr, palettePtr + PALETTE_BYTES);
    postMessage({
      type: 'cachedFrame', request, frame, refresh: frame, width, height, shapeWidth, shapeHeight,
      order, row, emulatedMs, workerMs: performance.now() - workerState.cacheAskedMs,
      pixels: pixels.buffer, palette: palette.buffer,
    }, [pixels.buffer, palette.buffer]);
  },

  mazepart_post_error: function (line) {
    postMessage({ type: 'error', run: workerState.runId, message: UTF8ToString(line) });
  },
});
