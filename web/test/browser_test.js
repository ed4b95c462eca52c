// The page in headless Chromium, checked against the native headless runner (scripts/web-test
// prepares both).  Environment: PAGE_URL, REFERENCE_DIR (the native PNGs), CHROMIUM, BUILD_WEB.
// Prints one line per check, then "N passed, N failed"; exits 1 on a failure.
"use strict";
const fs = require("fs");
const path = require("path");
const os = require("os");
const zlib = require("zlib");
const puppeteer = require("puppeteer-core");
const png = require(path.join(__dirname, "..", "png.js"));
const { redrawRatio } = require(path.join(__dirname, "redraw_ratio.js"));

const PAGE_URL = process.env.PAGE_URL;
const REFERENCE = process.env.REFERENCE_DIR;
const BUILD_WEB = process.env.BUILD_WEB;
const reference = (name) => png.decode(fs.readFileSync(path.join(REFERENCE, name)));

let passed = 0, failed = 0;
const errors = []; // console errors and page errors since the last check
function result(name, problem) {
  if (!problem && errors.length) problem = "JavaScript errors: " + errors.join(" | ");
  errors.length = 0;
  if (problem) {
    failed++;
    console.log(`FAIL ${name}: ${problem}`);
  } else {
    passed++;
    console.log(`ok   ${name}`);
  }
}
// ONLY=REGEX runs the checks whose names match (for work on a few; the others depend on nothing
// but their own pages where it is set).
async function check(name, body) {
  if (process.env.ONLY && !new RegExp(process.env.ONLY).test(name)) return;
  try {
    result(name, await body());
  } catch (e) {
    result(name, e && e.stack ? e.stack.split("\n").slice(0, 3).join(" ") : String(e));
  }
}
const info = (text) => console.log(`     ${text}`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A settled program yields once a round of its polling: the desktop's event loop polls 6 times a
// round, and a round is at most SETTLE_POLLS (host/settling.h) polls long.
const IDLE_POLLS_PER_FRAME = 12;
// The build of the module the page loads in this browser (set by the first check), and its files.
let PICKED = null;
const moduleFiles = (build) => (build === "jspi" ? "dosdesk-jspi" : "dosdesk");

// The canvas against a native picture, in RGB; "" when equal, else where and how they differ.
function difference(canvas, expected) {
  if (canvas.width !== expected.width || canvas.height !== expected.height)
    return `canvas ${canvas.width}x${canvas.height}, expected ${expected.width}x${expected.height}`;
  const want = png.toRgba(expected);
  let count = 0, first = null;
  for (let i = 0; i < want.length; i += 4) {
    if (want[i] !== canvas.rgba[i] || want[i + 1] !== canvas.rgba[i + 1] || want[i + 2] !== canvas.rgba[i + 2]) {
      if (!first) {
        const p = i / 4, hex = (a, j) => [0, 1, 2].map((k) => a[j + k].toString(16).padStart(2, "0")).join("");
        first = `(${p % canvas.width}, ${Math.floor(p / canvas.width)}) is ${hex(canvas.rgba, i)}, expected ${hex(want, i)}`;
      }
      count++;
    }
  }
  if (!count) return "";
  // The canvas is kept as a PNG beside the test's output, for a look at the difference.
  let kept = "";
  if (process.env.FAILURE_DIR) {
    fs.mkdirSync(process.env.FAILURE_DIR, { recursive: true });
    const rgb = new Uint8Array(canvas.width * canvas.height * 3);
    for (let i = 0, j = 0; i < canvas.rgba.length; i += 4, j += 3) rgb.set(canvas.rgba.subarray(i, i + 3), j);
    kept = path.join(process.env.FAILURE_DIR, `canvas-${++failures}.png`);
    fs.writeFileSync(kept, png.encode({ width: canvas.width, height: canvas.height, indexed: false, pixels: rgb }));
    kept = ` (the canvas: ${kept})`;
  }
  return `${count} pixels differ, first ${first}${kept}`;
}
let failures = 0;

// The canvas's size on a page as wide as the test's: a 200- or 400-line screen at 4:3, doubled
// when at most 400 pixels wide.
function shownSize(width, height) {
  let picture = [width, height];
  if (height === 200 || height === 400)
    picture = width * 3 >= height * 4 ? [width, Math.round((width * 3) / 4)] : [Math.round((height * 4) / 3), height];
  const scale = picture[0] <= 400 ? 2 : 1;
  return [picture[0] * scale, picture[1] * scale];
}

async function canvasPixels(page) {
  const { width, height, data } = await page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let text = "";
    for (let i = 0; i < d.length; i += 0x8000) text += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, data: btoa(text) };
  });
  return { width, height, rgba: Buffer.from(data, "base64") };
}

const state = (page) =>
  page.evaluate(() => {
    const d = window.dosdesk;
    return { ...d, lastSaved: undefined, queued: d.queued(),
      quietFor: performance.now() - Math.max(d.lastPresent, d.lastInput) };
  });

// Waits until the program runs (or ended), has taken all input, and nothing has been presented
// or taken for `quietMs`.
async function settled(page, { quietMs = 600, timeoutMs = 20000, ended = false } = {}) {
  const start = Date.now();
  for (;;) {
    const s = await state(page);
    if (s.phase === "failed") throw new Error("the page failed: " + (await errorText(page)));
    const quiet = s.presents > 0 && s.queued === 0 && s.quietFor > quietMs;
    if (ended ? s.phase === "ended" : s.phase === "running" && quiet) return s;
    if (Date.now() - start > timeoutMs) throw new Error(`no settled screen after ${timeoutMs} ms: ${JSON.stringify(s)}`);
    await sleep(100);
  }
}
const errorText = (page) => page.$eval("#error", (e) => (e.hidden ? "" : e.textContent));

// A point of the emulated screen in page coordinates, wherever the canvas is and however scaled.
async function at(page, x, y) {
  const box = await page.$eval("#screen", (c) => {
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, w: c.width, h: c.height };
  });
  return [box.left + ((x + 0.5) * box.width) / box.w, box.top + ((y + 0.5) * box.height) / box.h];
}

// For a program without a native picture to compare with: it runs (or ends with status 0) without
// an error, and its screen is not blank.
async function drawsSomething(page, name) {
  await page.waitForFunction(() => window.dosdesk.presents > 0 || window.dosdesk.phase !== "running",
    { timeout: 20000 });
  await sleep(1000);
  const s = await state(page);
  if (s.program !== name) return `the page runs ${s.program}`;
  if (s.phase === "failed" || (s.phase === "ended" && s.exitStatus !== 0))
    return `${s.phase}, exit status ${s.exitStatus}: ${await errorText(page)}`;
  const { rgba } = await canvasPixels(page);
  const colours = new Set();
  for (let i = 0; i < rgba.length && colours.size < 2; i += 4) colours.add(rgba.readUInt32BE(i));
  return colours.size > 1 ? "" : "the screen is one colour";
}

async function open(browser, query, beforeLoad) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1000 });
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(PAGE_URL + query, { waitUntil: "load" });
  return page;
}

// ---- the page as a product: focus, lost releases, missing files, ends, pixels, URLs, the drive,
// the embedding API, touch, serving and offline use ----

// An 8-bit RGB or RGBA PNG (as Chromium's screenshots are) as { width, height, rgba }.
function decodeScreenshot(bytes) {
  let at = 8, width = 0, height = 0, type = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), name = bytes.toString("latin1", at + 4, at + 8);
    if (name === "IHDR") (width = bytes.readUInt32BE(at + 8)), (height = bytes.readUInt32BE(at + 12)), (type = bytes[at + 17]);
    if (name === "IDAT") data.push(bytes.subarray(at + 8, at + 8 + length));
    at += 12 + length;
  }
  const bpp = type === 6 ? 4 : 3, stride = width * bpp, raw = zlib.inflateSync(Buffer.concat(data));
  const rgba = Buffer.alloc(width * height * 4), row = Buffer.alloc(stride), prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      row[i] = (raw[y * (stride + 1) + 1 + i] + [0, a, b, (a + b) >> 1, paeth][filter]) & 255;
    }
    for (let x = 0; x < width; x++) row.copy(rgba, (y * width + x) * 4, x * bpp, x * bpp + 3), (rgba[(y * width + x) * 4 + 3] = 255);
    row.copy(prev);
  }
  return { width, height, rgba };
}

