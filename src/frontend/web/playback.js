// SPDX-License-Identifier: MIT
// The player's keys and buttons beyond the worker's plain controls: the page's own (the overlay,
// the volume), the rate, the steps held down and back through the cache of frames, the seek bar
// and the share button, all fed by what the worker posts of the run (its timeline, its frames,
// its key presses).

import {
  bindSeekBar, setCachedTo, setShownFrame, setTimeline, showBarAWhile, showPreview,
} from './seekbar.js';
import { drawCachedFrame, toggleOverlay } from './picture.js';
import { RATE_COMMANDS, atFastestRate, noteRate, rateFor, rateText } from './rate.js';
import { shareMoment } from './share.js';
import { showLine, status } from './status.js';
import {
  askFrame, bindCache, followKeys, followRun, holds,
} from './timeline_cache.js';
import { timelineSpan } from './timeline_span.js';
import { VOLUME_COMMANDS } from './volume.js';

// A step's frame has not come in this long: the next step goes anyway (a step back at the first
// frame shows none).
const STEP_GIVE_UP_MS = 1000;
// Commands after which the bar shows where they went.
const MOVING_COMMANDS = new Set([
  'step', 'stepBack', 'nextOrder', 'previousOrder', 'start', 'slower', 'faster', 'normalRate',
]);

const rateButton = document.getElementById('rate-button');

const playback = {
  control: null, // the page's control(command, value, row): null when no run goes
  stepSentMs: null, // page time of the step whose frame has not come
  timeline: null, // the worker's latest, as posted
  musicStartMs: 0, // emulated time of the music's start, from the first frame with music
  frame: null, // the player's frame shown last
  cachedShown: null, // the refresh of the cache's frame shown since, if any
  // The frame a step back from the cache goes to, {refresh, sinceMs}: the player's paused frames
  // before it are passed over (for STEP_GIVE_UP_MS at most, or until another command).
  awaited: null,
  scrubbing: false, // the bar is dragged over the cache's frames: the player's wait
  run: null, // the address's run, for the share button
  moduleName: () => '', // the user's module playing, if any
};

export function bindPlayback({ control, run, moduleName }) {
  Object.assign(playback, { control, run, moduleName });
  bindSeekBar({
    seekTime: (ms) => {
      playback.awaited = null;
      control('seekTime', ms);
    },
    preview: (ms, dragging) => {
      if (!dragging) return askFrame({ ms, into: 'preview' });
      playback.scrubbing = askFrame({ ms }) || playback.scrubbing;
      return playback.scrubbing;
    },
    endPreview: () => {
      playback.scrubbing = false;
    },
  });
  bindCache({
    timeline: onCacheTimeline,
    frame: onCachedFrame,
    figures: (figures, held) => {
      status.cache = { ...figures, holds: held };
      setCachedTo(held ? figures.reachMs : 0);
    },
  });
}

// A command of the key table (keys.h's names).
export function playerCommand(name) {
  if (MOVING_COMMANDS.has(name)) showBarAWhile();
  playback.awaited = null;
  if (name === 'overlay') {
    toggleOverlay();
  } else if (name in VOLUME_COMMANDS) {
    VOLUME_COMMANDS[name]();
  } else if (RATE_COMMANDS.has(name)) {
    const rate = rateFor(name);
    if (playback.control('setRate', rate) !== null) {
      showLine(`Speed ${rateText(rate)}`, { passing: true });
    }
  } else if (name === 'stepBack' && stepBackFromCache()) {
    playback.stepSentMs = performance.now();
  } else if (playback.control(name) !== null && (name === 'step' || name === 'stepBack')) {
    playback.stepSentMs = performance.now();
  }
}

// Paused with the frame before in the cache: it shows at once, and the player seeks to it.
function stepBackFromCache() {
  const frame = playback.frame;
  if (!frame || !frame.paused || !holds()) return false;
  const target = (playback.cachedShown ?? frame.refresh) - 1;
  if (target < 1 || !askFrame({ frame: target })) return false;
  playback.awaited = { refresh: target, sinceMs: performance.now() };
  playback.control('seekFrame', target);
  return true;
}

function onCachedFrame(frame, into) {
  if (frame.frame === 0) return;
  if (into === 'preview') {
    showPreview(frame);
    return;
  }
  playback.stepSentMs = null;
  playback.cachedShown = frame.refresh;
  drawCachedFrame(frame);
  // The bar shows where the picture is: the cached frame's own position and time.
  setShownFrame({ ...frame, rate: status.rate });
}

// Whether a frame the player posts is to be drawn: not one a seek from the cache passes over.
export function takesFrame(frame) {
  if (playback.scrubbing) return false;
  const awaited = playback.awaited;
  if (awaited === null) return true;
  if (frame.paused && frame.refresh !== awaited.refresh &&
    performance.now() - awaited.sinceMs < STEP_GIVE_UP_MS) {
    return false;
  }
  playback.awaited = null;
  return true;
}

// The last step's frame has come (or it is given up on).
export function stepDone() {
  return playback.stepSentMs === null || performance.now() - playback.stepSentMs > STEP_GIVE_UP_MS;
}

// The rate button goes one rate faster, from the fastest back to the slowest.
export function rateButtonPressed() {
  playerCommand(atFastestRate() ? 'slowest' : 'faster');
}

export function onTimeline(timeline) {
  if (playback.timeline && playback.timeline.complete) return; // the cache's run is exact
  playback.timeline = timeline;
  setTimeline(timelineSpan(timeline, playback.musicStartMs));
}

function onCacheTimeline(timeline) {
  playback.timeline = timeline;
  setTimeline(timelineSpan(timeline, 0));
}

// A frame of the player's drawn on the canvas.
export function onFrameShown(frame) {
  if (!playback.frame && !playback.moduleName()) {
    // The first picture is up: the cache may start (it never delays it).
    followRun(frame.seed, playback.run.startOrder);
  }
  playback.frame = frame;
  playback.cachedShown = null;
  if (frame.paused) playback.stepSentMs = null;
  if (frame.musicMs >= 0 && playback.musicStartMs === 0 && playback.timeline) {
    playback.musicStartMs = frame.emulatedMs - frame.musicMs;
    if (!playback.timeline.complete) {
      setTimeline(timelineSpan(playback.timeline, playback.musicStartMs));
    }
  }
  if (status.rate !== frame.rate) {
    noteRate(frame.rate);
    rateButton.textContent = rateText(frame.rate);
    rateButton.setAttribute('aria-label', `Speed: ${rateText(frame.rate)}`);
  }
  setShownFrame(frame);
}

export function onKeys(keys) {
  followKeys(keys);
}

// A new run: its own timeline (the cache tells it again when it holds the run already).
export function newRun(withModule) {
  playback.timeline = null;
  if (withModule) followRun(null);
  playback.musicStartMs = 0;
  playback.stepSentMs = null;
  playback.frame = null;
  playback.cachedShown = null;
  playback.awaited = null;
}

export function share() {
  const frame = playback.frame;
  if (!frame) return;
  const run = playback.run;
  shareMoment({
    seed: frame.seed, startOrder: run.given.has('start') ? run.startOrder : null,
    frame: frame.refresh, rate: frame.rate, moduleName: playback.moduleName(),
  });
}
