// SPDX-License-Identifier: MIT
// The share button: a link that opens the page paused at the frame shown (its seed, frame and
// rate), copied to the clipboard. A module dropped on the page cannot travel with it.

import { showLine } from './status.js';

// The address of the moment: this page's own, with only the parameters that make the run.
export function momentLink(moment) {
  const parameters = new URLSearchParams();
  parameters.set('seed', String(moment.seed));
  if (moment.startOrder !== null) parameters.set('start', String(moment.startOrder));
  parameters.set('frame', String(moment.frame));
  if (moment.rate !== 1) parameters.set('rate', String(moment.rate));
  const url = new URL(location.pathname, location.origin);
  url.search = parameters.toString();
  return url.href;
}

// `moment`: {seed, startOrder (null: the default), frame, rate, moduleName ('' for the part's own
// music)}.
export function shareMoment(moment) {
  const link = momentLink(moment);
  const caveat = moment.moduleName
    ? ` ${moment.moduleName} cannot travel with the link: it opens with the part's own music.`
    : '';
  const copied = navigator.clipboard && window.isSecureContext
    ? navigator.clipboard.writeText(link) : Promise.reject(new Error('no clipboard'));
  copied.then(() => {
    showLine(`Copied a link to this frame.${caveat}`, { passing: true });
  }, () => {
    showLine(`The link to this frame: ${link}${caveat}`);
  });
  return link;
}