// A page of its own browser context: no service worker, cache or drive of another check.
async function openFresh(browser, query, { viewport = { width: 1280, height: 1000 }, url = PAGE_URL, beforeLoad } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport(viewport);
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  page.dispose = () => context.close();
  page.contextId = context.id;
  if (beforeLoad) await beforeLoad(page);
  await page.goto(url + query, { waitUntil: "load" });
  return page;
}

const focusNote = (page) => page.$eval("#focus", (e) => e.textContent);

// The files a page offers for download land in `dir`.
async function downloadsTo(page, dir) {
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir, browserContextId: page.contextId });
}
async function downloaded(dir, name, timeoutMs = 5000) {
  const file = path.join(dir, name), start = Date.now();
  while (Date.now() - start < timeoutMs) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return fs.readFileSync(file);
    await sleep(100);
  }
  return null;
}

// Puts files on the page's drive as a drop on the screen does.
const drop = (page, files) => page.evaluate((files) => {
  const transfer = new DataTransfer();
  for (const [name, bytes] of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
  document.getElementById("screen-box").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
}, files);
const listed = (page) => page.$$eval("#files tr", (rows) => rows.map((r) => [...r.cells].slice(0, 2).map((c) => c.textContent).join(" ")));
async function waitFor(page, test, what, timeoutMs = 10000) {
  const start = Date.now();
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error("timed out waiting for " + what);
    await sleep(100);
  }
}

