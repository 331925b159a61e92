// SPDX-License-Identifier: MIT
// The rate of play: [ and ] through the player's rates (the worker's 'ready' says which),
// Backspace back to 1; rate= in the address wins over the one remembered from the last visit.

import { status } from './status.js';

const REMEMBERED_RATE = 'mazepart.rate'; // localStorage's key
const NORMAL_RATE = 1;

const playback = {
  rates: [0.125, 0.25, 0.5, 1, 2, 4, 8], // replaced by the worker's list
  rate: NORMAL_RATE, // of the run going, or of the next
};

export function setRates(rates) {
  playback.rates = rates;
}

// The rate a run starts at: the address's, else the last one chosen.
export function startingRate(asked) {
  if (asked !== null) return asked;
  let kept = null;
  try {
    kept = Number(localStorage.getItem(REMEMBERED_RATE));
  } catch {
    kept = null;
  }
  return playback.rates.includes(kept) ? kept : NORMAL_RATE;
}

// The rate as the bar and the line show it: 1/8x, 1/2x, 1x, 2x.
export function rateText(rate) {
  return rate < 1 ? `1/${Math.round(1 / rate)}x` : `${rate}x`;
}

export function noteRate(rate) {
  playback.rate = rate;
  status.rate = rate;
}

export function atFastestRate() {
  return playback.rate >= playback.rates[playback.rates.length - 1];
}

// The rate that `command` (slower, faster, normalRate; slowest for the rate button) asks for,
// remembered.
export function rateFor(command) {
  const { rates, rate } = playback;
  let next = NORMAL_RATE;
  if (command === 'faster') next = rates.find((r) => r > rate) ?? rates[rates.length - 1];
  if (command === 'slower') next = [...rates].reverse().find((r) => r < rate) ?? rates[0];
  if (command === 'slowest') next = rates[0];
  playback.rate = next;
  try {
    localStorage.setItem(REMEMBERED_RATE, String(next));
  } catch {
    // not kept
  }
  return next;
}

export const RATE_COMMANDS = new Set(['slower', 'faster', 'normalRate', 'slowest']);
