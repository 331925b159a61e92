// SPDX-License-Identifier: MIT
// The keyboard: the player's keys, and every other key as the bytes a PC/AT keyboard sends.

export const ESC_MAKE = 0x01;
export const BREAK_BIT = 0x80;
const EXTENDED_PREFIX = 0xe0;

// The player's keys: the table both frontends bind (player/keys.h, from the worker's 'ready'),
// those of the page pressed without a modifier, by KeyboardEvent.code: {command, repeats}. Esc
// is the part's own key and goes to it as every other key does; full screen is fullscreenKey's.
// Only fresh presses act, so that holding a key queues no flood of seeks; a key that `repeats`
// acts again while held (input.js: a step at every display refresh).
const PART_COMMANDS = new Set(['escape', 'fullscreen']);
let playerKeys = new Map();

export function setPlayerKeys(table) {
  playerKeys = new Map(table
    .filter((key) => key.page && key.modifier === '' && !PART_COMMANDS.has(key.command))
    .map((key) => [key.code, { command: key.command, repeats: key.repeats }]));
}

// KeyboardEvent.code by set-1 make code, as the PC/AT keyboard sends them (the 101-key layout;
// Pause and Print Screen send longer sequences and are left out).
const SET_ONE_CODES = [
  null, 'Escape', 'Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7',
  'Digit8', 'Digit9', 'Digit0', 'Minus', 'Equal', 'Backspace', 'Tab', 'KeyQ', 'KeyW', 'KeyE',
  'KeyR', 'KeyT', 'KeyY', 'KeyU', 'KeyI', 'KeyO', 'KeyP', 'BracketLeft', 'BracketRight',
  'Enter', 'ControlLeft', 'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG', 'KeyH', 'KeyJ', 'KeyK',
  'KeyL', 'Semicolon', 'Quote', 'Backquote', 'ShiftLeft', 'Backslash', 'KeyZ', 'KeyX', 'KeyC',
  'KeyV', 'KeyB', 'KeyN', 'KeyM', 'Comma', 'Period', 'Slash', 'ShiftRight', 'NumpadMultiply',
  'AltLeft', 'Space', 'CapsLock', 'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10',
  'NumLock', 'ScrollLock', 'Numpad7', 'Numpad8', 'Numpad9', 'NumpadSubtract', 'Numpad4',
  'Numpad5', 'Numpad6', 'NumpadAdd', 'Numpad1', 'Numpad2', 'Numpad3', 'Numpad0',
  'NumpadDecimal', null, null, 'IntlBackslash', 'F11', 'F12',
];
const EXTENDED_CODES = {
  NumpadEnter: 0x1c, ControlRight: 0x1d, NumpadDivide: 0x35, AltRight: 0x38, Home: 0x47,
  ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4b, ArrowRight: 0x4d, End: 0x4f, ArrowDown: 0x50,
  PageDown: 0x51, Insert: 0x52, Delete: 0x53,
};

// The bytes the keyboard sends for `code` going down or up; null for a key it does not have.
export function setOneBytes(code, pressed) {
  const breakBit = pressed ? 0 : BREAK_BIT;
  if (code in EXTENDED_CODES) return [EXTENDED_PREFIX, EXTENDED_CODES[code] | breakBit];
  const make = SET_ONE_CODES.indexOf(code);
  return make > 0 ? [make | breakBit] : null;
}

// The player's own key pressed ({command, repeats}), without the browser's modifiers.
export function playerKey(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  return playerKeys.get(event.code) || null;
}

// Keys the browser keeps: reload, find, the address bar, caret browsing, its menu and its
// developer tools, and every shortcut with Ctrl, Alt or the system key (Ctrl+R, Ctrl+W,
// Ctrl+Shift+I, Alt+F4...). They never reach the part. (F11 and Alt+Enter are the page's full
// screen; the modifier keys themselves go to the part, as a PC keyboard sends them.)
const BROWSER_FUNCTION_KEYS = new Set(['F1', 'F3', 'F5', 'F6', 'F7', 'F10', 'F12']);
const MODIFIER_CODES = new Set([
  'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'ShiftLeft', 'ShiftRight', 'MetaLeft',
  'MetaRight', 'OSLeft', 'OSRight',
]);
export function browserKey(event) {
  if (BROWSER_FUNCTION_KEYS.has(event.code)) return true;
  if (MODIFIER_CODES.has(event.code)) return false;
  return event.ctrlKey || event.metaKey || event.altKey;
}

// F11 and Alt+Enter: full screen, as in the window.
export function fullscreenKey(event) {
  return event.code === 'F11' || (event.code === 'Enter' && event.altKey && !event.ctrlKey);
}
