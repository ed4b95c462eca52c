// The inspector's panel in headless Chromium (scripts/web-test runs it after browser_test.js):
// it opens beside the canvas and shows the desktop's mode 101h and its EMS handle, a break stops
// the program and step and continue work, and a closed panel leaves the idle page as idle as
// before.  Environment: PAGE_URL, CHROMIUM; SHOT_DIR (optional) keeps a picture of the page;
// WITHOUT_STACK_SWITCHING=1 runs it as in a browser without WebAssembly's stack switching (the page
// then loads the asyncify build).
// Prints one line per check, then "N passed, N failed"; exits 1 on a failure.
"use strict";
const path = require("path");
const puppeteer = require("puppeteer-core");

let passed = 0, failed = 0;
async function check(name, body) {
  let problem;
  try {
    problem = await body();
  } catch (e) {
    problem = e && e.stack ? e.stack.split("\n").slice(0, 3).join(" ") : String(e);
  }
  if (problem) {
    failed++;
    console.log(`FAIL ${name}: ${problem}`);
  } else {
    passed++;
    console.log(`ok   ${name}`);
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(page, condition, ms = 10000, arg = undefined) {
  const start = Date.now();
  while (Date.now() - start < ms) {
    if (await page.evaluate(condition, arg)) return true;
    await sleep(50);
  }
  return false;
}
const inspector = (page) => page.evaluate(() => window.dosdesk.inspector && window.dosdesk.inspector.last);

// The page's CPU while idle: its polls and thread hand-backs over a second.
async function idleRate(page) {
  const before = await page.evaluate(() => [window.dosdesk.polls, window.dosdesk.frameWaits]);
  await sleep(1000);
  const after = await page.evaluate(() => [window.dosdesk.polls, window.dosdesk.frameWaits]);
  return { polls: after[0] - before[0], waits: after[1] - before[1] };
}

(async () => {
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true,
    args: ["--no-sandbox", "--window-size=1400,900"] });
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 900 });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (process.env.WITHOUT_STACK_SWITCHING)
    await page.evaluateOnNewDocument(() => {
      delete WebAssembly.Suspending;
      delete WebAssembly.promising;
    });
  await page.goto(process.env.PAGE_URL + "?program=desktop");
  await until(page, () => window.dosdesk.phase === "running" && window.dosdesk.presents > 0);
  await sleep(500);
  console.log(`     the page runs the ${await page.evaluate(() => window.dosdesk.build)} build`);

  let idleBefore;
  await check("the panel is closed at first", async () => {
    if (!(await page.evaluate(() => document.getElementById("inspector").hidden))) return "the panel is open";
    idleBefore = await idleRate(page);
    console.log(`     idle with the panel never opened: ${idleBefore.polls} polls, ${idleBefore.waits} frame waits a second`);
    return "";
  });

  await check("the panel opens and shows mode 101h and the desktop's EMS handle", async () => {
    await page.click("#inspector-toggle");
    if (!(await until(page, () => window.dosdesk.inspector && window.dosdesk.inspector.last !== null)))
      return "no state shown";
    const s = await inspector(page);
    if (s.mode !== 0x101 || s.width !== 640 || s.height !== 480 || s.bits !== 8) return "mode " + JSON.stringify(s);
    if (!s.ems || s.ems.handles.length !== 1 || s.ems.handles[0].pages !== 19) return "EMS " + JSON.stringify(s.ems);
    if (s.ems.screenHandle !== 1) return "the virtual screen's handle is not found";
    const text = await page.evaluate(() => document.getElementById("inspector").innerText);
    for (const want of ["mode 101h  640x480 8 bits", "handle   1    19 pages", "frame 0: 1/"])
      if (!text.includes(want)) return `the panel does not say "${want}": ${text}`;
    if (s.palette.length !== 256 || s.palette[1] !== "0000aa") return "palette " + s.palette.slice(0, 4);
    if (process.env.SHOT_DIR) await page.screenshot({ path: path.join(process.env.SHOT_DIR, "inspector-panel.png") });
    return "";
  });

  await check("a break on int 33h AX=0003h stops the program; step and continue work", async () => {
    await page.type("#inspector-break", "33h:0003h");
    await page.click("#inspector-break + button");
    if (!(await until(page, () => window.dosdesk.inspector.last.paused))) return "it did not stop";
    let s = await inspector(page);
    if (s.stopReason !== "break on int 33h AX=0003h") return "stopped for " + s.stopReason;
    const polls = await page.evaluate(() => window.dosdesk.polls);
    await sleep(500);
    if ((await page.evaluate(() => window.dosdesk.polls)) !== polls) return "the program polled while paused";
    const requests = s.requests;
    await page.evaluate(() => [...document.querySelectorAll("#inspector button")].find((b) => b.textContent ===
      "Step request").click());
    if (!(await until(page, () => window.dosdesk.inspector.last.paused &&
      window.dosdesk.inspector.last.stopReason === "stepped one request"))) return "the step did not stop";
    s = await inspector(page);
    if (s.requests !== requests + 1) return `the step made ${s.requests - requests} requests`;
    if (process.env.SHOT_DIR) await page.screenshot({ path: path.join(process.env.SHOT_DIR, "inspector-panel-break.png") });
    // Clear the break and go on: the program runs again.
    await page.evaluate(() => { document.getElementById("inspector-break").value = ""; });
    await page.click("#inspector-break + button");
    await page.evaluate(() => [...document.querySelectorAll("#inspector button")].find((b) => b.textContent ===
      "Continue").click());
    if (!(await until(page, () => !window.dosdesk.inspector.last.paused))) return "continue did not go on";
    const before = await page.evaluate(() => window.dosdesk.polls);
    await sleep(500);
    if ((await page.evaluate(() => window.dosdesk.polls)) === before) return "the program does not poll again";
    return "";
  });

  // A bank switch is made inside the pixel loops of a redraw (the window's and the EMS screen's
  // copies): the program stops there, in the middle of drawing, steps on request by request, and
  // finishes the redraw when continued.
  await check("a break on int 10h AX=4F05h stops a redraw at its bank switch; steps and continue finish it", async () => {
    const presents = await page.evaluate(() => window.dosdesk.presents);
    await page.type("#inspector-break", "10h:4F05h");
    await page.click("#inspector-break + button");
    await page.evaluate(() => window.dosdesk.machine().key("TAB"));
    if (!(await until(page, () => window.dosdesk.inspector.last.paused))) return "it did not stop";
    let s = await inspector(page);
    if (s.stopReason !== "break on int 10h AX=4F05h") return "stopped for " + s.stopReason;
    for (let i = 0; i < 3; i++) {
      const requests = s.requests;
      await page.evaluate(() => [...document.querySelectorAll("#inspector button")].find((b) => b.textContent ===
        "Step request").click());
      if (!(await until(page, (n) => window.dosdesk.inspector.last.paused &&
        window.dosdesk.inspector.last.requests > n, 10000, requests))) return `step ${i + 1} did not stop`;
      s = await inspector(page);
      if (s.requests !== requests + 1) return `step ${i + 1} made ${s.requests - requests} requests`;
    }
    await page.evaluate(() => { document.getElementById("inspector-break").value = ""; });
    await page.click("#inspector-break + button");
    await page.evaluate(() => [...document.querySelectorAll("#inspector button")].find((b) => b.textContent ===
      "Continue").click());
    if (!(await until(page, () => !window.dosdesk.inspector.last.paused))) return "continue did not go on";
    if (!(await until(page, (n) => window.dosdesk.presents > n, 5000, presents)))
      return "the redraw was never presented";
    return "";
  });

  await check("a closed panel leaves the idle page as idle as before", async () => {
    await page.click("#inspector-toggle");
    if (!(await until(page, () => !window.dosdesk.inspector.open))) return "it did not close";
    await sleep(300);
    const idle = await idleRate(page);
    console.log(`     idle after the panel was closed: ${idle.polls} polls, ${idle.waits} frame waits a second`);
    if (idle.polls > idleBefore.polls * 1.5 + 60) return `${idle.polls} polls a second, ${idleBefore.polls} before`;
    if (idle.waits > idleBefore.waits * 1.5 + 10) return `${idle.waits} frame waits a second, ${idleBefore.waits} before`;
    return errors.length ? "page errors: " + errors.join(" | ") : "";
  });

  await browser.close();
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})();
