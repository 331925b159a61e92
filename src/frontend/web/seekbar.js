// SPDX-License-Identifier: MIT
// The seek bar over the picture's foot, a layer of the page's own (never drawn into the
// picture), as the window draws its bar: the run from power-on to the finale's end with the
// music's orders as labelled segments, the stages marked, the moment shown, ORDER:ROW,
// m:ss / m:ss and the rate. It shows on a pointer move or a player's key and goes after
// SHOWN_MS; a click or a tap seeks exactly there, a drag shows the moments it passes
// (timeline_cache.js, once it holds them) and seeks where it is let go. It is a slider: the
// arrows seek by ARROW_STEP_MS, PgUp/PgDn stay the player's.

import { rateText } from './rate.js';
import { status } from './status.js';

const SHOWN_MS = 2000; // after the last move, key or touch
const ARROW_STEP_MS = 5000;
const BAR_CSS_PX = { text: 15, labels: 12, track: 12, margin: 4 }; // the rows, top to bottom
const MIN_LABEL_GAP_PX = 3;
const COLOURS = {
  segment: ['#3a3a4a', '#2a2a38'], played: ['#7a7a9c', '#5e5e7c'], finale: '#5c3c20',
  finalePlayed: '#a07040', order: '#d8d8e8', mark: '#ffd040', text: '#ffffff',
  pointer: '#80c8ff', cache: '#3c8cd0', knob: '#ffffff',
};

const bar = document.getElementById('seekbar');
const canvas = document.getElementById('seekbar-canvas');
const tip = document.getElementById('seekbar-tip');
const preview = document.getElementById('seekbar-preview');
const PREVIEW_WIDTH_PX = 160;
let previewSource = null; // the previewed frame at its own size

const view = {
  span: null, // timelineSpan of the run: what the bar shows
  now: null, // the frame shown: {emulatedMs, order, row, rate, refresh}
  pointerMs: null, // the moment under the pointer, while it is over the bar
  dragging: false,
  cachedToMs: 0, // how far the cache of frames reaches (timeline_cache.js)
};
let hideTimer = null;
// {seekTime(ms); preview(ms, dragging), the picture at ms (while dragging, on the picture; else
// small over the bar), false when there is none; endPreview(seeking) once let go}
let actions = null;

export function bindSeekBar(handlers) {
  actions = handlers;
  bar.addEventListener('pointerdown', onPointerDown);
  // Raw moves where the browser has them: as they come, not held for the next display refresh,
  // so that the cached frame can be drawn for the refresh the move came before.
  bar.addEventListener('onpointerrawupdate' in window ? 'pointerrawupdate' : 'pointermove',
    onPointerMove);
  bar.addEventListener('pointerup', onPointerUp);
  bar.addEventListener('pointercancel', () => endDrag(false));
  // Over the bar, the buttons lying over the picture make way for its preview.
  bar.addEventListener('pointerenter', () => document.body.classList.remove('controls-shown'));
  bar.addEventListener('pointerleave', () => {
    if (!view.dragging) hover(null);
  });
  bar.addEventListener('keydown', onKeyDown);
  bar.addEventListener('focus', () => showBarAWhile());
  bar.addEventListener('blur', () => showBarAWhile());
  addEventListener('resize', draw);
}

export function setTimeline(span) {
  view.span = span;
  status.timeline = {
    orders: span.orders, marks: span.marks, lengthMs: span.lengthMs, complete: span.complete,
    barMarginPx: BAR_CSS_PX.margin,
  };
  draw();
}

export function setCachedTo(ms) {
  view.cachedToMs = ms;
  if (!bar.hidden) draw();
}

export function setShownFrame(frame) {
  view.now = frame;
  updateAria();
  if (!bar.hidden) draw();
}

// The bar comes for SHOWN_MS (longer while the pointer drags it or it has the focus).
export function showBarAWhile() {
  if (!view.span) return;
  bar.hidden = false;
  document.body.classList.add('bar-shown');
  draw();
  clearTimeout(hideTimer);
  hideTimer = setTimeout(hideBar, SHOWN_MS);
}

function hideBar() {
  if (view.dragging || document.activeElement === bar || bar.matches(':hover')) {
    hideTimer = setTimeout(hideBar, SHOWN_MS);
    return;
  }
  bar.hidden = true;
  document.body.classList.remove('bar-shown');
  tip.hidden = true;
  preview.hidden = true;
}

export function seekBarShown() {
  return !bar.hidden;
}

// ---- the pointer ----

function msAt(event) {
  const box = canvas.getBoundingClientRect();
  const { left, right } = barLayout(box.width);
  const fraction = Math.min(Math.max((event.clientX - box.left - left) / (right - left), 0), 1);
  // Whole milliseconds: the cache's frame at a moment and the player's seek to it are one frame.
  return Math.round(fraction * view.span.lengthMs);
}

