// SPDX-License-Identifier: MIT
// When the sound is rendered, from the worklet's own count: every few render quanta the worklet
// reports how many frames it has rendered in all, and the moment a report arrives bounds the
// moment those frames were rendered (messages are only ever late). The earliest arrivals of the
// last second, each less its frames' duration, give the wall time at which the output renders
// frame 0; the output's latency then says when a frame is heard. Browsers' own output timestamps
// are not used: one engine's runs away from performance.now(), another's leaves the latency out,
// and polling them can hang a third.
//
// All times are in performance.timeOrigin + performance.now() terms (the same in the page and
// its worker), milliseconds.

const WINDOW_MS = 1000; // the reports that place the clock: the last second's
// No report for this long: the output stalled or was suspended, and renders from a new start.
const GAP_MS = 150;
// Before music starts the output must have rendered steadily this long: some engines stall as they
// open the output, then render a burst that is never heard. Steadily: the clock placed by the
// first half of that time and by the second agree to within SETTLE_DRIFT_MS. A burst or a clock
// that runs far too fast or slow moves it by more; arrivals held up by a busy page (a report
// comes every 21 ms) by less.
const SETTLE_MS = 250;
const SETTLE_DRIFT_MS = 25;

export class SoundClock {
  constructor(sampleRate) {
    this.sampleRate = sampleRate; // context frames a second
    this.reset();
  }

  // Forgets the reports: the output starts over (a new context, or a suspended one resumed).
  reset() {
    this.reports = []; // {frames, wallMs, offsetMs}, oldest first
    this.sinceMs = null; // the first report since the output last started
  }

  // A report of `frames` rendered in all, arrived at `wallMs`.
  note(frames, wallMs) {
    const last = this.reports[this.reports.length - 1];
    if (last && (wallMs - last.wallMs > GAP_MS || frames < last.frames)) this.reset();
    if (this.sinceMs === null) this.sinceMs = wallMs;
    this.reports.push({ frames, wallMs, offsetMs: wallMs - (frames * 1000) / this.sampleRate });
    while (wallMs - this.reports[0].wallMs > WINDOW_MS) this.reports.shift();
  }

  // The wall time at which the output renders context frame 0 (null before any report).
  zeroMs() {
    if (this.reports.length === 0) return null;
    return Math.min(...this.reports.map((report) => report.offsetMs));
  }

  // The output has rendered steadily for `spanMs` up to `nowMs`.
  settled(nowMs, spanMs = SETTLE_MS) {
    const last = this.reports[this.reports.length - 1];
    if (!last || nowMs - last.wallMs > GAP_MS || last.wallMs - this.sinceMs < spanMs) {
      return false;
    }
    const middleMs = last.wallMs - spanMs / 2;
    const placed = (from, to) => Math.min(...this.reports
      .filter((report) => report.wallMs >= from && report.wallMs < to)
      .map((report) => report.offsetMs));
    const drift = placed(middleMs, Infinity) - placed(last.wallMs - spanMs, middleMs);
    return Math.abs(drift) <= SETTLE_DRIFT_MS;
  }
}
