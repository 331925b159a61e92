// SPDX-License-Identifier: MIT
// What the page tells the user to do, in the words of the screen in hand: keys on a computer,
// taps and buttons on a touch screen.

import { positionText } from './params.js';

export const touchScreen = matchMedia('(pointer: coarse)').matches;

const WHY_A_GESTURE = 'browsers play sound only after a gesture';

export function startHint(moduleName) {
  const what = moduleName ? `${moduleName} is ready. ` : '';
  return touchScreen
    ? `${what}Tap to start (${WHY_A_GESTURE}).`
    : `${what}Space, Enter or a click starts it (${WHY_A_GESTURE}).`;
}

export function playingHint(what) {
  return touchScreen
    ? `Playing ${what}. The buttons pause, step, seek and end the maze; ⓘ tells more.`
    : `Playing ${what}. Space pauses, Tab shows the keys, Esc ends the maze, F11 goes full screen.`;
}

export function pausedHint(frame) {
  return touchScreen
    ? `Paused at ${positionText(frame)}. The play button plays on, the step buttons show the ` +
      'next frame and the one before.'
    : `Paused at ${positionText(frame)}. Space plays on, . and , step a frame on and back.`;
}

// After the end: play again from where the address opened the part (`at`), or from the start.
export function againHint(at) {
  const from = at ? ` from at=${positionText(at)}` : '';
  if (touchScreen) return `The part has ended. Tap to play it again${from}.`;
  return at
    ? `The part has ended. Space, Enter or a click plays it again${from}; Home plays it from ` +
      'the start.'
    : 'The part has ended. Space, Enter or a click plays it again.';
}

// Said with the first pause when the system asks for less motion.
export function reducedMotionHint() {
  return 'It waits for you, as your system asks for less motion: the part has sudden ' +
    'full-screen dark-outs and flashes.';
}
