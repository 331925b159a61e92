// SPDX-License-Identifier: MIT
// The picture: the frames the worker posts, drawn on the canvas at the monitor's shape (scaled
// into its device pixels by scaler.js), each at the display refresh nearest to the sound heard,
// with the player's overlay over them.

import { pausedHint } from './hints.js';
import { onLayout, setShape } from './layout.js';
import { rememberedScaler, scalerStatus, showFrame, startScaler } from './scaler.js';
import { clearLine, showLine, status } from './status.js';
import { sound } from './sound.js';

// The overlay's type follows the picture: the overlay takes at most this share of the picture's
// width and of its height, its type within these bounds (CSS pixels).
const OVERLAY_MAX_SHARE = 0.3;
const OVERLAY_MIN_PX = 10;
const OVERLAY_MAX_PX = 18;
const OVERLAY_MEASURE_PX = 20; // the overlay is measured at this size, then scaled
const PAUSE_LINE = 'pause'; // the key of the line that says where the picture is held

const canvas = document.getElementById('screen');
startScaler(canvas, rememberedScaler(), (text) => showLine(text, { passing: true }));
Object.defineProperty(status, 'scaler', { get: scalerStatus, enumerable: true });
const overlay = document.getElementById('overlay');
const pauseButton = document.getElementById('pause');
const overlayButton = document.getElementById('overlay-button');

let pictureBox = { width: 320, height: 240 }; // the picture on the page, CSS pixels
let overlayShape = ''; // lines and longest line of the overlay's text, as last fitted
let pauseNote = null; // said after the pause's line until play goes on
let rgba = null; // the picture in colour, a pixel a word, reused from frame to frame
const pausedListeners = []; // told when the picture is held or plays on
const drawnListeners = []; // told of every frame drawn

// The overlay's type as large as fits its share of the picture, and no larger.
function fitOverlay() {
  if (overlay.hidden) return;
  overlay.style.fontSize = OVERLAY_MEASURE_PX + 'px';
  const scale = Math.min(pictureBox.width * OVERLAY_MAX_SHARE / overlay.offsetWidth,
    pictureBox.height * OVERLAY_MAX_SHARE / overlay.offsetHeight);
  const textPx = Math.min(Math.max(Math.floor(OVERLAY_MEASURE_PX * scale), OVERLAY_MIN_PX),
    OVERLAY_MAX_PX);
  overlay.style.fontSize = textPx + 'px';
}
onLayout(({ pictureWidth, pictureHeight }) => {
  pictureBox = { width: pictureWidth, height: pictureHeight };
  fitOverlay();
});

function showOverlayText(text) {
  overlay.textContent = text;
  const lines = text.split('\n');
  const shape = `${lines.length}x${Math.max(...lines.map((line) => line.length))}`;
  if (shape !== overlayShape) {
    overlayShape = shape;
    fitOverlay();
  }
}

// Pictures come from the worker ahead of their time; each display refresh shows the one whose
// music time is nearest to the sound heard when that refresh reaches the screen (the next one),
// or, without sound (or before a fresh stretch of it has begun), the newest. A paused picture is
// shown at once.
const MAX_QUEUED_FRAMES = 16; // a hidden page draws nothing: older pictures are dropped
const frames = []; // posted pictures not shown yet, oldest first, all of one stretch of sound
let shownFrame = null; // the picture on the canvas
let animating = false;
let displayPeriodMs = 1000 / 60; // between two display refreshes: the median of the last ones
let lastRefreshMs = null;
const periods = []; // the last intervals between refreshes, ms
const PERIODS_KEPT = 15;
// The worker makes its pictures a display period ahead: it hears of changes this large.
const PERIOD_STEP_MS = 2;
let toldPeriodMs = 0;
let worker = null;
const SHOWN_REFRESHES = 30; // the refreshes whose sync is kept after the page is shown again

export function tellWorkerOfRefreshes(to) {
  worker = to;
}

export function queueFrame(frame) {
  // Pictures of an earlier stretch of sound (before a pause or a seek) will never be heard.
  if (frame.paused || (frames.length > 0 && frames[0].soundEpoch !== frame.soundEpoch)) {
    frames.length = 0;
  }
  if (frame.paused) {
    draw(frame);
    return;
  }
  frames.push(frame);
  if (frames.length > MAX_QUEUED_FRAMES) frames.shift();
  if (!animating) {
    animating = true;
    requestAnimationFrame(onDisplayRefresh);
  }
}

// The index of the queued picture to show for music time `heard` (null: the newest), or -1 when
// the picture shown is nearer than any.
function pickFrame(heard) {
  if (heard === null) return frames.length - 1;
  const distance = (frame) => Math.abs(frame.musicMs - heard);
  let best = -1;
  let bestDistance = shownFrame && shownFrame.soundEpoch === frames[0].soundEpoch
    ? distance(shownFrame) : Infinity;
  frames.forEach((frame, i) => {
    if (distance(frame) <= bestDistance) {
      best = i;
      bestDistance = distance(frame);
    }
  });
  return best;
}

