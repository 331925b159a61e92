// The page's address: the run it asks for, read strictly, and positions as the player spells them.

import { SCALERS } from './scaler.js';

const MAX_SEED = 8639999; // hundredths of a second in a day, less one
const MAX_ORDER = 65535;
const LAST_ROW = 63;
const DEFAULT_START_ORDER = 22;

export class BadParameter extends Error {}

function parseWhole(name, text, max) {
  if (!/^[0-9]+$/.test(text) || Number(text) > max) {
    throw new BadParameter(`${name}=${text} is not a whole number from 0 to ${max}`);
  }
  return Number(text);
}

export function positionText(position) {
  return `${position.order}:${position.row}`;
}

function parsePosition(name, text) {
  const match = /^([0-9]+):([0-9]+)$/.exec(text);
  if (!match) throw new BadParameter(`${name}=${text} is not ORDER:ROW (for example 25:0)`);
  const order = parseWhole(name + ' order', match[1], MAX_ORDER);
  const row = parseWhole(name + ' row', match[2], LAST_ROW);
  return { order, row };
}

// The run the URL asks for; throws BadParameter with a one-line reason.
export function parseParameters(search) {
  const params = new URLSearchParams(search);
  const run = {
    seed: null, startOrder: DEFAULT_START_ORDER, clock: 'real', sound: true, at: null,
    pause: null, frameHashes: false, scaler: null, screenshotScaled: false,
  };
  for (const [name, value] of params) {
    switch (name) {
      case 'seed': run.seed = parseWhole('seed', value, MAX_SEED); break;
      case 'start': run.startOrder = parseWhole('start', value, MAX_ORDER); break;
      case 'clock':
        if (value !== 'real' && value !== 'virtual') {
          throw new BadParameter(`clock=${value} is neither real nor virtual`);
        }
        run.clock = value;
        break;
      case 'at': run.at = parsePosition('at', value); break;
      case 'pause': run.pause = parsePosition('pause', value); break;
      case 'hashes': run.frameHashes = value === '1'; break;
      case 'sound': run.sound = value !== '0'; break;
      case 'scaler':
        if (!SCALERS.includes(value)) {
          throw new BadParameter(`scaler=${value} is not one of ${SCALERS.join(', ')}`);
        }
        run.scaler = value;
        break;
      case 'screenshot':
        if (value !== 'plain' && value !== 'scaled') {
          throw new BadParameter(`screenshot=${value} is neither plain nor scaled`);
        }
        run.screenshotScaled = value === 'scaled';
        break;
      default:
        throw new BadParameter(
          `${name}= is not a parameter of this page (seed, start, at, pause, scaler, screenshot)`);
    }
  }
  if (run.clock === 'virtual') run.sound = false;
  return run;
}
