// Linked into dosdesk-jspi.js (--js-library): the runtime's sleep as a promise, which the page's
// WebAssembly.Suspending wrapper (web/embed.js) turns into a suspension of the program's stack.
mergeInto(LibraryManager.library, {
  emscripten_sleep: function (ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  },
});
