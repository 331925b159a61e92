// SPDX-License-Identifier: MIT
// The run's timeline as the bar reads it (the worker's 'timeline': web_timeline.h), in emulated
// milliseconds since power-on: an estimate from the music alone counts from the music's start,
// and moves by where the music began in the run (known from the first frame with music).

const ROWS_PER_ORDER = 64;
const MARK_NEAR_PX = 6; // the pointer names a stage this close to it, in ms per pixel of the bar

function clock(ms) {
  const seconds = Math.floor(Math.max(ms, 0) / 1000);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// `timeline` as posted; `musicStartMs` the emulated time of the music's start (0 until known).
export function timelineSpan(timeline, musicStartMs) {
  const shift = timeline.fromMusicStart ? musicStartMs : 0;
  const orders = timeline.orders.map(([order, startMs, firstFrame]) => (
    { order, startMs: startMs + shift, firstFrame }));
  const marks = timeline.marks.map((mark) => ({ ...mark, ms: mark.ms + shift }));
  const lengthMs = Math.max(timeline.lengthMs + shift, 1);
  const finale = marks.find((mark) => mark.label === 'Esc' || mark.label === 'loop end');
  return {
    orders, marks, lengthMs, complete: timeline.complete, lastFrame: timeline.lastFrame,
    finaleMs: finale ? finale.ms : null,
    clock,
    // What the bar says of the moment `ms`: its ORDER:ROW (the row reckoned along the order),
    // m:ss and the stage marked near it.
    placeAt(ms, msPerPixel = 0) {
      let index = -1;
      while (index + 1 < orders.length && orders[index + 1].startMs <= ms) index += 1;
      let text = 'power-on';
      if (index >= 0) {
        const start = orders[index].startMs;
        const end = index + 1 < orders.length ? orders[index + 1].startMs : lengthMs;
        const row = Math.min(Math.floor(((ms - start) / Math.max(end - start, 1)) * ROWS_PER_ORDER),
          ROWS_PER_ORDER - 1);
        text = `${orders[index].order}:${row}`;
      }
      const near = marks.find((mark) => Math.abs(mark.ms - ms) <= MARK_NEAR_PX * msPerPixel);
      return { text, clock: clock(ms), mark: near ? near.label : null };
    },
  };
}
