// The picture: the frames the worker posts, drawn on the canvas at the monitor's shape (scaled
// into its device pixels by scaler.js), each at the display refresh nearest to the sound heard,
// with the player's overlay over them.

import { positionText } from './params.js';
import { rememberedScaler, scalerStatus, showFrame, startScaler } from './scaler.js';
import { showLine, status } from './status.js';
import { sound } from './sound.js';

// The overlay's text size follows the picture: this many lines of it would fill the picture's
// height, within these bounds (CSS pixels).
const OVERLAY_LINES_PER_HEIGHT = 40;
const OVERLAY_MIN_PX = 10;
const OVERLAY_MAX_PX = 26;

const canvas = document.getElementById('screen');
startScaler(canvas, rememberedScaler(), (text) => showLine(text, { passing: true }));
Object.defineProperty(status, 'scaler', { get: scalerStatus, enumerable: true });
const overlay = document.getElementById('overlay');
const pauseButton = document.getElementById('pause');

let shape = { width: 320, height: 240 };
// The largest rectangle of the picture's shape in the page, in whole CSS pixels; the overlay's
// text in proportion, so that it stays legible on a small screen and modest on a large one.
export function layout() {
  const scale = Math.min(innerWidth / shape.width, innerHeight / shape.height);
  const height = Math.floor(shape.height * scale);
  canvas.style.width = Math.floor(shape.width * scale) + 'px';
  canvas.style.height = height + 'px';
  const textPx = Math.min(Math.max(Math.floor(height / OVERLAY_LINES_PER_HEIGHT), OVERLAY_MIN_PX),
    OVERLAY_MAX_PX);
  overlay.style.fontSize = textPx + 'px';
}
addEventListener('resize', layout);
layout();

// Pictures come from the worker ahead of their time; each display refresh shows the one whose
// music time is nearest to the sound heard when that refresh reaches the screen (the next one),
// or, without sound (or before a fresh stretch of it has begun), the newest. A paused picture is
// shown at once.
const MAX_QUEUED_FRAMES = 16; // a hidden page draws nothing: older pictures are dropped
const frames = []; // posted pictures not shown yet, oldest first, all of one stretch of sound
let shownFrame = null; // the picture on the canvas
let animating = false;
let displayPeriodMs = 1000 / 60; // between two display refreshes, as measured
let lastRefreshMs = null;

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
  if (lastRefreshMs !== null && refreshMs > lastRefreshMs) {
    displayPeriodMs += (refreshMs - lastRefreshMs - displayPeriodMs) / 16;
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
}

function draw(frame) {
  showFrame(frame);
  if (frame.shapeWidth !== shape.width || frame.shapeHeight !== shape.height) {
    shape = { width: frame.shapeWidth, height: frame.shapeHeight };
    layout();
  }
  if (status.firstFrameMs === null) status.firstFrameMs = performance.now();
  ++status.framesDrawn;
  const { pixels, type, run: _run, ...rest } = frame;
  rest.shownMs = performance.now();
  if (shownFrame === null || shownFrame.soundEpoch !== frame.soundEpoch) {
    stretchFirstMusicMs = frame.musicMs;
  }
  shownFrame = rest;
  status.lastFrame = rest;
  showPaused(frame);
  if (status.overlay) overlay.textContent = frame.lines;
}

// The pause button and a passing line follow the picture: paused or playing.
function showPaused(frame) {
  if (frame.paused === status.paused) return;
  status.paused = frame.paused;
  pauseButton.classList.toggle('paused', frame.paused);
  pauseButton.title = frame.paused ? 'Play (Space)' : 'Pause (Space)';
  if (frame.paused) {
    showLine(`Paused at ${positionText(frame)}. Space plays on, . shows the next frame.`,
      { passing: true });
  } else if (!animating) {
    animating = true;
    requestAnimationFrame(onDisplayRefresh);
  }
}

// Tab: the player's status over the picture, drawn by the page, never into the picture itself.
export function toggleOverlay() {
  status.overlay = !status.overlay;
  overlay.hidden = !status.overlay;
  if (status.overlay && shownFrame) overlay.textContent = shownFrame.lines;
}

// A new run: nothing of the last one is shown or waits to be.
export function resetPicture() {
  frames.length = 0;
  shownFrame = null;
  stretchFirstMusicMs = Infinity;
  status.paused = false;
  pauseButton.classList.remove('paused');
}
