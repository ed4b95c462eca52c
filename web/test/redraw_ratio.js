// The three-window redraw in the browser (the page's ?program=bench) beside the native one
// (bench_redraw's BM_RedrawDesktop) in the same minute: native, the page, native again, so that
// the ratio is of one run (scripts/web-test and scripts/web-measure both print it).  Figures only;
// nothing is judged.  NATIVE_BENCH: the native bench_redraw (none: the browser's figure alone).
"use strict";
const { spawnSync } = require("child_process");
const fs = require("fs");

// The native redraw in microseconds, or null when bench_redraw is missing or fails.
function nativeRedraw(bench) {
  if (!bench || !fs.existsSync(bench)) return null;
  const r = spawnSync(bench, ["--benchmark_filter=^BM_RedrawDesktop$"], { encoding: "utf8" });
  const m = /^BM_RedrawDesktop\s+([\d.]+) us/m.exec(r.stdout || "");
  return m ? Number(m[1]) : null;
}

// Opens the page at "?program=bench" (`open(query)` gives a loaded page), runs the natives around
// it; returns { browser: us, report, status, native: [us, us] or null, ratio or null, line }.
async function redrawRatio(open, bench = process.env.NATIVE_BENCH) {
  const before = nativeRedraw(bench);
  const page = await open("?program=bench");
  let report, status;
  try {
    await page.waitForFunction(() => window.dosdesk.phase === "ended", { timeout: 60000 });
    [report, status] = await page.evaluate(() => [window.dosdesk.report, window.dosdesk.exitStatus]);
  } finally {
    await page.close();
  }
  const after = nativeRedraw(bench);
  const m = /^redraw ([\d.]+) us/.exec(report || "");
  const ms = m ? Number(m[1]) : null;
  const native = before !== null && after !== null ? [before, after] : null;
  const ratio = native && ms !== null ? ms / ((native[0] + native[1]) / 2) : null;
  const line = `in the browser: ${report}; ` + (native
    ? `native (bench_redraw) before and after it: ${native[0]} and ${native[1]} us; the browser ${ratio.toFixed(2)} x native`
    : "native: no bench_redraw to compare with (build it: cmake --build build-rel --target bench_redraw)");
  return { browser: ms, report, status, native, ratio, line };
}

module.exports = { redrawRatio, nativeRedraw };