async function productChecks(browser) {
  await check("keys belong to the program only while the screen has focus, and the page says which has them", async () => {
    const p = await openFresh(browser, "?program=desktop");
    try {
      await settled(p);
      await p.focus("#stop");
      if (!/Keys go to the page/.test(await focusNote(p))) return `with Stop focused the page says "${await focusNote(p)}"`;
      await p.keyboard.press("Tab"); // to the next control, not to the desktop
      const focused = await p.evaluate(() => document.activeElement.id);
      if (focused !== "restart") return `Tab on Stop moved the focus to "${focused}"`;
      await p.focus("#screenshot");
      await p.keyboard.press("Space"); // the button's own key: a screenshot, nothing for the program
      await p.waitForFunction(() => window.dosdesk.saved === 1, { timeout: 5000 });
      await settled(p);
      const before = difference(await canvasPixels(p), reference("desktop-start.png"));
      if (before) return "the desktop took keys meant for the controls: " + before;
      await p.focus("#screen");
      if (!/Keys go to the program/.test(await focusNote(p))) return `with the screen focused the page says "${await focusNote(p)}"`;
      await p.keyboard.press("Tab");
      await settled(p);
      return difference(await canvasPixels(p), reference("desktop-tab.png"));
    } finally {
      await p.dispose();
    }
  });

  await check("a move that shows the button up releases a drag whose release was missed", async () => {
    const p = await openFresh(browser, "?program=desktop");
    try {
      await settled(p);
      await p.mouse.move(...(await at(p, 250, 59)));
      await sleep(100);
      await p.mouse.down();
      await sleep(100);
      await p.mouse.move(...(await at(p, 300, 150)), { steps: 5 });
      await settled(p, { quietMs: 300 });
      // The release never reaches the page (capture lost, the window left); the next moves come
      // with no button held.
      const session = await p.createCDPSession();
      const [x, y] = await at(p, 400, 300);
      await session.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y, button: "none", buttons: 0 });
      await settled(p);
      return difference(await canvasPixels(p), reference("desktop-missed-release.png"));
    } finally {
      await p.dispose();
    }
  });

  for (const [how, lose] of [
    ["the window's blur", (p) => p.evaluate(() => window.dispatchEvent(new Event("blur")))],
    ["lost pointer capture", (p) => p.evaluate(() => {
      const c = document.getElementById("screen");
      for (let id = 0; id < 16; id++) if (c.hasPointerCapture(id)) c.releasePointerCapture(id);
    })],
  ]) {
    await check(`${how} releases the button of a drag`, async () => {
      const p = await openFresh(browser, "?program=desktop");
      try {
        await settled(p);
        await p.mouse.move(...(await at(p, 250, 59)));
        await sleep(100);
        await p.mouse.down();
        await sleep(100);
        await p.mouse.move(...(await at(p, 300, 150)), { steps: 5 });
        await settled(p, { quietMs: 300 });
        await lose(p);
        // The browser tells of lost capture with the next event; a move that still shows the
        // button held (it was pressed before) does not press it again.
        await p.mouse.move(...(await at(p, 300, 150)));
        await settled(p);
        return difference(await canvasPixels(p), reference("desktop-released.png"));
      } finally {
        await p.dispose();
      }
    });
  }

  // The module's files of the build this browser loads, and of the other one where it is asked for.
  const [js, wasm] = [`${moduleFiles(PICKED)}.js`, `${moduleFiles(PICKED)}.wasm`];
  const other = PICKED === "jspi" ? "asyncify" : null;
  for (const [file, said, query] of [["pako.min.js", /pako\.min\.js/], ["png.js", /png\.js/],
    [js, new RegExp(js.replace(".", "\\.") + " could not")], [wasm, new RegExp(wasm.replace(".", "\\.") + ".*HTTP 404")],
    ["embed.js", /page\.js \(or embed\.js/],
    ...(other ? [["dosdesk.wasm", /dosdesk\.wasm.*HTTP 404/, `&build=${other}`]] : [])]) {
    await check(`${file} missing on the server${query ? ` (${query.slice(1)})` : ""}: one plain sentence says so, nothing hangs at "Loading…"`, async () => {
      const p = await openFresh(browser, "?program=desktop" + (query || ""), { beforeLoad: async (p) => {
        await p.setRequestInterception(true);
        p.on("request", (r) => (r.url().split("?")[0].endsWith("/" + file) ? r.respond({ status: 404, body: "" }) : r.continue()));
      } });
      try {
        const text = await waitFor(p, () => errorText(p), "the message", 10000);
        const status = await p.$eval("#status", (e) => e.textContent);
        errors.length = 0; // the 404 itself is logged by the browser
        if (!said.test(text)) return `the message is "${text}"`;
        if (/ASSERTIONS|undefined/.test(text)) return `the message is "${text}"`;
        if (/Loading|starting|running/.test(status)) return `the status still says "${status}"`;
        return "";
      } finally {
        await p.dispose();
      }
    });
  }

  await check("vga-only: the wait for a key and the message are on the page at once, the message kept at the end", async () => {
    const p = await openFresh(browser, "?program=desktop&profile=vga-only");
    try {
      await p.waitForFunction(() => window.dosdesk.presents > 0, { timeout: 10000 });
      await sleep(1500);
      const status = await p.$eval("#status", (e) => e.textContent);
      if (!/waiting for a key \(the screen says "VESA not supported"\)/.test(status)) return `the status says "${status}"`;
      await p.focus("#screen");
      await p.keyboard.press("a");
      const s = await settled(p, { ended: true });
      if (s.exitStatus !== 1) return `exit status ${s.exitStatus}`;
      return /VESA not supported/.test(await errorText(p)) ? "" : `after the end the message line says "${await errorText(p)}"`;
    } finally {
      await p.dispose();
    }
  });

  for (const profile of ["no-ems", "small-ems", "busy-ems"]) {
    await check(`${profile}: the end and its message ("Error:Out of expanded memory") shown together`, async () => {
      const p = await openFresh(browser, `?program=desktop&profile=${profile}`);
      try {
        const s = await settled(p, { ended: true });
        const text = await errorText(p), status = await p.$eval("#status", (e) => e.textContent);
        if (s.exitStatus !== 1) return `exit status ${s.exitStatus}`;
        if (!/ended with exit status 1/.test(status)) return `status "${status}"`;
        return /Error:Out of expanded memory/.test(text) ? "" : `the message line says "${text}"`;
      } finally {
        await p.dispose();
      }
    });
  }

  await check("Stop: the screen left and its PNG are the native runner's end screenshot", async () => {
    const p = await openFresh(browser, "?program=desktop");
    try {
      await settled(p);
      await p.click("#stop");
      const s = await settled(p, { ended: true });
      if (s.exitStatus !== 0) return `exit status ${s.exitStatus}`;
      await sleep(200);
      const diff = difference(await canvasPixels(p), reference("desktop-stopped.png"));
      if (diff) return "the canvas: " + diff;
      const shown = await p.evaluate(() => window.dosdesk.shown);
      if (shown[0] !== 640 || shown[1] !== 480) return `shown at ${shown}`;
      await p.click("#screenshot");
      await p.waitForFunction(() => window.dosdesk.saved === 1, { timeout: 5000 });
      const bytes = Buffer.from(await p.evaluate(() => Array.from(window.dosdesk.lastSaved.bytes)));
      return Buffer.compare(bytes, fs.readFileSync(path.join(REFERENCE, "desktop-stopped.png"))) === 0 ? ""
        : "the saved PNG differs from the native end screenshot";
    } finally {
      await p.dispose();
    }
  });

  await check("Stop ends a program that never polls at its next request, and the page stays alive meanwhile", async () => {
    const p = await openFresh(browser, "?program=endless");
    try {
      await p.waitForFunction(() => window.dosdesk.presents >= 3, { timeout: 10000 });
      const frames = await p.evaluate(() => new Promise((resolve) => {
        let n = 0;
        const start = performance.now();
        (function frame() {
          if (performance.now() - start > 1000) return resolve(n);
          n++;
          requestAnimationFrame(frame);
        })();
      }));
      if (frames < 5) return `the page got ${frames} animation frames in a second`;
      const started = Date.now();
      await p.click("#stop");
      const s = await settled(p, { ended: true, timeoutMs: 5000 });
      const ms = Date.now() - started;
      if (s.exitStatus !== 0) return `exit status ${s.exitStatus}`;
      info(`a program that never polls: ${frames} frames a second for the page, ended ${ms} ms after Stop`);
      return ms < 1500 ? "" : `ended ${ms} ms after Stop`;
    } finally {
      await p.dispose();
    }
  });

  // A failure while the program waits (here the page's side of the wait for a frame) ends the run
  // with it on the page instead of leaving it hanging at a wait that never ends, on either build.
  for (const build of ["jspi", "asyncify"]) {
    await check(`${build} build: a failure during a wait ends the run with its message on the page`, async () => {
      if (build === "jspi" && PICKED !== "jspi") {
        info("this browser has no stack switching: not checked");
        return "";
      }
      const p = await openFresh(browser, `?program=desktop&build=${build}`);
      try {
        await settled(p);
        await p.evaluate(() => {
          window.dosdesk.machine().module.dosdeskNextFrame = () => Promise.reject(new Error("the frame went wrong"));
        });
        await p.waitForFunction(() => window.dosdesk.phase === "failed", { timeout: 5000 });
        const text = await errorText(p);
        errors.length = 0;
        return /stopped with an error: the frame went wrong/.test(text) ? "" : `the message line says "${text}"`;
      } finally {
        await p.dispose();
      }
    });
  }

  // A browser without WebAssembly's stack switching (Chrome before 137, Firefox, Safari) gets the
  // asyncify build: the desktop as natively, and a program that never polls still ends at Stop.
  const withoutStackSwitching = { beforeLoad: (p) => p.evaluateOnNewDocument(() => {
    delete WebAssembly.Suspending;
    delete WebAssembly.promising;
  }) };
  await check("without stack switching the page runs the asyncify build: the desktop's screens, Stop of a program that never polls", async () => {
    let p = await openFresh(browser, "?program=desktop", withoutStackSwitching);
    try {
      await settled(p);
      const build = await p.evaluate(() => window.dosdesk.build);
      if (build !== "asyncify") return `the ${build} build runs`;
      let diff = difference(await canvasPixels(p), reference("desktop-start.png"));
      if (diff) return "the first screen: " + diff;
      await p.evaluate(() => window.dosdesk.machine().key("TAB"));
      await settled(p);
      diff = difference(await canvasPixels(p), reference("desktop-tab.png"));
      if (diff) return "after TAB: " + diff;
    } finally {
      await p.dispose();
    }
    p = await openFresh(browser, "?program=endless", withoutStackSwitching);
    try {
      await p.waitForFunction(() => window.dosdesk.presents >= 3, { timeout: 10000 });
      const build = await p.evaluate(() => window.dosdesk.build);
      if (build !== "asyncify") return `endless: the ${build} build runs`;
      const started = Date.now();
      await p.click("#stop");
      const s = await settled(p, { ended: true, timeoutMs: 5000 });
      const ms = Date.now() - started;
      if (s.exitStatus !== 0) return `endless: exit status ${s.exitStatus}`;
      return ms < 1500 ? "" : `endless ended ${ms} ms after Stop`;
    } finally {
      await p.dispose();
    }
  });

  // The canvas placed at a fractional position (as a 1280-px window with other margins puts it),
  // and at several devicePixelRatios: the pointer aimed at the device pixel where screen pixel
  // (300, 300) is drawn reads (300, 300), and every screen pixel is drawn equally wide.
  for (const [ratio, shift] of [[1, "8.19px 8.5px"], [1.5, "8px"], [2, "8.3px"], [1.25, "8.4px 7.7px"]]) {
    await check(`the pointer on the drawn pixel at devicePixelRatio ${ratio}, the canvas at a fractional position`, async () => {
      const p = await openFresh(browser, "?program=desktop", { viewport: { width: 1280, height: 1000, deviceScaleFactor: ratio },
        beforeLoad: (p) => p.evaluateOnNewDocument((shift) => document.addEventListener("DOMContentLoaded", () => {
          document.getElementById("screen-box").style.padding = shift;
        }), shift) });
      try {
        await settled(p);
        const start = await canvasPixels(p);
        const shot = decodeScreenshot(Buffer.from(await p.screenshot({ type: "png", encoding: "binary" })));
        // Where the screen's first row and column are drawn: the device pixels of the desktop's
        // background colour nearest the page's top left.
        const bg = start.rgba.readUInt32BE(0) >>> 8, colour = (x, y) => shot.rgba.readUInt32BE((y * shot.width + x) * 4) >>> 8;
        let left = -1, top = -1, right = -1;
        for (let y = 0; y < shot.height && top < 0; y++)
          for (let x = 0; x < shot.width; x++)
            if (colour(x, y) === bg) {
              (top = y), (left = x);
              break;
            }
        if (top < 0) return "the screen is not in the page's screenshot";
        for (let x = left; x < shot.width && colour(x, top) === bg; x++) right = x;
        const drawn = right - left + 1, scale = drawn / 640;
        if (!Number.isInteger(scale)) return `the screen is drawn ${drawn} device pixels wide, not a whole number a pixel`;
        // Aimed at the first device pixel of the pair (300, 300) is drawn on, near its top left
        // corner, where a mapping off by a fraction of a pixel reads the pixel before.
        const x = (left + 300 * scale + 0.05) / ratio, y = (top + 300 * scale + 0.05) / ratio;
        await p.mouse.move(x, y);
        await settled(p);
        return difference(await canvasPixels(p), reference("desktop-300.png"));
      } finally {
        await p.dispose();
      }
    });
  }

  for (const [query, expected, program] of [
    ["?program=" + "x".repeat(5000), /no program named "x{40}…"; the programs are .*desktop/, null],
    ["?program=bench&profile=vga-only", /benchmark runs on the svga machine only/, "bench"],
    ["?program=desktop&profile=" + "<b>".repeat(2000), /no machine profile named .*; the profiles are .*svga/, "desktop"],
  ]) {
    await check(`${query.slice(0, 40)}… is refused with one short message naming the accepted values`, async () => {
      const p = await openFresh(browser, query);
      try {
        const s = await settled(p, { ended: true });
        const text = await errorText(p);
        const wide = await p.evaluate(() => document.documentElement.scrollWidth);
        if (s.exitStatus !== 2) return `exit status ${s.exitStatus}`;
        if (!expected.test(text) || text.length > 400) return `message "${text.slice(0, 300)}"`;
        if (wide > 1280) return `the page is ${wide} px wide`;
        if (program) {
          const chosen = await p.$eval("#program", (m) => m.value);
          if (chosen !== program) return `the menu shows "${chosen}"`;
        }
        return "";
      } finally {
        await p.dispose();
      }
    });
  }

  await check("the drive: a file a program writes is downloaded byte for byte, kept across a reload, and emptied", async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "dosdesk-downloads-"));
    const p = await openFresh(browser, "?program=screen_file");
    try {
      await downloadsTo(p, dir);
      const native = fs.readFileSync(path.join(REFERENCE, "drive", "PICTURE.RAW"));
      await waitFor(p, async () => (await listed(p)).includes(`PICTURE.RAW ${native.length} bytes`), "PICTURE.RAW listed");
      await p.click('button[aria-label="Download PICTURE.RAW"]');
      const got = await downloaded(dir, "PICTURE.RAW");
      if (!got) return "nothing was downloaded";
      if (Buffer.compare(got, native) !== 0) return `the download (${got.length} bytes) differs from what the native program writes`;
      await p.reload({ waitUntil: "load" });
      await waitFor(p, async () => (await listed(p)).length > 0, "the list");
      const kept = await listed(p);
      if (!kept.includes(`PICTURE.RAW ${native.length} bytes`)) return `after a reload the drive lists ${JSON.stringify(kept)}`;
      // The program, run again by the reload, writes its file again: emptied before that, the
      // drive would get it back when the program settles.
      await settled(p);
      await p.click("#reset-drive");
      await waitFor(p, async () => (await listed(p)).join() === "(no files)", "an empty list");
      await p.goto(PAGE_URL + "?program=desktop", { waitUntil: "load" }); // a program that writes nothing
      await settled(p);
      const after = await listed(p);
      return after.join() === "(no files)" ? "" : `after emptying and a new visit the drive lists ${JSON.stringify(after)}`;
    } finally {
      await p.dispose();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  await check("the drive: dropped files reach the program's drive; bad names and large files are refused with a message", async () => {
    const p = await openFresh(browser, "?program=desktop");
    try {
      await settled(p);
      const bytes = [...Array(1000).keys()].map((i) => (i * 7) & 255);
      await drop(p, [["notes.txt", bytes], ["much-too-long.text", [1, 2]], ["BAD*.TXT", [1]], ["nul.txt", [1]]]);
      await waitFor(p, async () => (await listed(p)).some((r) => r.startsWith("NOTES.TXT")), "NOTES.TXT listed");
      const text = await errorText(p);
      if (!/"MUCH-TOO-LONG.TEXT" is not a DOS file name/.test(text) || !/"BAD\*.TXT" is not a DOS file name/.test(text))
        return `the message line says "${text}"`;
      if (!/"NUL.TXT" is the name of a DOS device/.test(text)) return `the message line says "${text}"`;
      const inDrive = await p.evaluate(() => Array.from(window.dosdesk.machine().module.FS.readFile("/drive/NOTES.TXT")));
      if (Buffer.compare(Buffer.from(inDrive), Buffer.from(bytes)) !== 0) return "the program's drive holds other bytes";
      await p.evaluate(() => {
        const big = new DataTransfer();
        big.items.add(new File([new Uint8Array((8 << 20) + 1)], "BIG.DAT"));
        document.getElementById("screen-box").dispatchEvent(new DragEvent("drop", { dataTransfer: big, bubbles: true, cancelable: true }));
      });
      await waitFor(p, async () => /BIG\.DAT is \d+ bytes; a file on the drive may have at most/.test(await errorText(p)), "the refusal");
      // A new run of a program finds the file in its drive.
      await p.reload({ waitUntil: "load" });
      await settled(p);
      const again = await p.evaluate(() => Array.from(window.dosdesk.machine().module.FS.readFile("/drive/NOTES.TXT")));
      if (Buffer.compare(Buffer.from(again), Buffer.from(bytes)) !== 0) return "after a reload the program's drive lacks the file";
      return (await listed(p)).some((r) => r.startsWith("BIG.DAT")) ? "the large file was taken" : "";
    } finally {
      await p.dispose();
    }
  });

  await check("the embedding example: its script in, a PNG out identical to the native runner's", async () => {
    const p = await openFresh(browser, "", { url: PAGE_URL.replace(/index\.html$/, "example.html") });
    try {
      await p.waitForFunction(() => window.examplePc && window.examplePc.state.settled, { timeout: 20000 });
      await p.click("#drag");
      await p.waitForFunction(() => window.examplePng, { timeout: 20000 });
      const bytes = Buffer.from(await p.evaluate(() => Array.from(window.examplePng)));
      if (Buffer.compare(bytes, fs.readFileSync(path.join(REFERENCE, "example-dragged.png"))) !== 0)
        return `the PNG (${bytes.length} bytes) differs from the native one`;
      await p.click("#stop");
      await p.waitForFunction(() => /ended with status 0/.test(document.getElementById("log").textContent), { timeout: 5000 });
      return "";
    } finally {
      await p.dispose();
    }
  });

  await check("the embedding API: a script from the start (virtual clock) gives the native screenshots; keys by call", async () => {
    const p = await openFresh(browser, "", { url: PAGE_URL.replace(/index\.html$/, "example.html") });
    try {
      await p.waitForFunction(() => window.examplePc, { timeout: 20000 });
      const shots = await p.evaluate(async () => {
        const { startMachine } = await import("./embed.js");
        const canvas = document.createElement("canvas");
        document.body.append(canvas);
        const pc = await startMachine({ canvas, program: "primitives", script: "screenshot a.png\nkey a\nscreenshot b.png\n", input: false });
        const { screenshots } = await pc.scriptResult;
        return screenshots.map((s) => [s.name, Array.from(s.png)]);
      });
      for (const [[name, bytes], file] of shots.map((s, i) => [s, ["primitives-first.png", "primitives-second.png"][i]]))
        if (Buffer.compare(Buffer.from(bytes), fs.readFileSync(path.join(REFERENCE, file))) !== 0) return `${name} differs from ${file}`;
      if (shots.length !== 2) return `${shots.length} screenshots`;
      // Keys by call, and the end by call.
      const ending = await p.evaluate(async () => {
        window.examplePc.key("TAB");
        const png = await window.examplePc.screenshot();
        return { png: Array.from(png), end: await window.examplePc.stop() };
      });
      if (ending.end.status !== 0) return `stop() gave ${JSON.stringify(ending.end)}`;
      return "";
    } finally {
      await p.dispose();
    }
  });

  await check("touch: a tap is a click, a drag a drag, the key buttons type TAB; the page fits a phone's width", async () => {
    const phone = await openFresh(browser, "?program=desktop", { viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 } });
    try {
      await settled(phone);
      const wide = await phone.evaluate(() => [document.documentElement.scrollWidth, document.getElementById("screen").getBoundingClientRect().right]);
      if (wide[0] > 390 || wide[1] > 390) return `at a phone's width the page is ${wide[0]} px wide, the screen ends at ${wide[1]}`;
    } finally {
      await phone.dispose();
    }
    // A tablet shows the screen at a whole scale, where whole touch coordinates (as CDP sends
    // them) name one screen pixel each.
    const p = await openFresh(browser, "?program=desktop", { viewport: { width: 820, height: 1180, isMobile: true, hasTouch: true, deviceScaleFactor: 2 } });
    const on = async (x, y) => (await at(p, x, y)).map(Math.floor);
    try {
      await settled(p);
      await p.touchscreen.tap(...(await on(422, 59)));
      await settled(p);
      let diff = difference(await canvasPixels(p), reference("desktop-minimised.png"));
      if (diff) return "the tap: " + diff;
      await p.reload({ waitUntil: "load" });
      await settled(p);
      const [x0, y0] = await on(250, 59), [x1, y1] = await on(150, 250);
      await p.touchscreen.touchStart(x0, y0);
      await sleep(100);
      for (let i = 1; i <= 10; i++) {
        await p.touchscreen.touchMove(Math.round(x0 + ((x1 - x0) * i) / 10), Math.round(y0 + ((y1 - y0) * i) / 10));
        await sleep(30);
      }
      await sleep(100);
      await p.touchscreen.touchEnd();
      await settled(p);
      diff = difference(await canvasPixels(p), reference("desktop-drag.png"));
      if (diff) return "the drag: " + diff;
      await p.reload({ waitUntil: "load" });
      await settled(p);
      const [bx, by] = await p.$eval('#keypad [data-key="TAB"]', (b) => {
        const r = b.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
      });
      await p.touchscreen.tap(bx, by);
      await settled(p);
      return difference(await canvasPixels(p), reference("desktop-tab.png"));
    } finally {
      await p.dispose();
    }
  });

  await check("served as run-web serves it: compressed, typed, revalidated; bytes on the wire for the page", async () => {
    const p = await openFresh(browser, "", { url: "about:blank" });
    try {
      const session = await p.createCDPSession();
      await session.send("Network.enable");
      const responses = new Map();
      let wire = 0;
      session.on("Network.responseReceived", (e) => responses.set(e.requestId, e.response));
      session.on("Network.loadingFinished", (e) => (wire += e.encodedDataLength));
      await p.goto(PAGE_URL + "?program=desktop", { waitUntil: "load" });
      const s = await settled(p);
      const byFile = new Map([...responses.values()].map((r) => [r.url.split("/").pop().split("?")[0] || "index.html", r]));
      const want = { "index.html": "text/html", "page.js": "text/javascript", "embed.js": "text/javascript",
        [`${moduleFiles(PICKED)}.js`]: "text/javascript", [`${moduleFiles(PICKED)}.wasm`]: "application/wasm",
        "style.css": "text/css" };
      for (const [file, type] of Object.entries(want)) {
        const r = byFile.get(file);
        if (!r) return `${file} was not fetched`;
        const h = Object.fromEntries(Object.entries(r.headers).map(([k, v]) => [k.toLowerCase(), v]));
        if (!(h["content-type"] || "").startsWith(type)) return `${file} sent as ${h["content-type"]}`;
        if (h["content-encoding"] !== "gzip") return `${file} sent uncompressed`;
        if (!/no-cache/.test(h["cache-control"] || "") || !h.etag) return `${file}: cache-control ${h["cache-control"]}, etag ${h.etag}`;
      }
      info(`bytes on the wire for the page and the desktop: ${wire} (${(wire / 1e6).toFixed(2)} MB); first frame ${Math.round(s.firstGraphics)} ms`);
      // Served uncompressed the page is about 1.4 MB; compressed it is under half a megabyte.
      return wire < 500000 ? "" : `${wire} bytes on the wire`;
    } finally {
      await p.dispose();
    }
  });

  await check("offline: after one visit the page reloads and runs with the server gone", async () => {
    const { spawn } = require("child_process");
    const port = 20000 + Math.floor(Math.random() * 20000);
    const server = spawn("python3", [process.env.SERVE_WEB, BUILD_WEB, String(port)], { stdio: "ignore" });
    const url = `http://127.0.0.1:${port}/index.html`;
    try {
      await waitFor(null, async () => {
        try {
          return (await fetch(url)).ok;
        } catch (e) {
          return false;
        }
      }, "the second server");
      const p = await openFresh(browser, "?program=desktop", { url });
      try {
        await settled(p);
        await p.waitForFunction(() => window.dosdesk.offline === true, { timeout: 10000 });
        const note = await p.$eval("#offline", (e) => e.textContent);
        if (!/works offline/.test(note)) return `the page says "${note}"`;
        server.kill();
        await sleep(300);
        await p.reload({ waitUntil: "load" });
        await settled(p);
        errors.length = 0;
        return difference(await canvasPixels(p), reference("desktop-start.png"));
      } finally {
        await p.dispose();
      }
    } finally {
      server.kill();
    }
  });
}

