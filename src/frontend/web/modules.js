// SPDX-License-Identifier: MIT
// Module files the user gives the page, dropped on it or chosen with the note button. The
// worker's own loader looks at each first (the run going plays on meanwhile): one it refuses is
// said with its reason, in the command line's words, and changes nothing; one it takes plays
// instead of the built-in soundtrack.

const picker = document.getElementById('module-file');

let worker = null;
let maxModuleBytes = Infinity; // larger files are refused by their size, unread
let checks = 0; // the number of the latest check: answers to older ones are stale
let waiting = null; // {name, bytes} of the file being checked
let waitingFile = null; // a file given before the worker was ready
let handlers = null; // startOrder(), accepted(name, bytes), refused(line), canTake()

function check(file) {
  if (!handlers.canTake()) return;
  if (!worker || maxModuleBytes === Infinity) {
    waitingFile = file; // checked once the worker is ready
    return;
  }
  checks += 1;
  const number = checks;
  const send = (bytes) => {
    if (number !== checks) return;
    waiting = { name: file.name, bytes };
    worker.postMessage({
      type: 'checkModule', check: number, name: file.name, size: file.size,
      bytes: bytes ? bytes.slice(0) : null, startOrder: handlers.startOrder(),
    });
  };
  if (file.size > maxModuleBytes) {
    send(null);
  } else {
    file.arrayBuffer().then(send,
      (error) => handlers.refused(`Cannot read ${file.name}: ${error.message}`));
  }
}

// The worker's answer ('moduleChecked').
export function moduleChecked(message) {
  if (message.check !== checks || !waiting) return;
  const { name, bytes } = waiting;
  waiting = null;
  if (message.problem) {
    handlers.refused(`${name}: ${message.problem}`);
  } else {
    handlers.accepted(name, bytes);
  }
}

// The worker is ready: files larger than `limit` bytes are refused unread.
export function modulesReady(readyWorker, limit) {
  worker = readyWorker;
  maxModuleBytes = limit;
  if (waitingFile) {
    const file = waitingFile;
    waitingFile = null;
    check(file);
  }
}

export function openModulePicker() {
  picker.value = '';
  picker.click();
}

export function handleModules(pageHandlers) {
  handlers = pageHandlers;
  addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) check(file);
  });
  picker.addEventListener('change', () => {
    if (picker.files[0]) check(picker.files[0]);
  });
}
