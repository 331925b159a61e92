// SPDX-License-Identifier: MIT
// The sound's volume and mute, as the window has them (0..100, 9 and 0 by VOLUME_STEP, m): the
// level heard is the cube of the volume, as a loudness control's is. The mute button and the
// slider in the strip; both remembered for the next visit.

import { sound } from './sound.js';
import { status } from './status.js';

const FULL_VOLUME = 100;
const VOLUME_STEP = 5; // 9 and 0
const REMEMBERED_VOLUME = 'mazepart.volume'; // localStorage's keys
const REMEMBERED_MUTE = 'mazepart.muted';

const muteButton = document.getElementById('mute');
const slider = document.getElementById('volume');

const volume = { level: FULL_VOLUME, muted: false }; // as the user set them

function remembered(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null; // storage refused (a private window): the defaults
  }
}

function remember() {
  try {
    localStorage.setItem(REMEMBERED_VOLUME, String(volume.level));
    localStorage.setItem(REMEMBERED_MUTE, volume.muted ? '1' : '0');
  } catch {
    // not kept: the page plays on all the same
  }
}

function apply() {
  const level = volume.level / FULL_VOLUME;
  sound.setGain(volume.muted ? 0 : level * level * level);
  status.volume = { ...volume };
  muteButton.setAttribute('aria-pressed', String(volume.muted));
  muteButton.setAttribute('aria-label', volume.muted ? 'Unmute' : 'Mute');
  muteButton.classList.toggle('muted', volume.muted || volume.level === 0);
  slider.value = String(volume.level);
  slider.setAttribute('aria-valuetext', volume.muted ? `muted (${volume.level})` : `${volume.level}`);
}

export function toggleMute() {
  volume.muted = !volume.muted;
  apply();
  remember();
}

// By `by` (a step of 9 or 0, or the slider's): any change unmutes.
export function changeVolume(by) {
  setVolume(volume.level + by);
}

function setVolume(level) {
  volume.level = Math.min(Math.max(Math.round(level), 0), FULL_VOLUME);
  volume.muted = false;
  apply();
  remember();
}

export const VOLUME_COMMANDS = {
  mute: toggleMute,
  volumeDown: () => changeVolume(-VOLUME_STEP),
  volumeUp: () => changeVolume(VOLUME_STEP),
};

export function bindVolume() {
  const level = Number(remembered(REMEMBERED_VOLUME));
  if (remembered(REMEMBERED_VOLUME) !== null && Number.isInteger(level) &&
    level >= 0 && level <= FULL_VOLUME) {
    volume.level = level;
  }
  volume.muted = remembered(REMEMBERED_MUTE) === '1';
  muteButton.addEventListener('mousedown', (event) => event.preventDefault());
  muteButton.addEventListener('click', toggleMute);
  slider.addEventListener('input', () => setVolume(Number(slider.value)));
  // The slider takes its arrows itself, and leaves Space and the player's keys to the player.
  slider.addEventListener('keydown', (event) => {
    if (event.code.startsWith('Arrow')) event.stopPropagation();
  });
  slider.addEventListener('pointerup', () => slider.blur());
  apply();
}
