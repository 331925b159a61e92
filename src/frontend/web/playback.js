// The player's keys and buttons beyond the worker's plain controls: the page's own (the overlay,
// the volume), the rate, the steps held down, the seek bar and the share button, all fed by what
// the worker posts of the run (its timeline, its frames).

import { showBarAWhile, bindSeekBar, setShownFrame, setTimeline } from './seekbar.js';
import { toggleOverlay } from './picture.js';
import { RATE_COMMANDS, atFastestRate, noteRate, rateFor, rateText } from './rate.js';
import { shareMoment } from './share.js';
import { showLine, status } from './status.js';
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
  frame: null, // the frame shown last
  run: null, // the address's run, for the share button
  moduleName: () => '', // the user's module playing, if any
};

export function bindPlayback({ control, run, moduleName, preview, endPreview }) {
  Object.assign(playback, { control, run, moduleName });
  bindSeekBar({
    seekTime: (ms) => control('seekTime', ms),
    preview: preview || (() => false),
    endPreview: endPreview || (() => {}),
  });
}

// A command of the key table (keys.h's names).
export function playerCommand(name) {
  if (MOVING_COMMANDS.has(name)) showBarAWhile();
  if (name === 'overlay') {
    toggleOverlay();
  } else if (name in VOLUME_COMMANDS) {
    VOLUME_COMMANDS[name]();
  } else if (RATE_COMMANDS.has(name)) {
    const rate = rateFor(name);
    if (playback.control('setRate', rate) !== null) showLine(`Speed ${rateText(rate)}`, { passing: true });
  } else if (playback.control(name) !== null && (name === 'step' || name === 'stepBack')) {
    playback.stepSentMs = performance.now();
  }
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
  playback.timeline = timeline;
  setTimeline(timelineSpan(timeline, playback.musicStartMs));
}

// A frame drawn on the canvas.
export function onFrameShown(frame) {
  playback.frame = frame;
  if (frame.paused) playback.stepSentMs = null;
  if (frame.musicMs >= 0 && playback.musicStartMs === 0 && playback.timeline) {
    playback.musicStartMs = frame.emulatedMs - frame.musicMs;
    setTimeline(timelineSpan(playback.timeline, playback.musicStartMs));
  }
  if (status.rate !== frame.rate) {
    noteRate(frame.rate);
    rateButton.textContent = rateText(frame.rate);
    rateButton.setAttribute('aria-label', `Speed: ${rateText(frame.rate)}`);
  }
  setShownFrame(frame);
}

export function newRun() {
  playback.timeline = null;
  playback.musicStartMs = 0;
  playback.stepSentMs = null;
  playback.frame = null;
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
