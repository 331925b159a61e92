// SPDX-License-Identifier: MIT
// The panels over the page: "about" (what this is, the keys, the source) and the messages the page
// has given, to be read again after their line has gone. Each is a modal dialog: Esc or its
// button closes it, and meanwhile the keys are its own.

import { status } from './status.js';

const about = document.getElementById('about');
const aboutKeys = document.getElementById('about-keys');
const log = document.getElementById('log');
const logLines = document.getElementById('log-lines');

// The keys as the overlay lists them (from the player's table), once the worker has said them.
export function setKeyLines(text) {
  aboutKeys.textContent = text;
}

export function openAbout() {
  if (!about.open) about.showModal();
}

export function openLog() {
  logLines.replaceChildren(...status.messages.map((message) => {
    const item = document.createElement('li');
    item.textContent = message.text;
    if (message.error) item.className = 'error';
    return item;
  }));
  if (status.messages.length === 0) {
    const item = document.createElement('li');
    item.textContent = 'No messages yet.';
    logLines.append(item);
  }
  if (!log.open) log.showModal();
}
