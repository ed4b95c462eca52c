// A step back on the page's timeline in a long run (scripts/web-bench-rewind serves build-web/ and
// runs this): desktop runs of 100, 1,000 and 10,000 steps recorded by the native headless runner
// (window drags back and forth, as bench_rewind's), loaded on the page (replayed once, checkpoints
// taken on the way), then one step back from the end and forward again, 10 times each.  Figures
// only; nothing is judged.  Environment: PAGE_URL, CHROMIUM, NATIVE_DIR.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

function dragScript(steps) {
  let script = "", made = 0;
  for (let i = 0; made + 11 <= steps; ++i, made += 11)
    script += i % 2 === 0 ? "drag 200 58 260 158\n" : "drag 260 158 200 58\n";
  for (; made < steps; ++made) script += `move ${300 + (made % 40)} 300\n`;
  return script;
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "dosdesk-rewind-"));
  const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM, headless: true,
    args: ["--no-sandbox", "--disable-gpu"] });
  try {
    console.log("| steps | load (replay, checkpoints) | checkpoints | one step back (mean of 10) | forward again | checkpoint memory |");
    console.log("|---|---|---|---|---|---|");
    for (const steps of [100, 1000, 10000]) {
      fs.writeFileSync(path.join(work, "drag.script"), dragScript(steps));
      execFileSync(path.join(process.env.NATIVE_DIR, "desktop"), ["--script", "drag.script", "--record", "drag.run"],
        { cwd: work, stdio: "ignore" });
      const text = fs.readFileSync(path.join(work, "drag.run"), "utf8");
      const page = await browser.newPage();
      await page.goto(process.env.PAGE_URL + "?program=desktop", { waitUntil: "load" });
      await page.waitForFunction(() => window.dosdesk.phase === "running" && window.dosdesk.runs, { timeout: 30000 });
      const figures = await page.evaluate(async (text) => {
        const runs = window.dosdesk.runs;
        let start = performance.now();
        await runs.load(text);
        const load = performance.now() - start;
        const n = runs.steps, back = [], forward = [], how = new Set();
        for (let i = 0; i < 10; i++) {
          await runs.goTo(n - 1);
          back.push(runs.lastMs);
          how.add(runs.lastHow);
          await runs.goTo(n);
          forward.push(runs.lastMs);
        }
        const m = window.dosdesk.machine(), mean = (a) => a.reduce((x, y) => x + y, 0) / a.length;
        return { n, load, back: mean(back), forward: mean(forward), how: [...how].join(", "),
          checkpoints: m.checkpoints.list.length, mib: m.checkpoints.bytes / 1048576,
          error: document.getElementById("error").textContent };
      }, text);
      await page.close();
      if (figures.error) console.log(`(${steps} steps: ${figures.error})`);
      console.log(`| ${figures.n} | ${Math.round(figures.load)} ms | ${figures.checkpoints} | ` +
        `${figures.back.toFixed(1)} ms (${figures.how}) | ${figures.forward.toFixed(1)} ms | ${figures.mib.toFixed(1)} MiB |`);
    }
  } finally {
    await browser.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
