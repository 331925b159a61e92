// SPDX-License-Identifier: MIT
// The page among the system's media controls and full screen: the Media Session (media keys, the
// lock screen and the notification's play, pause and seek buttons, where the browser has them),
// the full-screen button's state, and the pointer hidden in full screen while the part plays, once
// it rests.

const POINTER_REST_MS = 2000; // a pointer at rest this long goes, in full screen while playing
const ARTWORK = [
  { src: 'icon-192.png', sizes: '192x192', type: 'image/png' },
  { src: 'icon-512.png', sizes: '512x512', type: 'image/png' },
];

const fullscreenButton = document.getElementById('fullscreen');

let playing = false; // the part plays (running and not paused)
let restTimer = null; // hides the pointer once it rests

function hidePointerLater() {
  document.body.classList.remove('pointer-idle');
  clearTimeout(restTimer);
  if (!document.fullscreenElement || !playing) return;
  restTimer = setTimeout(() => document.body.classList.add('pointer-idle'), POINTER_REST_MS);
}

// `control(command)` gives the player a command, as the keys do.
export function handleMedia(control) {
  addEventListener('pointermove', hidePointerLater);
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.setAttribute('aria-pressed', String(Boolean(document.fullscreenElement)));
    hidePointerLater();
  });
  if (!('mediaSession' in navigator)) return;
  navigator.mediaSession.metadata = new MediaMetadata({
    title: 'mazepart', artist: 'The maze part of a DOS demo', artwork: ARTWORK,
  });
  const actions = {
    play: () => control('resume'),
    pause: () => control('pause'),
    stop: () => control('pause'),
    nexttrack: () => control('nextOrder'),
    previoustrack: () => control('previousOrder'),
    seekforward: () => control('nextOrder'),
    seekbackward: () => control('previousOrder'),
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      navigator.mediaSession.setActionHandler(action, handler);
    } catch {
      // An action this browser does not know.
    }
  }
}

// The run's state as the system shows it: playing, paused, or no run.
export function mediaState(running, paused) {
  playing = running && !paused;
  hidePointerLater();
  if ('mediaSession' in navigator) {
    navigator.mediaSession.playbackState = running ? (paused ? 'paused' : 'playing') : 'none';
  }
}
