// SPDX-License-Identifier: MIT
// The keys: the player's own (keyboard.js's table), full screen, the start and the replay, and
// every other key for the part as the bytes a PC keyboard sends. The browser's own keys stay the
// browser's, and a panel that is open has the keys to itself.

import { browserKey, fullscreenKey, playerKey, setOneBytes } from './keyboard.js';

const START_KEYS = new Set(['Space', 'Enter', 'NumpadEnter']);
// Held, a step key steps once at once, then after the keyboard's usual delay at every display
// refresh, each step once the last one's frame has come.
const HOLD_DELAY_MS = 300;
const STEP_COMMANDS = new Set(['step', 'stepBack']);

let actions = null; // what the keys do (see handleKeys)
const pressed = new Set(); // codes whose make bytes went to the part: only those send a break
const held = { code: null, command: null, since: 0 }; // the step key held down

// A focused button or link takes its own Space and Enter.
function onAControl(target) {
  return target instanceof Element && target.closest('button, a, input') !== null &&
    target.id !== 'start';
}

function onKeyDown(event) {
  if (document.querySelector('dialog[open]')) return;
  if (fullscreenKey(event)) {
    event.preventDefault();
    if (!event.repeat) actions.toggleFullscreen();
    return;
  }
  if (browserKey(event)) return;
  const state = actions.state();
  if (state === 'waiting' || state === 'ended') {
    if (onAControl(event.target)) return;
    if (START_KEYS.has(event.code)) {
      event.preventDefault();
      if (!event.repeat) actions.begin();
    } else if (state === 'ended' && event.code === 'Home') {
      event.preventDefault();
      actions.fromStart();
    }
    return;
  }
  if (state !== 'running') return;
  const key = playerKey(event);
  if (key) {
    event.preventDefault();
    actions.pressedAt(event.timeStamp);
    if (event.repeat && (!key.repeats || STEP_COMMANDS.has(key.command))) return;
    actions.command(key.command);
    if (STEP_COMMANDS.has(key.command)) holdStep(event.code, key.command);
    return;
  }
  const bytes = setOneBytes(event.code, true);
  if (!bytes) return;
  event.preventDefault();
  // Held keys repeat their make code, as the keyboard's typematic repeat does.
  pressed.add(event.code);
  actions.sendKeyBytes(bytes);
  // Esc is the part's, and keeps its meaning while paused: the part hears it as play goes on.
  if (event.code === 'Escape') actions.control('resume');
}

function holdStep(code, command) {
  Object.assign(held, { code, command, since: performance.now() });
  requestAnimationFrame(stepWhileHeld);
}

function stepWhileHeld(refreshMs) {
  if (held.code === null || actions.state() !== 'running') return;
  if (refreshMs - held.since >= HOLD_DELAY_MS && actions.stepDone()) actions.command(held.command);
  requestAnimationFrame(stepWhileHeld);
}

function onKeyUp(event) {
  if (event.code === held.code) held.code = null;
  if (!pressed.delete(event.code)) return;
  const bytes = setOneBytes(event.code, false);
  if (bytes) actions.sendKeyBytes(bytes);
}

// `handlers`: state() the page's state, begin() the start (or the replay after the end),
// fromStart() the replay from the music's start, control(command) a command for the player's
// worker (Esc's resume), command(name) a player's key's command (the
// key table's name), pressedAt(ms) when a player's key went down (event time), stepDone()
// whether the last step's frame has come, toggleFullscreen(), sendKeyBytes(bytes) for the part.
export function handleKeys(handlers) {
  actions = handlers;
  addEventListener('keydown', onKeyDown);
  addEventListener('keyup', onKeyUp);
  // A key held while the page loses the focus would never send its break.
  addEventListener('blur', () => {
    held.code = null;
    for (const code of pressed) {
      const bytes = setOneBytes(code, false);
      if (bytes) actions.sendKeyBytes(bytes);
    }
    pressed.clear();
  });
}
