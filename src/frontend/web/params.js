// SPDX-License-Identifier: MIT
// The page's address: the run it asks for, read strictly, as the command line reads its options
// (a value out of its range, a parameter given twice, one the page does not know, two that
// contradict each other and a moment the part never reaches are each refused with one line), and
// positions as the player spells them.

import { SCALERS } from './scaler.js';

const MAX_SEED = 8639999; // hundredths of a second in a day, less one
const MAX_ORDER = 65535;
const LAST_ROW = 63;
const DEFAULT_START_ORDER = 22;
const MIN_RATE = 1 / 8; // as the emulated clock runs
const MAX_RATE = 8;
const MAX_FRAME = 2 ** 31 - 1; // a refresh the worker can be told of

export class BadParameter extends Error {}

export function positionText(position) {
  return `${position.order}:${position.row}`;
}

// Positions compare as the tracker plays them: order first, then row.
export function before(a, b) {
  return a.order !== b.order ? a.order < b.order : a.row < b.row;
}

function whole(max) {
  return (name, text) => {
    if (!/^[0-9]+$/.test(text) || Number(text) > max) {
      throw new BadParameter(`${name}=${text} is not a whole number from 0 to ${max}`);
    }
    return Number(text);
  };
}

function position(name, text) {
  const match = /^([0-9]+):([0-9]+)$/.exec(text);
  if (!match) throw new BadParameter(`${name}=${text} is not ORDER:ROW (for example 25:0)`);
  const [order, row] = [Number(match[1]), Number(match[2])];
  if (order > MAX_ORDER) {
    throw new BadParameter(`${name}=${text}: the order is not a whole number from 0 to ${MAX_ORDER}`);
  }
  if (row > LAST_ROW) {
    throw new BadParameter(`${name}=${text}: the row is not a whole number from 0 to ${LAST_ROW}`);
  }
  return { order, row };
}

// A decimal or a fraction (0.5 or 1/2), as the command line's --rate reads it.
function rate(name, text) {
  const match = /^([0-9]+(?:\.[0-9]+)?)(?:\/([0-9]+(?:\.[0-9]+)?))?$/.exec(text);
  if (!match) throw new BadParameter(`${name}=${text} is not a rate (for example 0.5, 1/2 or 4)`);
  const value = Number(match[1]) / (match[2] === undefined ? 1 : Number(match[2]));
  if (!(value >= MIN_RATE && value <= MAX_RATE)) {
    throw new BadParameter(`${name}=${text} is outside 1/8 to 8`);
  }
  return value;
}

function frame(name, text) {
  if (!/^[0-9]+$/.test(text) || Number(text) < 1 || Number(text) > MAX_FRAME) {
    throw new BadParameter(`${name}=${text} is not a displayed frame (1 is the first)`);
  }
  return Number(text);
}

// One of `words`, each standing for the value beside it.
function oneOf(words) {
  const names = Object.keys(words);
  return (name, text) => {
    if (!(text in words)) {
      const choices = names.length === 2 ? `neither ${names[0]} nor ${names[1]}`
        : `not one of ${names.join(', ')}`;
      throw new BadParameter(`${name}=${text} is ${choices}`);
    }
    return words[text];
  };
}

// Every parameter: its reading and the field of the run it sets.
const PARAMETERS = {
  seed: { field: 'seed', read: whole(MAX_SEED) },
  start: { field: 'startOrder', read: whole(MAX_ORDER) },
  at: { field: 'at', read: position },
  pause: { field: 'pause', read: position },
  frame: { field: 'frame', read: frame },
  rate: { field: 'rate', read: rate },
  scaler: { field: 'scaler', read: oneOf(Object.fromEntries(SCALERS.map((name) => [name, name]))) },
  screenshot: { field: 'screenshotScaled', read: oneOf({ plain: false, scaled: true }) },
  sound: { field: 'sound', read: oneOf({ 0: false, 1: true }) },
  clock: { field: 'clock', read: oneOf({ real: 'real', virtual: 'virtual' }) },
  hashes: { field: 'frameHashes', read: oneOf({ 0: false, 1: true }) },
};

// The run the URL asks for; throws BadParameter with a one-line reason.
export function parseParameters(search) {
  const run = {
    seed: null, startOrder: DEFAULT_START_ORDER, clock: 'real', sound: true, at: null,
    pause: null, frame: null, rate: null, frameHashes: false, scaler: null,
    screenshotScaled: false,
    given: new Map(), // each parameter the address gave, with its text
  };
  const values = run.given;
  for (const [name, value] of new URLSearchParams(search)) {
    const parameter = PARAMETERS[name];
    if (!parameter) {
      throw new BadParameter(
        `${name}= is not a parameter of this page (${Object.keys(PARAMETERS).join(', ')})`);
    }
    if (values.has(name)) {
      throw new BadParameter(`${name}= is given twice (${name}=${values.get(name)}, ${name}=${value})`);
    }
    values.set(name, value);
    run[parameter.field] = parameter.read(name, value);
  }
  refuseContradictions(run);
  if (run.clock === 'virtual') run.sound = false;
  return run;
}

function refuseContradictions(run) {
  const values = run.given;
  const start = { order: run.startOrder, row: 0 };
  const opening = [
    ['at', run.at, `start=${run.startOrder}, where the music begins`, start],
    ['pause', run.pause, `start=${run.startOrder}, where the music begins`, start],
    ['pause', run.pause, `at=${values.get('at')}, where the page opens the part`, run.at],
  ];
  for (const [name, moment, what, earliest] of opening) {
    if (moment && earliest && before(moment, earliest)) {
      throw new BadParameter(`${name}=${values.get(name)} is before ${what}`);
    }
  }
  for (const other of ['at', 'pause']) {
    if (run.frame !== null && values.has(other)) {
      throw new BadParameter(
        `frame=${values.get('frame')} and ${other}=${values.get(other)} do not go together: ` +
        'frame= opens the part paused at that frame');
    }
  }
  if (run.clock === 'virtual' && run.rate !== null) {
    throw new BadParameter(`rate=${values.get('rate')} and clock=virtual do not go together: ` +
      'the virtual clock runs as fast as it can');
  }
  if (run.clock === 'virtual' && run.sound === true && values.has('sound')) {
    throw new BadParameter('sound=1 and clock=virtual do not go together: the virtual clock is silent');
  }
}

// The moments of the address the part never reaches: it ends in its end order at the latest (or
// at the first update of the next, after a module too fast for the last row), or in the start
// order when the music starts past it.
export function refuseUnreachable(run, partEndOrder) {
  const values = run.given;
  const lastOrder = Math.max(run.startOrder, partEndOrder);
  for (const name of ['at', 'pause']) {
    if (run[name] && run[name].order > lastOrder + 1) {
      throw new BadParameter(
        `${name}=${values.get(name)} is never reached: the part ends in order ${lastOrder}`);
    }
  }
}
