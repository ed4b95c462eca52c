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
async function check(name, body) {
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

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "dosdesk-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args,
    ignoreDefaultArgs: ["--enable-automation"] });
  try {
    for (const f of ["dosdesk.wasm", "dosdesk.js"]) {
      const bytes = fs.readFileSync(path.join(BUILD_WEB, f));
      info(`${f}: ${bytes.length} bytes, ${zlib.gzipSync(bytes, { level: 9 }).length} gzipped`);
    }

    const page = await open(browser, "?program=desktop");
    await check("the desktop starts and its first screen equals the native start-up screenshot", async () => {
      const s = await settled(page);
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

    await check("the page lists its host keys: full screen, release of the mouse, screenshot, quit", async () => {
      const rows = await page.$$eval("#host-keys th", (t) => t.map((e) => e.textContent));
      return rows.join(" ") === "Alt+Enter ESC F12 Stop" ? "" : `the table lists ${JSON.stringify(rows)}`;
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

    await check("ESC ends the desktop: the text screen (also as PNG), exit status 0, a restart button", async () => {
      await page.keyboard.press("Escape");
      const s = await settled(page, { ended: true });
      if (s.exitStatus !== 0) return `exit status ${s.exitStatus}`;
      const status = await page.$eval("#status", (e) => e.textContent);
      if (!/ended with exit status 0/.test(status)) return `status line "${status}"`;
      if (!(await page.$eval("#restart", (b) => b.offsetParent !== null))) return "no restart button";
      // The desktop went back to text mode (03h), which clears the page: 720 x 400, all black.
      const blankText = { width: 720, height: 400, indexed: false, pixels: new Uint8Array(720 * 400 * 3) };
      const diff = difference(await canvasPixels(page), blankText);
      if (diff) return diff;
      const shown = await page.evaluate(() => window.dosdesk.shown);
      if (shown[0] !== 720 || shown[1] !== 540) return `the 720x400 text screen shown at ${shown}, not 4:3 (720x540)`;
      // The screen it left can still be saved, as what is shown (the PNG writer itself is checked
      // against the native one above).
      await page.click("#screenshot");
      await page.waitForFunction(() => window.dosdesk.saved === 3, { timeout: 5000 });
      const bytes = await page.evaluate(() => Array.from(window.dosdesk.lastSaved.bytes));
      const savedDiff = difference(await canvasPixels(page), png.decode(Buffer.from(bytes)));
      if (savedDiff) return `the PNG of the end screen: ${savedDiff}`;
      await Promise.all([page.waitForNavigation(), page.click("#restart")]);
      const again = await settled(page);
      return again.phase === "running" ? difference(await canvasPixels(page), reference("desktop-start.png")) : "did not restart";
    });

    // Every program of the menu, chosen from the menu.
    const programs = await page.$$eval("#program option", (o) => o.map((e) => e.value));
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

    await check("the benchmark page times the three-window redraw", async () => {
      const p = await open(browser, "?program=bench");
      await p.waitForFunction(() => window.dosdesk.phase === "ended", { timeout: 60000 });
      const s = await state(p);
      await p.close();
      const m = /^redraw ([\d.]+) us/.exec(s.report);
      if (!m || s.exitStatus !== 0) return `report "${s.report}", status ${s.exitStatus}`;
      info(`in the browser: ${s.report}`);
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
