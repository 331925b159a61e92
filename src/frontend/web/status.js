// SPDX-License-Identifier: MIT
// What the page knows of the run (window.mazepartStatus, read-only, for the tests and the
// curious) and what it says: one line in the strip beside or below the picture, and the log of
// every message (the messages panel). A line stands until another replaces it; a passing notice
// shows a few seconds over it; an error holds the line a while against everything but errors.
// With no room beside the picture the line lies over it and fades after a few seconds.

import { lineOverPicture, onLayout } from './layout.js';

const NOTICE_MS = 4000; // a passing notice goes after this
const ERROR_HOLD_MS = 8000; // an error keeps the line at least this long
const OVER_PICTURE_MS = 6000; // a line over the picture fades after this
const LOG_LENGTH = 100; // the messages the log keeps

export const status = {
  state: 'loading', // loading, waiting (for a gesture), starting, running, ended, failed
  readyMs: null, // page time when the worker was ready
  gestureMs: null, // page time of the gesture that started the first run
  startMs: null, // page time of the first run's start
  firstFrameMs: null, // page time the first picture was drawn
  framesDrawn: 0,
  refreshes: 0, // display refreshes the page has drawn at (none while paused or hidden)
  // The picture on the canvas: {order, row, refresh, paused, width, height, shapeWidth,
  // shapeHeight, musicMs, soundEpoch, lines, shownMs}.
  lastFrame: null,
  // What draws the picture (kept by scaler.js): {asked, drawing (what stands in where it
  // cannot), context (webgl2 or 2d), notice (why it stands in), width and height (the canvas's
  // device pixels)}.
  scaler: null,
  paused: false, // the picture shown is held
  overlay: false, // the overlay is shown
  end: null, // the worker's 'end' message, without the hashes
  hashes: null,
  errors: [],
  messages: [], // the log: {text, error, ms (page time)}, oldest first
  sound: 'off', // off, starting, on, or why not
  soundJoined: false, // the sound came after the part began silent
  audio: null, // the audio context's state: suspended while paused
  // The stretch of sound playing: {epoch, playing, firstMs (its first frame's music time),
  // startFrame (the context frame it began at)}.
  soundStretch: null,
  // When the sound is heard: context frame 0 at heardZeroMs (performance.timeOrigin +
  // performance.now() terms), sampleRate frames a second on.
  soundClock: null,
  underrunFrames: 0,
  renderedFrames: 0, // by the audio output, as its worklet last said
  latencyMs: null, // the output's latency as the page takes it
  reportedLatencyMs: null, // as the browser last reported it
  // The picture on screen against the sound heard, at each display refresh of a run with sound.
  // histogram[i]: refreshes i to i + 1 ms apart (the last bin: that far or more); afterShown: the
  // first refreshes' distances since the page was last shown again after being hidden.
  sync: null,
  offline: false, // the page is kept for offline use (its service worker is ready)
  rate: 1, // of play, as last asked
  volume: null, // {level (0..100), muted}
  // What the seek bar shows of the run: {orders ({order, startMs, firstFrame}), marks, lengthMs,
  // complete (followed by the cache's run, else estimated from the music), barMarginPx}.
  timeline: null,
  // The cache of frames (timeline_cache.js): {frames, bytes, reachMs, complete, buildMs,
  // workerBuildMs, holds (its frames are the run shown's)}.
  cache: null,
  // The cache's frame drawn last (a scrub, a step back): {refresh, order, ..., shownMs, paintedMs
  // (the display refresh after it was drawn)}.
  cachedFrame: null,
  barPointer: null, // the latest pointer move over the bar: {eventMs, handledMs}
  playerKeyMs: null, // and of the latest player's key pressed
};
window.mazepartStatus = status;

const messageLine = document.getElementById('message');

let standing = null; // the line that stays: {text, error, key}
let notice = null; // a passing line shown over it
let noticeTimer = null; // ends the notice
let errorHeld = false; // an error holds the line (until the hold ends or the page lets it go)
let holdTimer = null; // ends the hold
let fadeTimer = null; // hides a line over the picture

function render() {
  const shown = notice || standing;
  messageLine.textContent = shown ? shown.text : '';
  messageLine.classList.toggle('error', Boolean(shown && shown.error));
  messageLine.hidden = !shown;
  clearTimeout(fadeTimer);
  if (shown && lineOverPicture()) {
    fadeTimer = setTimeout(() => { messageLine.hidden = true; }, OVER_PICTURE_MS);
  }
}
onLayout(render);

function log(text, error, key) {
  const last = status.messages[status.messages.length - 1];
  const entry = { text, error, ms: performance.now() };
  // A line that follows the picture (the pause's position) is one entry, kept up to date.
  if (key && last && last.key === key) {
    status.messages[status.messages.length - 1] = { ...entry, key };
  } else {
    status.messages.push(key ? { ...entry, key } : entry);
  }
  if (status.messages.length > LOG_LENGTH) status.messages.shift();
}

// A line for the user: `passing` goes after a few seconds; `key` names a standing line that can
// be taken back (clearLine).
export function showLine(text, { error = false, passing = false, key = null } = {}) {
  log(text, error, key);
  if (errorHeld && !error) return;
  clearTimeout(noticeTimer);
  notice = null;
  if (passing) {
    notice = { text, error };
    noticeTimer = setTimeout(() => {
      notice = null;
      render();
    }, NOTICE_MS);
  } else {
    standing = { text, error, key };
  }
  render();
}

export function showError(text) {
  status.errors.push(text);
  errorHeld = false;
  showLine(text, { error: true });
  errorHeld = true;
  clearTimeout(holdTimer);
  holdTimer = setTimeout(() => { errorHeld = false; }, ERROR_HOLD_MS);
}

// An error that is no longer true: out of the list, and off the line if it is the one shown.
export function withdrawError(text) {
  status.errors = status.errors.filter((error) => error !== text);
  if (standing && standing.error && standing.text === text) {
    standing = null;
    errorHeld = false;
    render();
  }
}

// The standing line named `key` goes (the pause's, when play goes on).
export function clearLine(key) {
  if (!standing || standing.key !== key) return;
  standing = null;
  render();
}

// A new run, or a module accepted: the line may speak of something else at once.
export function releaseErrorLine() {
  errorHeld = false;
}