function onPointerDown(event) {
  if (!view.span || event.button !== 0) return;
  event.preventDefault();
  bar.setPointerCapture(event.pointerId);
  view.dragging = true;
  hover(msAt(event));
}

function onPointerMove(event) {
  if (!view.span) return;
  status.barPointer = { eventMs: event.timeStamp, handledMs: performance.now() };
  showBarAWhile();
  hover(msAt(event));
}

function onPointerUp(event) {
  if (!view.dragging) return;
  hover(msAt(event));
  endDrag(true);
}

function endDrag(seek) {
  if (!view.dragging) return;
  view.dragging = false;
  const ms = view.pointerMs;
  if (seek && ms !== null) actions.seekTime(ms);
  actions.endPreview(seek);
  showBarAWhile();
}

function hover(ms) {
  view.pointerMs = ms;
  if (ms === null) {
    tip.hidden = true;
  } else {
    const box = canvas.getBoundingClientRect();
    const place = view.span.placeAt(ms, view.span.lengthMs / Math.max(box.width, 1));
    tip.textContent = `${place.text}  ${place.clock}${place.mark ? '  ' + place.mark : ''}`;
    tip.hidden = false;
    const x = barLayout(box.width).x(ms);
    tip.style.left = `${centredAt(x, tip.offsetWidth, box.width)}px`;
    const previewed = actions.preview(ms, view.dragging);
    preview.hidden = view.dragging || !previewed;
  }
  if (ms === null) preview.hidden = true;
  draw();
}

// The left edge of a box `width` wide centred at `x`, kept within the bar's `barWidth`.
function centredAt(x, width, barWidth) {
  return Math.min(Math.max(x - width / 2, 0), barWidth - width);
}

// The cache's frame under the pointer, small, over the bar: its colours looked up, scaled.
export function showPreview(frame) {
  if (view.pointerMs === null || view.dragging) return;
  const indices = new Uint8Array(frame.pixels);
  const colours = new Uint32Array(frame.palette);
  const image = new ImageData(frame.width, frame.height);
  const rgba = new Uint32Array(image.data.buffer);
  for (let i = 0; i < indices.length; ++i) rgba[i] = colours[indices[i]];
  if (!previewSource || previewSource.width !== frame.width ||
    previewSource.height !== frame.height) {
    previewSource = new OffscreenCanvas(frame.width, frame.height);
  }
  previewSource.getContext('2d').putImageData(image, 0, 0);
  const height = Math.round(PREVIEW_WIDTH_PX * frame.shapeHeight / frame.shapeWidth);
  preview.width = PREVIEW_WIDTH_PX;
  preview.height = height;
  preview.style.height = `${height}px`;
  const g = preview.getContext('2d');
  g.imageSmoothingEnabled = true;
  g.drawImage(previewSource, 0, 0, PREVIEW_WIDTH_PX, height);
  const box = canvas.getBoundingClientRect();
  const x = barLayout(box.width).x(view.pointerMs);
  preview.style.left = `${centredAt(x, PREVIEW_WIDTH_PX, box.width)}px`;
  preview.hidden = false;
}

// ---- the keys ----

function onKeyDown(event) {
  if (!view.span || event.ctrlKey || event.altKey || event.metaKey) return;
  const now = view.now ? view.now.emulatedMs : 0;
  const targets = {
    ArrowLeft: now - ARROW_STEP_MS, ArrowDown: now - ARROW_STEP_MS,
    ArrowRight: now + ARROW_STEP_MS, ArrowUp: now + ARROW_STEP_MS,
    End: view.span.lengthMs,
  };
  if (!(event.code in targets)) return;
  event.preventDefault();
  event.stopPropagation(); // the slider's, not the part's
  showBarAWhile();
  actions.seekTime(Math.min(Math.max(targets[event.code], 0), view.span.lengthMs));
}

function updateAria() {
  if (!view.span || !view.now) return;
  const place = view.span.placeAt(view.now.emulatedMs);
  bar.setAttribute('aria-valuemax', String(Math.round(view.span.lengthMs / 1000)));
  bar.setAttribute('aria-valuenow', String(Math.round(view.now.emulatedMs / 1000)));
  bar.setAttribute('aria-valuetext',
    `${view.now.order}:${view.now.row}, ${place.clock} of ${view.span.clock(view.span.lengthMs)}`);
}

// ---- drawing ----

function draw() {
  if (bar.hidden || !view.span) return;
  const scale = devicePixelRatio || 1;
  const width = Math.round(canvas.clientWidth * scale);
  const height = Math.round(canvas.clientHeight * scale);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  const g = canvas.getContext('2d');
  g.setTransform(scale, 0, 0, scale, 0, 0);
  g.clearRect(0, 0, canvas.clientWidth, canvas.clientHeight);
  const layout = barLayout(canvas.clientWidth);
  drawText(g, layout);
  drawOrders(g, layout);
  drawMarks(g, layout);
  drawMoments(g, layout);
}

