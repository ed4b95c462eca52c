// What the page costs in headless Chromium (scripts/web-measure serves build-web/ and runs this):
// the processor time of the page's main thread and of all of Chromium's processes while the
// desktop idles and during a drag of 300 moves (MOVE_GAP_MS apart), against a blank page that only
// runs an animation-frame loop; then the three-window redraw against native bench_redraw in the
// same minute (redraw_ratio.js).  Figures only; nothing is judged.  Environment: PAGE_URL,
// CHROMIUM, NATIVE_BENCH.
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");
const { redrawRatio } = require(path.join(__dirname, "redraw_ratio.js"));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const GAP = Number(process.env.MOVE_GAP_MS || 10);
const MOVES = 300;

// Processor time (in clock ticks of 10 ms) of the process `root` and all its descendants.
function cpuTicks(root) {
  const processes = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      processes.set(Number(d), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch (e) {
      // gone meanwhile
    }
  }
  const family = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of processes)
      if (!family.has(pid) && family.has(p.parent)) family.add(pid), (grew = true);
  }
  let ticks = 0;
  for (const pid of family) ticks += processes.has(pid) ? processes.get(pid).ticks : 0;
  return ticks;
}

// Runs `body` and gives the main thread's and all processes' share of a core meanwhile.
async function measured(browser, page, body) {
  const pid = browser.process().pid;
  const ticks = cpuTicks(pid), task = (await page.metrics()).TaskDuration, start = Date.now();
  const extra = await body();
  const ms = Date.now() - start;
  const main = ((await page.metrics()).TaskDuration - task) * 1000;
  return { ms, main: (100 * main) / ms, all: ((cpuTicks(pid) - ticks) * 10 * 100) / ms, ...extra };
}

async function main() {
  const args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true, args });
  try {
    const blank = await browser.newPage();
    await blank.setViewport({ width: 1280, height: 1000 });
    await blank.setContent("<canvas width=640 height=480></canvas><script>(function f() { requestAnimationFrame(f); })()</script>");
    await sleep(2000);
    const b = await measured(browser, blank, () => sleep(5000));
    console.log(`blank page, animation frames only: main thread ${b.main.toFixed(1)}%, Chromium ${b.all.toFixed(1)}% of a core`);
    await blank.close();

    // A first visit: nothing cached, every file as the server sends it.
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1280, height: 1000 });
    const network = await page.createCDPSession();
    await network.send("Network.enable");
    await network.send("Network.setCacheDisabled", { cacheDisabled: true });
    let wire = 0, files = 0;
    network.on("Network.loadingFinished", (e) => ((wire += e.encodedDataLength), files++));
    await page.goto(process.env.PAGE_URL + "?program=desktop", { waitUntil: "load" });
    await page.waitForFunction(() => window.dosdesk.firstGraphics !== null, { timeout: 20000 });
    await sleep(3000);
    const first = await page.evaluate(() => window.dosdesk.firstGraphics);
    console.log(`first visit: ${wire} bytes on the wire in ${files} responses (headers included); the desktop's ` +
      `first frame ${Math.round(first)} ms after the page started loading`);
    const counters = () => page.evaluate(() => ({ presents: window.dosdesk.presents, polls: window.dosdesk.polls || 0 }));
    let before = await counters();
    const idle = await measured(browser, page, () => sleep(5000));
    let after = await counters();
    console.log(`desktop idle: main thread ${idle.main.toFixed(1)}%, Chromium ${idle.all.toFixed(1)}% of a core; ` +
      `${after.polls - before.polls} polls, ${after.presents - before.presents} presents in ${idle.ms} ms`);

    const at = async (x, y) => {
      const [left, top, scale] = await page.$eval("#screen", (c) => {
        const r = c.getBoundingClientRect();
        return [r.left, r.top, r.width / c.width];
      });
      return [left + (x + 0.5) * scale, top + (y + 0.5) * scale];
    };
    // "Another Window"'s title bar, dragged along a zigzag.
    const [x0, y0] = await at(400, 19);
    await page.mouse.move(x0, y0);
    await sleep(100);
    await page.mouse.down();
    await sleep(100);
    before = await counters();
    await page.evaluate(() => {
      window.frames_ = 0;
      window.counting = true;
      (function frame() {
        window.frames_++;
        if (window.counting) requestAnimationFrame(frame);
      })();
    });
    const drag = await measured(browser, page, async () => {
      for (let i = 1; i <= MOVES; i++) {
        await page.mouse.move(x0 - (i % 100) * 2, y0 + Math.floor(i / 100) * 60 + (i % 100));
        await sleep(GAP);
      }
      return { frames: await page.evaluate(() => ((window.counting = false), window.frames_)) };
    });
    after = await counters();
    await page.mouse.up();
    console.log(`drag: ${MOVES} moves (${GAP} ms apart) in ${drag.ms} ms, ${after.presents - before.presents} presents, ` +
      `${drag.frames} animation frames, ${after.polls - before.polls} polls; main thread ${drag.main.toFixed(1)}%, ` +
      `Chromium ${drag.all.toFixed(1)}% of a core`);
    await context.close();

    // The build this browser loads, then the other (asyncify: what a browser without stack
    // switching loads) where there is one.
    const bench = (build) => async (query) => {
      const p = await browser.newPage();
      await p.setViewport({ width: 1280, height: 1000 });
      await p.goto(process.env.PAGE_URL + query + (build ? `&build=${build}` : ""), { waitUntil: "load" });
      return p;
    };
    const stackSwitching = await (async () => {
      const p = await browser.newPage();
      const has = await p.evaluate(() => typeof WebAssembly.Suspending === "function");
      await p.close();
      return has;
    })();
    const redraw = await redrawRatio(bench(null));
    console.log(`three-window redraw (the ${stackSwitching ? "jspi" : "asyncify"} build) ${redraw.line}`);
    if (stackSwitching) {
      const other = await redrawRatio(bench("asyncify"));
      console.log(`three-window redraw (the asyncify build) ${other.line}`);
    }
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
