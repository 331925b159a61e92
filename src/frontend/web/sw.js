// SPDX-License-Identifier: MIT
// The page's service worker: it keeps the page's files, so that after a first visit the page
// opens and plays offline, and can be installed as an app. Each build names its cache by a hash of
// its files (made when the page is built), so the files of two builds are never mixed; and the
// page comes from the network whenever there is one, so an update is never hidden behind an old
// copy. The kept copy serves only when the network fails.
const VERSION = '@WEB_VERSION@';
const FILES = ['@WEB_FILES@'];
const CACHE_PREFIX = 'mazepart-';
const CACHE = CACHE_PREFIX + VERSION;
const PAGE = 'index.html'; // what every navigation opens, whatever its parameters

self.addEventListener('install', (event) => {
  // Revalidated, not taken from the browser's cache: the copy kept is this build's.
  const requests = FILES.map((file) => new Request(file, { cache: 'no-cache' }));
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(requests))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

function kept(request) {
  return caches.open(CACHE)
    .then((cache) => cache.match(request.mode === 'navigate' ? PAGE : request, { ignoreSearch: true }))
    .then((response) => response || Response.error());
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // Revalidated: an old copy in the browser's cache is never taken for the page either.
  event.respondWith(fetch(request, { cache: 'no-cache' }).catch(() => kept(request)));
});