function onDisplayRefresh(refreshMs) {
  ++status.refreshes;
  if (lastRefreshMs !== null && refreshMs > lastRefreshMs) {
    // A median, so that a refresh held up (or a page hidden meanwhile) does not throw it off.
    periods.push(refreshMs - lastRefreshMs);
    if (periods.length > PERIODS_KEPT) periods.shift();
    const sorted = [...periods].sort((a, b) => a - b);
    displayPeriodMs = sorted[sorted.length >> 1];
    if (worker && Math.abs(displayPeriodMs - toldPeriodMs) >= PERIOD_STEP_MS) {
      toldPeriodMs = displayPeriodMs;
      worker.postMessage({ type: 'displayPeriod', ms: displayPeriodMs });
    }
  }
  lastRefreshMs = refreshMs;
  const wallMs = performance.timeOrigin + refreshMs + displayPeriodMs;
  if (frames.length > 0) {
    const index = pickFrame(sound.heardMusicMs(wallMs, frames[0].soundEpoch));
    if (index >= 0) {
      const frame = frames[index];
      frames.splice(0, index + 1);
      draw(frame);
    }
  }
  const heard = shownFrame && sound.heardMusicMs(wallMs, shownFrame.soundEpoch);
  if (heard !== null && heard >= stretchFirstMusicMs && status.state === 'running' &&
    !shownFrame.paused) {
    noteSync(Math.abs(shownFrame.musicMs - heard));
  }
  if ((status.state === 'running' && !status.paused) || frames.length > 0) {
    requestAnimationFrame(onDisplayRefresh);
  } else {
    animating = false;
    lastRefreshMs = null;
  }
}

// A display refresh's distance between picture and sound, from the first picture of each stretch
// of sound on.
let stretchFirstMusicMs = Infinity;
function noteSync(offsetMs) {
  const sync = status.sync;
  sync.refreshes += 1;
  sync.sumMs += offsetMs;
  sync.maxMs = Math.max(sync.maxMs, offsetMs);
  const bin = Math.min(Math.floor(offsetMs), sync.histogram.length - 1);
  sync.histogram[bin] += 1;
  if (sync.afterShown && sync.afterShown.length < SHOWN_REFRESHES) sync.afterShown.push(offsetMs);
}

// Back from a hidden tab: the next refresh picks its picture afresh, and the sync of the first
// refreshes is kept (status.sync.afterShown).
document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  lastRefreshMs = null;
  if (status.sync) status.sync.afterShown = [];
});

// The frame's indices looked up in its palette, four bytes a pixel at once: RGBA rows.
function colouredPixels(frame) {
  const indices = new Uint8Array(frame.pixels);
  if (!rgba || rgba.length !== indices.length) rgba = new Uint32Array(indices.length);
  const colours = new Uint32Array(frame.palette);
  for (let i = 0; i < indices.length; ++i) rgba[i] = colours[indices[i]];
  return rgba.buffer;
}

function draw(frame) {
  showFrame({ ...frame, pixels: colouredPixels(frame) });
  setShape(frame.shapeWidth, frame.shapeHeight);
  if (status.firstFrameMs === null) status.firstFrameMs = performance.now();
  ++status.framesDrawn;
  const { pixels, palette, type, run: _run, ...rest } = frame;
  rest.shownMs = performance.now();
  if (shownFrame === null || shownFrame.soundEpoch !== frame.soundEpoch) {
    stretchFirstMusicMs = frame.musicMs;
  }
  shownFrame = rest;
  status.lastFrame = rest;
  showPaused(frame);
  if (status.overlay) showOverlayText(frame.lines);
  for (const listener of drawnListeners) listener(rest);
}

// A frame of the cache of frames (timeline_cache.js) while the bar scrubs or a step goes back:
// drawn as it is, until the player's own frame of that moment comes.
export function drawCachedFrame(frame) {
  showFrame({ ...frame, pixels: colouredPixels(frame) });
  setShape(frame.shapeWidth, frame.shapeHeight);
  const { pixels, palette, type, ...rest } = frame;
  const shown = { ...rest, shownMs: performance.now(), paintedMs: null };
  status.cachedFrame = shown;
  requestAnimationFrame(() => { shown.paintedMs = performance.now(); });
  // Held, the line says where the picture is: the cached frame's moment, not the player's.
  if (status.paused) showPaused({ ...rest, paused: true });
}

export function onFrameDrawn(listener) {
  drawnListeners.push(listener);
}

// The pause button and the line follow the picture: held (the line says where, frame after frame
// as steps and seeks move it) or playing.
function showPaused(frame) {
  if (frame.paused) {
    showLine(pauseNote ? `${pausedHint(frame)} ${pauseNote}` : pausedHint(frame), { key: PAUSE_LINE });
  }
  if (frame.paused === status.paused) return;
  status.paused = frame.paused;
  pauseButton.setAttribute('aria-pressed', String(frame.paused));
  pauseButton.setAttribute('aria-label', frame.paused ? 'Play' : 'Pause');
  pauseButton.title = frame.paused ? 'Play (Space)' : 'Pause (Space)';
  for (const listener of pausedListeners) listener(frame.paused);
  if (!frame.paused) {
    pauseNote = null;
    clearLine(PAUSE_LINE);
    if (!animating) {
      animating = true;
      requestAnimationFrame(onDisplayRefresh);
    }
  }
}

// Why the next pause holds the picture, said with it.
export function setPauseNote(text) {
  pauseNote = text;
}

export function onPausedChange(listener) {
  pausedListeners.push(listener);
}

// Tab: the player's status over the picture, drawn by the page, never into the picture itself.
export function toggleOverlay() {
  status.overlay = !status.overlay;
  overlay.hidden = !status.overlay;
  overlayButton.setAttribute('aria-pressed', String(status.overlay));
  overlayShape = '';
  if (status.overlay && shownFrame) showOverlayText(shownFrame.lines);
}

// A new run: nothing of the last one is shown or waits to be.
export function resetPicture() {
  frames.length = 0;
  shownFrame = null;
  stretchFirstMusicMs = Infinity;
  if (status.paused) {
    status.paused = false;
    pauseButton.setAttribute('aria-pressed', 'false');
    for (const listener of pausedListeners) listener(false);
  }
  pauseNote = null;
  clearLine(PAUSE_LINE);
}
