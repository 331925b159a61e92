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

// An error that is no longer true: off the line and out of the list.
export function withdrawError(text) {
  status.errors = status.errors.filter((error) => error !== text);
  if (errorShown && messageLine.textContent === text) {
    errorShown = false;
    messageLine.hidden = true;
  }
}

// A new run, or a module dropped: the line may speak of something else again.
export function releaseErrorLine() {
  errorShown = false;
}
