// SPDX-License-Identifier: MIT
// Where things go: the picture as large as the page allows at the monitor's shape (4:3 for mode
// 13h, square for the finale), and the strip of messages and buttons below it or beside it where
// the page leaves room, so that nothing covers the picture. With room for the line alone, the
// line goes below the picture and the buttons lie over its foot; with none (a page of the
// picture's own shape) the whole strip does, its line fading after a while (status.js). Buttons
// over the picture show on a tap or a mouse move and go after a while.

const STRIP_BESIDE_MIN_PX = 172; // the narrowest strip beside the picture: three buttons a row
const CONTROLS_SHOWN_MS = 3000; // buttons over the picture stay this long after a tap or a move
const START_PANEL_MARGIN_PX = 16; // the start's panel keeps within the picture, by this much
const START_PANEL_MIN_PX = 280; // but is never narrower
const MODES = ['below', 'beside', 'split', 'over'];

const picture = document.getElementById('picture');
const strip = document.getElementById('strip');
const controls = document.getElementById('controls');
const startPanel = document.getElementById('start-panel');

let shape = { width: 320, height: 240 }; // of the picture shown
let mode = null; // one of MODES
let controlsTimer = null; // hides the buttons lying over the picture
let stripRoom = null; // {width, full, line}: the strip's heights at the page's width
const listeners = []; // called after every layout

function place(element, left, top, width, height) {
  Object.assign(element.style, {
    left: left + 'px', top: top + 'px', width: width + 'px', height: height + 'px',
  });
}

// The strip's height at `width` with a line of messages and every button (or none): the room it
// keeps whatever it holds, so that the picture never moves when play begins or a line comes.
function stripHeightAt(width, withButtons) {
  Object.assign(strip.style, { width: width + 'px', height: 'auto' });
  const measuring = withButtons ? 'measuring' : 'measuring-line';
  strip.classList.add(measuring);
  const height = strip.offsetHeight;
  strip.classList.remove(measuring);
  return height;
}

// The strip's two heights at `width`, measured once for each width.
function stripRoomAt(width) {
  if (!stripRoom || stripRoom.width !== width) {
    stripRoom = { width, full: stripHeightAt(width, true), line: stripHeightAt(width, false) };
  }
  return stripRoom;
}

export function layout() {
  const width = document.documentElement.clientWidth;
  const height = document.documentElement.clientHeight;
  const scale = Math.min(width / shape.width, height / shape.height);
  const pictureWidth = Math.floor(shape.width * scale);
  const pictureHeight = Math.floor(shape.height * scale);
  const spareWidth = width - pictureWidth;
  const spareHeight = height - pictureHeight;
  const { full: below, line: lineBelow } = stripRoomAt(width);
  let left = Math.floor(spareWidth / 2);
  let top = Math.floor(spareHeight / 2);
  controls.removeAttribute('style');
  if (spareHeight >= below) {
    mode = 'below';
    top = Math.floor((spareHeight - below) / 2);
    place(strip, 0, top + pictureHeight, width, height - top - pictureHeight);
  } else if (spareWidth >= STRIP_BESIDE_MIN_PX) {
    mode = 'beside';
    if (left < STRIP_BESIDE_MIN_PX) left = 0; // no room for it on both sides: all on the right
    place(strip, left + pictureWidth, 0, width - left - pictureWidth, height);
  } else if (spareHeight >= lineBelow) {
    mode = 'split';
    top = Math.floor((spareHeight - lineBelow) / 2);
    place(strip, 0, top + pictureHeight, width, height - top - pictureHeight);
    Object.assign(controls.style, {
      left: left + 'px', width: pictureWidth + 'px', bottom: height - top - pictureHeight + 'px',
    });
  } else {
    mode = 'over';
    place(strip, left, top, pictureWidth, pictureHeight);
  }
  place(picture, left, top, pictureWidth, pictureHeight);
  Object.assign(startPanel.style, {
    left: left + pictureWidth / 2 + 'px', top: top + pictureHeight / 2 + 'px',
    maxWidth: `min(34em, ${Math.max(pictureWidth - START_PANEL_MARGIN_PX, START_PANEL_MIN_PX)}px)`,
  });
  for (const name of MODES) {
    document.body.classList.toggle('strip-' + name, mode === name);
  }
  for (const listener of listeners) listener({ mode, pictureWidth, pictureHeight });
}

export function setShape(width, height) {
  if (width === shape.width && height === shape.height) return;
  shape = { width, height };
  layout();
}

export function onLayout(listener) {
  listeners.push(listener);
}

// The line lies over the picture (and fades).
export function lineOverPicture() {
  return mode === 'over';
}

// The buttons lie over the picture (and show on a tap or a mouse move).
export function buttonsOverPicture() {
  return mode === 'over' || mode === 'split';
}

// Buttons over the picture come for a while.
export function showControlsAWhile() {
  document.body.classList.add('controls-shown');
  clearTimeout(controlsTimer);
  controlsTimer = setTimeout(() => document.body.classList.remove('controls-shown'),
    CONTROLS_SHOWN_MS);
}

addEventListener('resize', layout);
