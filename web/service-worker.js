// Offline use: every file of the page is kept in the browser's cache at the first visit, and each
// request is answered by the server when it answers (so a new build is seen at once) and by the
// cache when it does not.
"use strict";
const CACHE = "dosdesk-1";
const FILES = ["./", "index.html", "style.css", "page.js", "embed.js", "drive.js", "png.js", "pako.min.js",
  "inspector.js", "dosdesk.js", "dosdesk.wasm", "dosdesk-jspi.js", "dosdesk-jspi.wasm", "runs.js", "checkpoints.js"];

// A browser without WebAssembly's stack switching never loads the jspi build (web/embed.js).
const STACK_SWITCHING = typeof WebAssembly === "object" && typeof WebAssembly.Suspending === "function" &&
  typeof WebAssembly.promising === "function";
const KEPT = FILES.filter((f) => STACK_SWITCHING || !f.startsWith("dosdesk-jspi."));

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(KEPT)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) cache.put(request, response.clone()).catch(() => {});
      return response;
    } catch (e) {
      // The page's own address with any query (?program=...) is the one page.
      const kept = await cache.match(request, { ignoreSearch: request.mode === "navigate" });
      if (kept) return kept;
      throw e;
    }
  })());
});
