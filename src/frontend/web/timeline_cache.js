// SPDX-License-Identifier: MIT
// The cache of the run's frames, for scrubbing and the step back: a second worker (mazepart.js
// again, a machine of its own: web_cache.cpp) runs the part shown from power-on on the virtual
// clock, with its seed and its key presses, once the first picture is up, and keeps every
// displayed frame within CACHE_BUDGET_BYTES. Its run also gives the bar the run's own timeline.
// It answers only while its frames are the run shown's: after a key press it runs again (the
// frames before the press stay), and meanwhile the bar seeks the ordinary way.

const CACHE_BUDGET_BYTES = 48 << 20;

const cache = {
  worker: null, // the cache's worker, once started
  ready: false, // its WebAssembly is compiled
  run: null, // {seed, startOrder, keys}: the run it should hold
  built: null, // the run it holds (complete or as far as the budget went), or null
  building: false, // a run is going: it answers nothing until it ends
  pending: null, // the run going
  timeline: null, // the timeline of the run built, when it followed it to the end
  figures: { frames: 0, bytes: 0, reachMs: 0, buildMs: null, complete: false, startedMs: null },
  request: 0, // the number of the latest frame asked for
  asked: null, // {ms, frame} of the frame asked for and not come yet
  next: null, // and of the one to ask for once it has
  listeners: { timeline: null, frame: null, figures: null },
};

function sameRun(a, b) {
  return a && b && a.seed === b.seed && a.startOrder === b.startOrder &&
    a.keys.length === b.keys.length && a.keys.every((value, i) => value === b.keys[i]);
}

// `listeners`: timeline(timeline) when the cache's run has followed the whole run,
// frame(frame, into) with each frame asked for (frame.frame 0: not held), figures(figures) as the
// build goes.
export function bindCache(listeners) {
  cache.listeners = listeners;
}

// The run shown (its seed, its start order and the presses so far), whose frames the cache
// should hold; null for a run the cache cannot follow (a user's module).
export function followRun(seed, startOrder, keys = []) {
  cache.run = seed === null ? null : { seed, startOrder, keys };
  if (!cache.run) return;
  if (!cache.worker) startWorker();
  if (sameRun(cache.run, cache.built) && cache.timeline) cache.listeners.timeline(cache.timeline);
  build();
}

export function followKeys(keys) {
  if (!cache.run) return;
  cache.run = { ...cache.run, keys };
  build();
}

function startWorker() {
  try {
    cache.worker = new Worker('mazepart.js');
  } catch {
    return; // no second worker: the bar seeks the ordinary way
  }
  cache.worker.onmessage = (event) => onMessage(event.data);
}

function build() {
  if (!cache.ready || cache.building || !cache.run || sameRun(cache.run, cache.built)) return;
  cache.building = true;
  cache.figures.startedMs = performance.now();
  const run = cache.run;
  cache.worker.postMessage({
    type: 'cacheRun', seed: run.seed, startOrder: run.startOrder, keys: run.keys,
    budgetBytes: CACHE_BUDGET_BYTES,
  });
  cache.pending = run;
  if (cache.listeners.figures) cache.listeners.figures(cache.figures, false);
}

function onMessage(message) {
  switch (message.type) {
    case 'ready':
      cache.ready = true;
      build();
      break;
    case 'cacheProgress':
      Object.assign(cache.figures, {
        frames: message.frames, bytes: message.bytes, reachMs: message.reachMs,
        complete: message.timeline.complete,
      });
      if (message.done) {
        cache.building = false;
        cache.built = cache.pending;
        cache.figures.buildMs = performance.now() - cache.figures.startedMs;
        cache.figures.workerBuildMs = message.buildMs;
        cache.timeline = message.timeline.complete ? message.timeline : null;
        if (cache.timeline && cache.listeners.timeline) cache.listeners.timeline(cache.timeline);
        build(); // the presses may have changed meanwhile
      }
      if (cache.listeners.figures) cache.listeners.figures(cache.figures, holds());
      break;
    case 'cachedFrame': {
      const { into } = cache.asked || {};
      cache.asked = null;
      if (message.request === cache.request && cache.listeners.frame) {
        cache.listeners.frame(message, into);
      }
      if (cache.next) ask(cache.next);
      break;
    }
  }
}

// The cache holds the run shown, as far as figures.reachMs.
export function holds() {
  return !cache.building && sameRun(cache.run, cache.built);
}

// Asks for the frame at emulated `ms` (or the displayed frame `frame`) to be shown `into` the
// picture or the bar's preview; false when the cache cannot answer. One request at a time: the
// newest waits for the one going.
export function askFrame({ ms = 0, frame = 0, into = 'picture' }) {
  if (!holds() || (frame === 0 && ms > cache.figures.reachMs && !cache.figures.complete)) {
    return false;
  }
  const wanted = { ms, frame, into };
  if (cache.asked) {
    cache.next = wanted;
  } else {
    ask(wanted);
  }
  return true;
}

function ask(wanted) {
  cache.next = null;
  cache.asked = wanted;
  cache.request += 1;
  cache.worker.postMessage({
    type: 'cacheFrame', ms: wanted.ms, frame: wanted.frame, request: cache.request,
  });
}