// ---- runs: native run files replayed in the page, the page's run replayed natively, the timeline ----

// The page's timeline (window.dosdesk.runs) idle again, and the machine's phase.
async function runIdle(page, timeoutMs = 30000) {
  await page.waitForFunction(() => window.dosdesk.runs && !window.dosdesk.runs.busy &&
    window.dosdesk.phase !== "loading", { timeout: timeoutMs });
  return state(page);
}

// Loads a run file through the page's file chooser; the page's status, error line and state after.
async function loadRun(page, file) {
  await (await page.$("#load-run")).uploadFile(file);
  await page.waitForFunction(() => window.dosdesk.runs.busy, { timeout: 5000 }).catch(() => {});
  const s = await runIdle(page);
  return { s, status: await page.$eval("#status", (e) => e.textContent), error: await errorText(page) };
}

async function runChecks(browser) {
  const { spawnSync } = require("child_process");
  const native = process.env.NATIVE_DIR;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "dosdesk-runs-"));
  const nativeRun = path.join(REFERENCE, "desktop.run");

  await check("a run file recorded natively replays in the page: every step's screen hash matches, the last screen is the native one", async () => {
    const p = await open(browser, "?program=desktop");
    await settled(p);
    const { s, status, error } = await loadRun(p, nativeRun);
    if (error || !/The run replayed: 8 steps/.test(status)) return `status "${status}", error "${error}"`;
    await settled(p);
    const diff = difference(await canvasPixels(p), reference("desktop-run.png"));
    await p.close();
    return s.phase === "running" ? diff : `phase ${s.phase}`;
  });

  await check("a run edited at one step stops at it: \"replay diverged at step 3 (poll P): the screen differs\", status 2", async () => {
    const lines = fs.readFileSync(nativeRun, "utf8").split("\n");
    let hashes = 0;
    const edited = lines.map((l) => (l.startsWith("hash ") && ++hashes === 3 ? "hash 0123456789abcdef" : l));
    const pollOf3 = lines.filter((l) => l.startsWith("@"))[2].split(" ")[0].slice(1);
    const file = path.join(work, "edited.run");
    fs.writeFileSync(file, edited.join("\n"));
    const p = await open(browser, "?program=desktop");
    await settled(p);
    await (await p.$("#load-run")).uploadFile(file);
    const s = await settled(p, { ended: true });
    const text = await errorText(p);
    await p.close();
    if (s.exitStatus !== 2) return `exit status ${s.exitStatus}`;
    const want = `replay diverged at step 3 (poll ${pollOf3}): the screen differs`;
    return text === want ? "" : `message "${text}", not "${want}"`;
  });

  await check("a run file that is not one is refused with its line; one of another program is named", async () => {
    const problems = [];
    for (const [text, expected] of [
      ["DOSDESK RUN 1\nprogram desktop\nprofile svga\n@x move 1 2\n", /^The run file is refused: line 4: /],
      [fs.readFileSync(nativeRun, "utf8").split("\n").slice(0, -4).join("\n"), /^The run file is refused: line \d+: /],
    ]) {
      const file = path.join(work, "bad.run");
      fs.writeFileSync(file, text);
      const p = await open(browser, "?program=desktop");
      await settled(p);
      const { s, error } = await loadRun(p, file);
      await p.close();
      if (!expected.test(error) || s.exitStatus !== 2) problems.push(`"${error}" (status ${s.exitStatus})`);
    }
    const p = await open(browser, "?program=desktop");
    await settled(p);
    const message = await p.evaluate(async (text) => {
      const { Machine } = await import("./embed.js");
      const m = new Machine({ canvas: document.createElement("canvas"), program: "gallery", run: text, input: false });
      return (await m.ended).message;
    }, fs.readFileSync(nativeRun, "utf8"));
    await p.close();
    if (message !== "The run is one of desktop, not of gallery.") problems.push(`another program: "${message}"`);
    return problems.join("; ");
  });

  await check("a run recorded in the page replays natively (headless) with the same hashes; stepped back, the page shows each step's screen", async () => {
    const p = await open(browser, "?program=desktop");
    await settled(p);
    const canvases = [];
    // Steps by call and by the pointer: one key step each, then a drag.
    for (let i = 0; i < 3; i++) {
      await p.evaluate(() => window.dosdesk.machine().key("TAB"));
      await settled(p);
      canvases.push(await canvasPixels(p));
    }
    await p.mouse.move(...(await at(p, 300, 108)));
    await p.mouse.down();
    await p.mouse.move(...(await at(p, 200, 300)), { steps: 4 });
    await p.mouse.up();
    await settled(p);
    await p.click("#save-run");
    const saved = await p.evaluate(() => window.dosdesk.lastRun);
    if (!saved || !/^DOSDESK RUN 1\nprogram desktop\n/.test(saved.text)) return `saved ${JSON.stringify(saved)}`;
    const file = path.join(work, saved.name);
    fs.writeFileSync(file, saved.text);
    const steps = (saved.text.match(/^@/gm) || []).length;
    // Natively: every hash checked (a divergence is status 2), the end screen the page's.
    const replay = spawnSync(path.join(native, "desktop"), ["--script", file, "--screenshot", path.join(work, "end.png")],
      { cwd: work, encoding: "utf8" });
    if (replay.status !== 0) return `the native replay: status ${replay.status}: ${replay.stderr.trim()}`;
    // The page's timeline: back to step 1, forward to 3, each screen the one shown live there.
    const problems = [];
    await p.evaluate(() => window.dosdesk.runs.goTo(1));
    let s = await runIdle(p);
    await settled(p);
    let diff = difference(await canvasPixels(p), rgbOf(canvases[0]));
    if (diff) problems.push("step 1: " + diff);
    const back = await p.evaluate(() => [window.dosdesk.runs.at, window.dosdesk.runs.steps]);
    if (back[0] !== 1 || back[1] !== steps) problems.push(`at ${back} after the step back, not 1,${steps}`);
    // The jspi build keeps no checkpoints: its first step is a replay from the start on a machine
    // (of the asyncify build) that keeps them, and the next comes from one of those.
    const how = () => p.evaluate(() => [window.dosdesk.runs.lastHow, window.dosdesk.build]);
    const first = await how(), expected = PICKED === "jspi" ? "from its start" : "from a checkpoint";
    if (first[0] !== expected || first[1] !== "asyncify") problems.push(`the step back: ${first}, not ${expected},asyncify`);
    await p.click("#step-forward");
    await runIdle(p);
    const next = await how();
    if (next[0] !== "from a checkpoint") problems.push(`the step forward: ${next[0]}`);
    await p.click("#step-forward");
    s = await runIdle(p);
    await settled(p);
    diff = difference(await canvasPixels(p), rgbOf(canvases[2]));
    if (diff) problems.push("step 3: " + diff);
    // New input there drops the steps after it.
    await p.evaluate(() => window.dosdesk.machine().key("TAB"));
    await settled(p);
    await sleep(400);
    const after = await p.evaluate(() => [window.dosdesk.runs.at, window.dosdesk.runs.steps]);
    if (after[0] !== 4 || after[1] !== 4) problems.push(`at ${after} after new input at step 3, not 4,4`);
    const ms = await p.evaluate(() => window.dosdesk.runs.lastMs);
    info(`a step of the timeline in a run of ${steps} steps: ${Math.round(ms)} ms`);
    await p.close();
    return s.phase === "running" ? problems.join("; ") : `phase ${s.phase}`;
  });
  await check("checkpoints: each step of a native run of 121 steps reached from the checkpoint before it, every screen hash checked", async () => {
    const p = await open(browser, "?program=desktop");
    await settled(p);
    const { error } = await loadRun(p, path.join(REFERENCE, "drags.run"));
    if (error) return error;
    const problems = [];
    for (const step of [120, 49, 50, 51, 0, 99, 100, 121]) {
      await p.evaluate((k) => window.dosdesk.runs.goTo(k), step);
      const s = await runIdle(p);
      const [at, how, text] = await p.evaluate(() => [window.dosdesk.runs.at, window.dosdesk.runs.lastHow, document.getElementById("error").textContent]);
      if (text || s.phase !== "running" || at !== step || how !== "from a checkpoint")
        problems.push(`step ${step}: at ${at}, ${how}, ${s.phase} "${text}"`);
    }
    const kept = await p.evaluate(() => window.dosdesk.machine().checkpoints.list.map((c) => c.steps).join(","));
    await settled(p);
    const diff = difference(await canvasPixels(p), reference("desktop-drags.png"));
    await p.close();
    if (kept !== "0,50,100") problems.push(`checkpoints at ${kept}`);
    return problems.concat(diff ? ["the last step: " + diff] : []).join("; ");
  });
  await check("a long run's load says on the page how far its replay has come, step by step, and then that it replayed", async () => {
    let script = "";
    for (let i = 0; i < 1500; i++) script += `move ${100 + (i * 7) % 400} ${100 + (i * 3) % 300}\n`;
    fs.writeFileSync(path.join(work, "moves.script"), script);
    const made = spawnSync(path.join(native, "desktop"), ["--script", "moves.script", "--record", "moves.run"], { cwd: work });
    if (made.status !== 0) return `the native run: status ${made.status}`;
    const p = await open(browser, "?program=desktop");
    await settled(p);
    await p.evaluate(() => {
      window.statusSeen = [];
      new MutationObserver(() => window.statusSeen.push(document.getElementById("status").textContent))
        .observe(document.getElementById("status"), { childList: true, characterData: true, subtree: true });
    });
    const { status, error } = await loadRun(p, path.join(work, "moves.run"));
    const seen = await p.evaluate(() => window.statusSeen);
    await p.close();
    if (error) return error;
    const counts = seen.map((t) => /^The run loaded: (\d+) of 1500 steps replayed, every screen checked \.\.\.$/.exec(t))
      .filter(Boolean).map((m) => Number(m[1]));
    if (counts.length < 2) return `the status line said ${JSON.stringify(seen.slice(0, 6))}`;
    if (counts.some((n, i) => n < 0 || n > 1500 || (i > 0 && n < counts[i - 1]))) return `counts ${counts}`;
    return /^The run replayed: 1500 steps/.test(status) ? "" : `at the end: "${status}"`;
  });
  await check("a program that saved a file at step 10, stepped back to step 5, does not find it there", async () => {
    const p = await openFresh(browser, "?program=saver");
    await settled(p);
    const row0 = async () => [...(await canvasPixels(p)).rgba.subarray(0, 3)].join(",");
    const keys = async (text) => {
      for (const c of text) {
        await p.evaluate((k) => window.dosdesk.machine().key(k), c);
        await settled(p, { quietMs: 300 });
      }
    };
    await keys("l");
    const absent = await row0();
    await keys("aaaaaaaas"); // steps 2 to 10: the save is the 10th
    await keys("l");
    const present = await row0();
    await p.evaluate(() => window.dosdesk.runs.goTo(5));
    await runIdle(p);
    await keys("l");
    const after = await row0();
    const [at, steps, file] = await p.evaluate(() => [window.dosdesk.runs.at, window.dosdesk.runs.steps,
      window.dosdesk.machine().readFile("SAVE.DAT")]);
    await p.dispose();
    if (absent === present) return `row 0 is ${absent} with and without the file`;
    if (after !== absent) return `stepped back to step 5, row 0 is ${after} (the file is seen), not ${absent}`;
    if (file) return "the module's drive holds SAVE.DAT at step 5";
    return at === 6 && steps === 6 ? "" : `at step ${at} of ${steps}, not 6 of 6`;
  });
  fs.rmSync(work, { recursive: true, force: true });
}