function barLayout(width) {
  const { text, labels, track, margin } = BAR_CSS_PX;
  const left = margin;
  const right = width - margin;
  const x = (ms) => left + (right - left) * Math.min(Math.max(ms / view.span.lengthMs, 0), 1);
  return {
    left, right, x, textTop: margin, labelTop: margin + text, trackTop: margin + text + labels,
    trackBottom: margin + text + labels + track,
  };
}

function drawText(g, layout) {
  g.font = `${BAR_CSS_PX.text - 3}px "DejaVu Sans Mono", ui-monospace, monospace`;
  g.textBaseline = 'top';
  g.fillStyle = COLOURS.text;
  const now = view.now;
  const where = now ? `${now.order}:${now.row}` : '';
  const times = `${view.span.clock(now ? now.emulatedMs : 0)} / ${view.span.clock(view.span.lengthMs)}`;
  const rate = now ? rateText(now.rate) : '';
  g.textAlign = 'left';
  g.fillText(`${where}  ${times}`, layout.left, layout.textTop);
  g.textAlign = 'right';
  g.fillText(view.span.complete ? rate : `${rate}  (estimated)`, layout.right, layout.textTop);
}

function drawOrders(g, { x, right, trackTop, trackBottom }) {
  const { orders, finaleMs } = view.span;
  const playedX = view.now ? x(view.now.emulatedMs) : 0;
  const finaleX = finaleMs === null ? right : x(finaleMs);
  g.font = `${BAR_CSS_PX.labels - 2}px "DejaVu Sans Mono", ui-monospace, monospace`;
  g.textAlign = 'left';
  let labelEnd = -Infinity;
  orders.forEach((order, i) => {
    const x0 = x(order.startMs);
    const x1 = i + 1 < orders.length ? x(orders[i + 1].startMs) : right;
    const shade = order.order % 2;
    const fill = (from, to, colour) => {
      if (to > from) {
        g.fillStyle = colour;
        g.fillRect(from, trackTop, to - from, trackBottom - trackTop);
      }
    };
    const finaleFrom = Math.max(x0, Math.min(finaleX, x1));
    fill(x0, Math.min(playedX, finaleFrom), COLOURS.played[shade]);
    fill(Math.max(x0, playedX), finaleFrom, COLOURS.segment[shade]);
    fill(finaleFrom, Math.min(Math.max(playedX, finaleFrom), x1), COLOURS.finalePlayed);
    fill(Math.max(finaleFrom, playedX), x1, COLOURS.finale);
    const label = String(order.order);
    const labelWidth = g.measureText(label).width;
    if (x1 - x0 >= labelWidth + 2 * MIN_LABEL_GAP_PX && x0 >= labelEnd) {
      g.fillStyle = COLOURS.order;
      g.fillText(label, x0 + MIN_LABEL_GAP_PX, trackTop + 1);
      labelEnd = x0 + labelWidth + MIN_LABEL_GAP_PX;
    }
  });
  g.fillStyle = COLOURS.cache;
  if (view.cachedToMs > 0) {
    g.fillRect(x(0), trackBottom - 2, x(view.cachedToMs) - x(0), 2);
  }
}

function drawMarks(g, { x, right, trackTop, trackBottom, labelTop }) {
  g.font = `${BAR_CSS_PX.labels - 2}px system-ui, sans-serif`;
  g.textBaseline = 'top';
  let labelEnd = -Infinity;
  for (const mark of view.span.marks) {
    const markX = x(mark.ms);
    g.fillStyle = COLOURS.mark;
    g.fillRect(markX - 1, labelTop + BAR_CSS_PX.labels - 3, 2, trackBottom - trackTop + 3);
    const width = g.measureText(mark.label).width;
    // Beside its mark, or ending at the bar's end where it would run past it.
    const labelX = Math.min(markX + MIN_LABEL_GAP_PX, right - width);
    if (labelX >= labelEnd) {
      g.textAlign = 'left';
      g.fillText(mark.label, labelX, labelTop);
      labelEnd = labelX + width + MIN_LABEL_GAP_PX;
    }
  }
}

function drawMoments(g, { x, trackTop, trackBottom }) {
  if (view.now) {
    g.fillStyle = COLOURS.knob;
    g.fillRect(x(view.now.emulatedMs) - 1.5, trackTop - 3, 3, trackBottom - trackTop + 6);
  }
  if (view.pointerMs !== null) {
    g.fillStyle = COLOURS.pointer;
    g.fillRect(x(view.pointerMs) - 1, trackTop - 3, 2, trackBottom - trackTop + 6);
  }
}
