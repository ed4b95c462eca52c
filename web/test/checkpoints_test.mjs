// The page's checkpoints without a browser: what they keep and give back, and the bytes they
// count as they come, thin out and are dropped, against a count made from scratch.  Run by
// scripts/web-test; prints one line per check, then "N passed, N failed"; exits 1 on a failure.
import { Checkpoints } from "../checkpoints.js";

const PAGE = 1 << 14;
let passed = 0, failed = 0;
function check(name, body) {
  let problem;
  try {
    problem = body();
  } catch (e) {
    problem = e && e.stack ? e.stack.split("\n").slice(0, 3).join(" ") : String(e);
  }
  if (problem) failed++, console.log(`FAIL ${name}: ${problem}`);
  else passed++, console.log(`ok   ${name}`);
}

// A module as far as checkpoints see one: its memory, no files, a stack pointer.
function fakeModule(pages) {
  let sp = 1000;
  return {
    HEAPU8: new Uint8Array(pages * PAGE),
    FS: { streams: [], readdir() { throw new Error("no such directory"); } },
    stackSave: () => sp,
    stackRestore: (v) => { sp = v; },
    dosdeskAsyncify: { currData: 0 },
  };
}

function recount(c) {
  const seen = new Set();
  let bytes = 0;
  for (const k of c.list) for (const p of k.pages) if (!seen.has(p)) seen.add(p), (bytes += p.length);
  return bytes;
}

check("a checkpoint keeps only the pages that changed since the one before, and gives the state back", () => {
  const m = fakeModule(8), c = new Checkpoints();
  m.HEAPU8.fill(1);
  c.take(m, 0, 0);
  m.HEAPU8[3 * PAGE + 7] = 9;
  const at50 = m.HEAPU8.slice();
  c.take(m, 50, 500);
  m.HEAPU8[5 * PAGE] = 4;
  m.HEAPU8[3 * PAGE + 7] = 2;
  c.take(m, 100, 1000);
  if (c.bytes !== 11 * PAGE) return `${c.bytes / PAGE} pages kept, not 11 (8, then one, then two)`;
  if (c.bytes !== recount(c)) return `counted ${c.bytes}, there are ${recount(c)}`;
  if (c.list[1].pages[0] !== c.list[0].pages[0] || c.list[1].pages[3] === c.list[0].pages[3]) return "pages not shared as they should be";
  c.restore(m, c.before(60));
  if (!m.HEAPU8.every((v, i) => v === at50[i])) return "the memory of step 50 did not come back";
  return null;
});

check("thinned out and dropped, the bytes counted are those still kept", () => {
  const m = fakeModule(16), c = new Checkpoints(40 * PAGE);
  for (let step = 0; step <= 1000; step += 50) {
    m.HEAPU8[(step / 50) % 16 * PAGE] ^= 0xff; // one page changes each time
    m.HEAPU8[15 * PAGE + step] = step & 0xff;   // and one more
    c.take(m, step, step * 10);
    if (c.bytes !== recount(c)) return `at step ${step}: counted ${c.bytes}, there are ${recount(c)}`;
    if (c.bytes > 40 * PAGE && c.list.length > 2) return `at step ${step}: ${c.bytes} bytes kept, above the limit`;
  }
  if (c.list[0].steps !== 0 || c.list.length < 3) return `kept ${c.list.map((k) => k.steps)}`;
  const last = c.list[c.list.length - 1].steps;
  c.dropAfter(last - 1);
  if (c.list.some((k) => k.steps > last - 1)) return "a checkpoint after the step was kept";
  if (c.bytes !== recount(c)) return `after the drop: counted ${c.bytes}, there are ${recount(c)}`;
  c.dropAfter(-1);
  if (c.list.length !== 0 || c.bytes !== 0) return `${c.list.length} checkpoints and ${c.bytes} bytes left`;
  return null;
});

check("a page that differs in any one byte is kept anew, and its byte comes back", () => {
  // The last page is shorter than the others and not a whole number of words.
  const m = fakeModule(2);
  m.HEAPU8 = new Uint8Array(2 * PAGE - 3);
  const c = new Checkpoints();
  c.take(m, 0, 0);
  const steps = [];
  for (const at of [0, 1, 3, 4, 29, 31, 32, PAGE - 1, PAGE, PAGE + 33, 2 * PAGE - 7, 2 * PAGE - 4]) {
    m.HEAPU8[at] ^= 0x80;
    const step = 10 * (steps.length + 1);
    c.take(m, step, step);
    const page = Math.floor(at / PAGE), here = c.list[c.list.length - 1], before = c.list[c.list.length - 2];
    if (here.pages[page] === before.pages[page]) return `a change at byte ${at} was not seen`;
    if (here.pages[1 - page] !== before.pages[1 - page]) return `a change at byte ${at} was seen in the other page`;
    steps.push([step, at]);
  }
  for (const [step, at] of steps.reverse()) {
    const expected = m.HEAPU8.slice();
    c.restore(m, c.before(step - 1));
    expected[at] ^= 0x80;
    if (!m.HEAPU8.every((v, i) => v === expected[i])) return `going back from step ${step} left byte ${at} as it was`;
  }
  return null;
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
