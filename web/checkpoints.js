// Checkpoints of a program in the page: its whole state at a step of its run, kept to come back
// to.  The program is suspended at a poll (Asyncify) whenever the page runs, so its state is the
// module's memory, the C stack pointer, the runtime's suspension data (a pointer into that memory)
// and the files of its drive (in the runtime's file system, outside that memory).  A checkpoint
// keeps those; memory in pages, a page the previous checkpoint has unchanged shared with it.  It
// is taken only while no file is open (an open file is the runtime's state too); of an open
// directory it keeps the position.  Going back
// to one: everything put back, the rest of the run replayed from there to the step asked for,
// every screen checked against the run's hashes.
const PAGE = 1 << 14;
export const CHECKPOINT_MEMORY = 256 << 20; // at most this much in all; more thins them out
const DIRECTORIES = ["/drive", "/tmp"];

// Eight bytes a test: a long run's checkpoints spend most of their time here, and Chromium
// compares 64-bit words about twice as fast as 32-bit ones (the values stay exact).
function samePage(a, b) {
  if (a.length !== b.length) return false;
  const words = a.length >> 3;
  const x = new BigInt64Array(a.buffer, a.byteOffset, words), y = new BigInt64Array(b.buffer, b.byteOffset, words);
  for (let i = 0; i < words; i++) if (x[i] !== y[i]) return false;
  for (let k = words << 3; k < a.length; k++) if (a[k] !== b[k]) return false;
  return true;
}

// The files of the drive and /tmp, with their times.
export function files(FS) {
  const out = [];
  const walk = (dir) => {
    let names;
    try {
      names = FS.readdir(dir);
    } catch (e) {
      return;
    }
    for (const name of names) {
      if (name === "." || name === "..") continue;
      const path = `${dir}/${name}`, stat = FS.stat(path);
      if (FS.isDir(stat.mode)) {
        out.push({ path, dir: true });
        walk(path);
      } else if (FS.isFile(stat.mode)) {
        out.push({ path, data: FS.readFile(path), mtime: +stat.mtime });
      }
    }
  };
  DIRECTORIES.forEach(walk);
  return out;
}

// Makes the drive and /tmp hold `kept` (of files()) and nothing else.
export function putFiles(FS, kept) {
  const keep = new Set(kept.map((f) => f.path));
  for (const f of files(FS).reverse()) {
    if (keep.has(f.path)) continue;
    if (f.dir) FS.rmdir(f.path);
    else FS.unlink(f.path);
  }
  for (const f of kept) {
    if (f.dir) {
      try {
        FS.mkdir(f.path);
      } catch (e) {
        // there already
      }
    } else {
      FS.writeFile(f.path, f.data);
      FS.utime(f.path, f.mtime, f.mtime);
    }
  }
}

// Open directories (the drive's, held by the machine) keep only a position; a file is more: null
// while one is open.
export function openDirectories(FS) {
  const streams = [];
  for (let fd = 3; fd < FS.streams.length; fd++) {
    const stream = FS.streams[fd];
    if (!stream) continue;
    if (!FS.isDir(stream.node.mode)) return null;
    streams.push({ fd, path: stream.path, position: stream.position });
  }
  return streams;
}

export class Checkpoints {
  constructor(limit = CHECKPOINT_MEMORY) {
    this.limit = limit;
    this.list = []; // by steps
    this.bytes = 0;
    this.holders = new Map(); // page -> how many checkpoints hold it (pages are shared)
  }

  // The state now, as that after `steps` steps (at poll `polls`); false when it cannot be kept.
  take(module, steps, polls) {
    if (this.list.some((c) => c.steps === steps)) return true;
    const FS = module.FS;
    const streams = openDirectories(FS);
    if (!streams) return false;
    const heap = module.HEAPU8, count = Math.ceil(heap.length / PAGE);
    let previous = null;
    for (const c of this.list) if (c.steps < steps) previous = c;
    const pages = new Array(count);
    for (let i = 0; i < count; i++) {
      const view = heap.subarray(i * PAGE, Math.min(heap.length, (i + 1) * PAGE));
      const old = previous && previous.pages[i];
      pages[i] = old && samePage(old, view) ? old : view.slice();
    }
    const checkpoint = { steps, polls, pages, sp: module.stackSave(), data: module.dosdeskAsyncify.currData,
      files: files(FS), streams };
    this.list.push(checkpoint);
    this.list.sort((a, b) => a.steps - b.steps);
    this.hold(checkpoint);
    while (this.bytes > this.limit && this.list.length > 2) this.keep((c, i) => i === 0 || i % 2 === 0);
    return true;
  }

  // The bytes kept are counted as checkpoints come and go, each shared page once: counting them
  // all again at every checkpoint took longer than the run's replay itself in long runs.
  hold(c) {
    for (const p of c.pages) {
      const n = this.holders.get(p) || 0;
      if (n === 0) this.bytes += p.length;
      this.holders.set(p, n + 1);
    }
    for (const f of c.files) if (f.data) this.bytes += f.data.length;
  }

  release(c) {
    for (const p of c.pages) {
      const n = this.holders.get(p);
      if (n === 1) this.holders.delete(p), (this.bytes -= p.length);
      else this.holders.set(p, n - 1);
    }
    for (const f of c.files) if (f.data) this.bytes -= f.data.length;
  }

  keep(which) {
    const kept = this.list.filter(which);
    for (const c of this.list) if (!kept.includes(c)) this.release(c);
    this.list = kept;
  }

  // The latest checkpoint at or before `steps`.
  before(steps) {
    let best = null;
    for (const c of this.list) if (c.steps <= steps) best = c;
    return best;
  }

  // The states after `steps`: another future from there on.
  dropAfter(steps) {
    this.keep((c) => c.steps <= steps);
  }

  // Puts the checkpoint's state back (the program must be suspended).
  restore(module, c) {
    const heap = module.HEAPU8;
    for (let i = 0; i < c.pages.length; i++) {
      const at = i * PAGE, page = c.pages[i];
      if (!samePage(page, heap.subarray(at, at + page.length))) heap.set(page, at);
    }
    putFiles(module.FS, c.files);
    for (const { fd, path, position } of c.streams) {
      const stream = module.FS.streams[fd];
      if (!stream || stream.path !== path) throw new Error(`the checkpoint's open directory ${path} is gone`);
      stream.position = position;
    }
    module.dosdeskAsyncify.currData = c.data;
    module.stackRestore(c.sp);
  }
}