// A canvas as an RGB picture.
function rgbOf(canvas) {
  const rgb = new Uint8Array(canvas.width * canvas.height * 3);
  for (let i = 0, j = 0; i < canvas.rgba.length; i += 4, j += 3) rgb.set(canvas.rgba.subarray(i, i + 3), j);
  return { width: canvas.width, height: canvas.height, indexed: false, pixels: rgb };
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dosdesk-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args,
    ignoreDefaultArgs: ["--enable-automation"] });
  try {
    for (const f of ["dosdesk-jspi.wasm", "dosdesk-jspi.js", "dosdesk.wasm", "dosdesk.js"]) {
      const bytes = fs.readFileSync(path.join(BUILD_WEB, f));
      info(`${f}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
    }

    await check("the package (package.json) lists every file embed.js loads", async () => {
      const source = (f) => fs.readFileSync(path.join(__dirname, "..", f), "utf8");
      const listed = JSON.parse(source("package.json")).files;
      const wanted = new Set(["embed.js"]);
      for (const f of ["embed.js", "drive.js", "checkpoints.js"])
        for (const m of source(f).matchAll(/^import .* from "\.\/([^"]+)"/gm)) wanted.add(m[1]);
      for (const m of source("embed.js").matchAll(/url\("([^"]+)"\)/g)) wanted.add(m[1]);
      for (const m of source("embed.js").matchAll(/files: "([^"]+)"/g)) wanted.add(`${m[1]}.js`).add(`${m[1]}.wasm`);
      const missing = [...wanted].filter((f) => !listed.includes(f));
      return wanted.size >= 9 && !missing.length ? "" : `missing ${missing.join(", ")} (of ${[...wanted].join(", ")})`;
    });

    const page = await open(browser, "?program=desktop");
    await check("the desktop starts and its first screen equals the native start-up screenshot", async () => {
      const s = await settled(page);
      PICKED = await page.evaluate(() => window.dosdesk.build);
      info(`this browser runs the ${PICKED} build (WebAssembly stack switching: ` +
        `${await page.evaluate(() => typeof WebAssembly.Suspending === "function" ? "yes" : "no")})`);
      info(`page load to the desktop drawn: ${Math.round(s.firstGraphics)} ms`);
      return difference(await canvasPixels(page), reference("desktop-start.png"));
    });

    await check(`the settled desktop idles: at most ${IDLE_POLLS_PER_FRAME} polls an animation frame, nothing presented`, async () => {
      const cpu = async () => (await page.metrics()).TaskDuration;
      const before = await state(page), busyBefore = await cpu(), started = Date.now();
      await sleep(2000);
      const after = await state(page), busy = (await cpu()) - busyBefore, elapsed = Date.now() - started;
      const polls = after.polls - before.polls, waits = after.frameWaits - before.frameWaits;
      info(`idle: ${polls} polls in ${waits} animation frames over ${elapsed} ms, the page's main thread ` +
        `busy ${((100 * busy * 1000) / elapsed).toFixed(1)}% of the time`);
      if (!(waits >= 10)) return `the program gave the thread back ${waits} times in ${elapsed} ms`;
      if (!(polls <= waits * IDLE_POLLS_PER_FRAME)) return `${(polls / waits).toFixed(1)} polls an animation frame`;
      if (after.presents !== before.presents) return `${after.presents - before.presents} screens presented while idle`;
      return "";
    });

    await check("mouse on \"A Window\"'s minimise button, press, release, then TAB: as natively", async () => {
      await page.mouse.move(...(await at(page, 422, 59)));
      await sleep(100);
      await page.mouse.down();
      await sleep(100);
      await page.mouse.up();
      await sleep(300);
      await page.keyboard.press("Tab");
      await settled(page);
      return difference(await canvasPixels(page), reference("desktop-after.png"));
    });

    await check("a drag of a title bar ends where the native drag ends", async () => {
      await page.evaluate(() => {
        window.frameCount = 0;
        window.countFrames = true;
        (function frame() {
          window.frameCount++;
          if (window.countFrames) requestAnimationFrame(frame);
        })();
      });
      const before = await state(page);
      const started = Date.now();
      await page.mouse.move(...(await at(page, 300, 108)));
      await sleep(100);
      await page.mouse.down();
      await sleep(100);
      // Two legs, the button held: the screen half-way shows the drag where the mouse is.
      const legs = [[[300, 108], [250, 200]], [[250, 200], [200, 300]]];
      const MOVES = 20;
      let held = "";
      for (const [from, to] of legs) {
        const [x0, y0] = await at(page, ...from), [x1, y1] = await at(page, ...to);
        for (let i = 1; i <= MOVES; i++) {
          await page.mouse.move(x0 + ((x1 - x0) * i) / MOVES, y0 + ((y1 - y0) * i) / MOVES);
          await sleep(16);
        }
        if (!held && to[1] === 200) {
          await settled(page, { quietMs: 300 });
          held = difference(await canvasPixels(page), reference("desktop-held.png"));
        }
      }
      await sleep(100);
      await page.mouse.up();
      const elapsed = Date.now() - started;
      const after = await state(page);
      const frames = await page.evaluate(() => ((window.countFrames = false), window.frameCount));
      const presents = after.presents - before.presents;
      info(`drag: ${2 * MOVES} moves, ${presents} screens presented, ${after.polls - before.polls} polls, ` +
        `${frames} animation frames of the page in ${elapsed} ms`);
      if (held) return "with the button held half-way: " + held;
      if (presents > frames + 1) return `${presents} presents in ${frames} animation frames`;
      await settled(page);
      return difference(await canvasPixels(page), reference("desktop-dragged.png"));
    });

    await check("the screenshot button saves a PNG identical to the native headless one", async () => {
      await page.click("#screenshot");
      await page.waitForFunction(() => window.dosdesk.saved === 1, { timeout: 5000 });
      const saved = await page.evaluate(() => ({ ...window.dosdesk.lastSaved, bytes: Array.from(window.dosdesk.lastSaved.bytes) }));
      const want = fs.readFileSync(path.join(REFERENCE, "desktop-dragged.png"));
      const got = Buffer.from(saved.bytes);
      if (saved.name !== "desktop-1.png") return `saved as ${saved.name}`;
      if (Buffer.compare(got, want) !== 0) return `${got.length} bytes, the native file has ${want.length} and differs`;
      return "";
    });

    await check("after a resize the mouse still lands where it points (\"Another Window\" minimised)", async () => {
      await page.setViewport({ width: 420, height: 700 });
      await sleep(200);
      const width = await page.$eval("#screen", (c) => c.getBoundingClientRect().width);
      if (width >= 640) return `the canvas did not shrink (${width} px wide)`;
      await page.mouse.move(...(await at(page, 472, 19)));
      await sleep(100);
      await page.mouse.down();
      await sleep(100);
      await page.mouse.up();
      await sleep(300);
      await page.mouse.move(...(await at(page, 320, 240)));
      await settled(page);
      const pixels = await canvasPixels(page);
      await page.setViewport({ width: 1280, height: 1000 });
      return difference(pixels, reference("desktop-resized.png"));
    });

    await check("Alt+Enter: the screen alone, full screen at the largest whole scale, and back; the program sees nothing", async () => {
      const shown = () => page.evaluate(() => [document.fullscreenElement && document.fullscreenElement.id,
        ...window.dosdesk.shown, window.innerWidth, window.innerHeight]);
      await page.keyboard.down("Alt");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Alt");
      await page.waitForFunction(() => document.fullscreenElement !== null, { timeout: 5000 });
      await sleep(200);
      const [element, w, h, vw, vh] = await shown();
      const scale = Math.min(Math.floor(vw / 640), Math.floor(vh / 480));
      const want = scale >= 1 ? [640 * scale, 480 * scale] : null;
      await page.keyboard.down("Alt");
      await page.keyboard.press("Enter");
      await page.keyboard.up("Alt");
      await page.waitForFunction(() => document.fullscreenElement === null, { timeout: 5000 });
      await sleep(200);
      const [, w2, h2] = await shown();
      if (element !== "screen-box") return `full screen on ${element}`;
      if (want && (w !== want[0] || h !== want[1])) return `full screen ${w}x${h} on ${vw}x${vh}, expected ${want}`;
      if (!want && (w > vw || h > vh || Math.abs(w * 3 - h * 4) > 4)) return `full screen ${w}x${h} on ${vw}x${vh}`;
      if (w2 !== 640 || h2 !== 480) return `back from full screen at ${w2}x${h2}`;
      await settled(page);
      return difference(await canvasPixels(page), reference("desktop-resized.png"));
    });

    await check("the page lists its host keys: full screen, release of the mouse, screenshot, quit, step back", async () => {
      const rows = await page.$$eval("#host-keys th", (t) => t.map((e) => e.textContent));
      return rows.join(" ") === "Alt+Enter ESC F12 Stop Step back" ? "" : `the table lists ${JSON.stringify(rows)}`;
    });

    await check("input outside the canvas and keys the program does not know leave it running", async () => {
      await page.mouse.move(5, 5);
      await page.mouse.down();
      await page.mouse.up();
      for (const key of ["F12", "Shift", "Control", "ArrowLeft", "é", "F11"]) await page.keyboard.press(key).catch(() => {});
      await settled(page);
      const s = await state(page);
      if (s.phase !== "running") return `phase ${s.phase}`;
      // F12 saved the screen again, and nothing else changed on it.
      if (s.saved !== 2) return `${s.saved} screenshots saved, expected 2`;
      return difference(await canvasPixels(page), reference("desktop-resized.png"));
    });

    await check("ESC ends the desktop: its end screen and saved PNG as the native runner's, exit status 0, a restart button", async () => {
      await page.focus("#screen");
      await page.keyboard.press("Escape");
      const s = await settled(page, { ended: true });
      if (s.exitStatus !== 0) return `exit status ${s.exitStatus}`;
      const status = await page.$eval("#status", (e) => e.textContent);
      if (!/ended with exit status 0/.test(status)) return `status line "${status}"`;
      if (!(await page.$eval("#restart", (b) => b.offsetParent !== null))) return "no restart button";
      // The desktop went back to text mode without a message: pictured by its last graphics
      // screen, on the page as in the PNG.
      const diff = difference(await canvasPixels(page), reference("desktop-end.png"));
      if (diff) return "the canvas: " + diff;
      await page.click("#screenshot");
      await page.waitForFunction(() => window.dosdesk.saved === 3, { timeout: 5000 });
      const bytes = Buffer.from(await page.evaluate(() => Array.from(window.dosdesk.lastSaved.bytes)));
      if (Buffer.compare(bytes, fs.readFileSync(path.join(REFERENCE, "desktop-end.png"))) !== 0)
        return `the saved PNG (${bytes.length} bytes) differs from the native end screenshot`;
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      const again = await settled(page);
      return again.phase === "running" ? difference(await canvasPixels(page), reference("desktop-start.png")) : "did not restart";
    });

    // Every program of the menu, chosen from the menu.
    const programs = (await page.$$eval("#program option", (o) => o.map((e) => e.value))).filter((p) => p !== "bench");
    const expected = (process.env.PROGRAMS || "").split(" ").filter(Boolean).sort();
    result(`the menu lists every program (${expected.join(", ")})`,
      [...programs].sort().join(" ") === expected.join(" ") ? "" : `the menu has ${programs.join(", ")}`);
    const has = (file) => fs.existsSync(path.join(REFERENCE, file));
    for (const name of programs.filter((p) => p !== "desktop")) {
      const native = has(`${name}-end-only.png`) || has(`${name}-first.png`);
      await check(`${name}, chosen from the menu, draws${native ? " what it draws natively" : ""}`, async () => {
        await Promise.all([page.waitForNavigation(), page.select("#program", name)]);
        if (!native) return drawsSomething(page, name);
        const ends = has(`${name}-end-only.png`);
        const s = await settled(page, { ended: ends });
        if (s.program !== name) return `the page runs ${s.program}`;
        if (ends && s.exitStatus !== 0) return `exit status ${s.exitStatus}`;
        const pixels = await canvasPixels(page);
        const diff = difference(pixels, reference(ends ? `${name}-end-only.png` : `${name}-first.png`));
        if (diff) return diff;
        const shown = await page.evaluate(() => window.dosdesk.shown), want = shownSize(pixels.width, pixels.height);
        if (shown[0] !== want[0] || shown[1] !== want[1]) return `${pixels.width}x${pixels.height} shown at ${shown}, expected ${want}`;
        if (!has(`${name}-second.png`)) return "";
        // A character key steps to the next page, as natively.
        await page.keyboard.press("a");
        await settled(page);
        return difference(await canvasPixels(page), reference(`${name}-second.png`));
      });
    }
    await page.close();

    await check("captured mouse: pointer lock, and motion in mickeys as natively", async () => {
      const p = await open(browser, "?program=desktop");
      await settled(p);
      await p.click("#relative");
      const [x, y] = await at(p, 300, 300);
      await p.mouse.move(x, y);
      await p.mouse.down();
      await p.mouse.up();
      await p.waitForFunction(() => document.pointerLockElement === document.getElementById("screen"), { timeout: 5000 });
      await p.mouse.move(x + 50, y + 30);
      await settled(p);
      const diff = difference(await canvasPixels(p), reference("desktop-mickeys.png"));
      await p.close();
      return diff;
    });

    // The program reads x and y in separate requests: a move from (30, 400) to (620, 180) that fell
    // between them would give it (30, 180), a point the pointer never passed, and with the button
    // held raise "Another Window" there.  Tried at several phases of the program's polling.
    await check("one long move with the button held is taken whole, as natively", async () => {
      const p = await open(browser, "?program=desktop");
      await settled(p);
      for (let i = 0; i < 8; i++) {
        await p.mouse.move(...(await at(p, 30, 400)));
        await sleep(50 + 7 * i);
        await p.mouse.down();
        await sleep(50 + 3 * i);
        await p.mouse.move(...(await at(p, 620, 180)));
        await sleep(50 + 5 * i);
        await p.mouse.up();
      }
      await settled(p);
      const diff = difference(await canvasPixels(p), reference("desktop-long-move.png"));
      await p.close();
      return diff;
    });

    await check("a tab frozen and brought back goes on with the program", async () => {
      const p = await open(browser, "?program=desktop");
      await settled(p);
      const session = await p.createCDPSession();
      await session.send("Page.setWebLifecycleState", { state: "frozen" });
      await sleep(300);
      await session.send("Page.setWebLifecycleState", { state: "active" });
      await session.detach();
      await p.keyboard.press("Tab");
      await p.keyboard.press("Tab");
      await settled(p);
      const diff = difference(await canvasPixels(p), reference("desktop-tab-tab.png"));
      await p.close();
      return diff;
    });

    await check("the machine profile is a choice of the page (vga-only: \"VESA not supported\")", async () => {
      const p = await open(browser, "?program=desktop");
      await settled(p);
      await Promise.all([p.waitForNavigation(), p.select("#profile", "vga-only")]);
      await p.waitForFunction(() => window.dosdesk.presents > 0, { timeout: 10000 });
      await sleep(500);
      const diff = difference(await canvasPixels(p), reference("vga-only.png"));
      await p.close();
      return diff;
    });

    for (const [query, expected] of [
      ["?program=nonesuch", /no program named "nonesuch"/],
      ["?program=desktop&profile=nonesuch", /no machine profile named "nonesuch"/],
      ["?program=desktop&build=nonesuch", /no build named "nonesuch"; the builds are jspi and asyncify/],
    ]) {
      await check(`${query} is refused with a message`, async () => {
        const p = await open(browser, query);
        const s = await settled(p, { ended: true });
        const text = await errorText(p);
        await p.close();
        if (s.exitStatus !== 2) return `exit status ${s.exitStatus}`;
        return expected.test(text) ? "" : `message "${text}"`;
      });
    }

    await check("a browser without WebAssembly gets a clear message", async () => {
      const p = await open(browser, "?program=desktop", (p) =>
        p.evaluateOnNewDocument(() => delete globalThis.WebAssembly));
      await sleep(500);
      const text = await errorText(p);
      await p.close();
      return /cannot run WebAssembly/.test(text) ? "" : `message "${text}"`;
    });

    // A browser whose WebAssembly lacks SIMD (Chrome before 91, Safari before 16.4): the module's
    // compile would fail; the page names what is missing instead.
    await check("a browser without WebAssembly SIMD is told so, not to build the page again", async () => {
      const p = await open(browser, "?program=desktop", (p) => p.evaluateOnNewDocument(() => {
        const validate = WebAssembly.validate;
        const simd = (bytes) => new Uint8Array(bytes.buffer || bytes).includes(0xfd);
        WebAssembly.validate = (bytes) => !simd(bytes) && validate(bytes);
        WebAssembly.compile = () => Promise.reject(new WebAssembly.CompileError("invalid opcode 0xfd"));
      }));
      await sleep(500);
      const text = await errorText(p);
      await p.close();
      return /WebAssembly lacks SIMD \(128-bit vectors\), which the emulated PC is built with.*Safari 16\.4 or later/.test(text) &&
        !/bulk memory|build the page again/.test(text) ? "" : `message "${text}"`;
    });

    await productChecks(browser);
    await runChecks(browser);

    // The ratio to native is printed, never judged (speed is the benchmarks' business).
    await check("the benchmark page times the three-window redraw", async () => {
      const r = await redrawRatio((query) => open(browser, query));
      if (r.browser === null || r.status !== 0) return `report "${r.report}", status ${r.status}`;
      info(r.line);
      return "";
    });
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main()
  .catch((e) => result("the browser test runs", e && e.stack ? e.stack : String(e)))
  .finally(() => {
    console.log(`${passed} passed, ${failed} failed`);
    process.exit(failed ? 1 : 0);
  });
