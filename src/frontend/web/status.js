// What the page knows of the run (window.mazepartStatus, read-only, for the tests and the
// curious) and the one line of messages over the page.

const NOTICE_MS = 4000; // how long a passing notice stays
const messageLine = document.getElementById('message');

export const status = {
  state: 'loading', // loading, waiting (for a gesture), running, ended, failed
  readyMs: null, // page time when the worker was ready
  gestureMs: null, // page time of the gesture that started the first run
  startMs: null, // page time of the first run's start
  firstFrameMs: null, // page time the first picture was drawn
  framesDrawn: 0,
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
  sound: 'off', // off, starting, on, or why not
  // The stretch of sound playing: {epoch, playing, firstMs (its first frame's music time)}.
  soundStretch: null,
  underrunFrames: 0,
  // The picture on screen against the sound heard, at each display refresh of a run with sound.
  // histogram[i]: refreshes i to i + 1 ms apart (the last bin: that far or more).
  sync: null,
};
window.mazepartStatus = status;

let noticeTimer = null;
let errorShown = false; // an error line stays until the next run starts
export function showLine(text, { error = false, passing = false } = {}) {
  if (errorShown && !error) return;
  errorShown = error;
  clearTimeout(noticeTimer);
  messageLine.textContent = text;
  messageLine.classList.toggle('error', error);
  messageLine.hidden = false;
  if (passing) noticeTimer = setTimeout(() => { messageLine.hidden = true; }, NOTICE_MS);
}
export function showError(text) {
  status.errors.push(text);
  showLine(text, { error: true });
}

// A new run, or a module dropped: the line may speak of something else again.
export function releaseErrorLine() {
  errorShown = false;
}
