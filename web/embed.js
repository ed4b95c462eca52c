// The emulated PC in a page of one's own: a program of the module run on a canvas, with the page's
// pointer and keys (or none: everything can be sent by call), input scripts, screenshots, the DOS
// drive's files and the program's end.  The project's page (page.js) is built on this; docs/web.md
// describes it.
//
//   import { startMachine } from "./embed.js";
//   const pc = await startMachine({ canvas, program: "desktop", profile: "svga" });
//   pc.addEventListener("ended", (e) => console.log(e.detail.status, e.detail.message));
//
// Every file the module needs (dosdesk-jspi.js and .wasm where the browser has WebAssembly's stack
// switching, else dosdesk.js and .wasm; pako.min.js, png.js) is loaded from `base`, by default the
// folder this file was loaded from.
import { openDrive, Drive, DriveError, dosName, MAX_FILE_BYTES, MAX_DRIVE_BYTES } from "./drive.js";
import { Checkpoints, files, putFiles, openDirectories } from "./checkpoints.js";

export { openDrive, Drive, DriveError, dosName, MAX_FILE_BYTES, MAX_DRIVE_BYTES };


// What the host's queue holds (host/web_host.cpp takes the same numbers).
const EVENT_MOVE = 1, EVENT_MICKEYS = 2, EVENT_BUTTONS = 3, EVENT_KEY = 4, EVENT_CHARACTER = 5,
  EVENT_SCREENSHOT = 6;
const QUEUE_LIMIT = 4096; // a program that stops polling cannot make the page grow without end
// The next animation frame, or this long where the browser gives none (a frozen or hidden tab).
const FRAME_FALLBACK_MS = 100;

// A task of its own, at once: nested setTimeout(fn, 0) waits 4 ms, which a long replay paid at
// every checkpoint and every slice (about 0.8 s of a 10,000-step run file's load).
const taskChannel = typeof MessageChannel === "function" ? new MessageChannel() : null;
const tasks = [];
if (taskChannel) taskChannel.port1.onmessage = () => tasks.shift()();
function nextTask(fn) {
  if (!taskChannel) return void setTimeout(fn, 0);
  tasks.push(fn);
  taskChannel.port2.postMessage(0);
}
const DRIVE = "/drive";

// A failure of the page's files or of the module, in one sentence a user can act on.
export class LoadError extends Error {}
// A program, profile or script the module does not have: the run ends with exit status 2, as the
// native runner's usage errors do.
export class UsageError extends Error {}
const EXIT_USAGE = 2;

const BROWSER_NAMES = {
  Escape: "ESC", Tab: "TAB", Enter: "ENTER", Backspace: "BACKSPACE", ArrowUp: "UP", ArrowDown: "DOWN",
  ArrowLeft: "LEFT", ArrowRight: "RIGHT", Home: "HOME", End: "END", PageUp: "PGUP", PageDown: "PGDN",
  Insert: "INS", Delete: "DEL",
};

const loadedScripts = new Map(); // url -> promise
function loadScript(url, file) {
  if (!loadedScripts.has(url)) {
    loadedScripts.set(url, new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = url;
      script.onload = () => resolve();
      script.onerror = () => {
        loadedScripts.delete(url);
        reject(new LoadError(`${file} could not be loaded from ${url}: the server does not have it or is ` +
          "not reachable. Build the page again (scripts/build-web) and serve all of its files."));
      };
      document.head.appendChild(script);
    }));
  }
  return loadedScripts.get(url);
}

async function fetchWasm(url, file) {
  let response;
  try {
    response = await fetch(url);
  } catch (e) {
    throw new LoadError(`${file} could not be loaded from ${url}: the server is not reachable ` +
      "(and the page has no copy for offline use yet).");
  }
  if (!response.ok)
    throw new LoadError(`${file} could not be loaded from ${url} (HTTP ${response.status}): the server ` +
      "does not have it. Build the page again (scripts/build-web) and serve all of its files.");
  try {
    return await WebAssembly.compile(await response.arrayBuffer());
  } catch (e) {
    throw new LoadError(`${file} from ${url} is not a WebAssembly module this browser can run ` +
      `(${e.message}); build the page again.`);
  }
}

// The WebAssembly features the module is built with (web/CMakeLists.txt: -msimd128,
// -mbulk-memory), each as the smallest module that uses it, and the browsers that have it.  A
// browser that lacks one cannot compile the module; the page says which it lacks.
const HEADER = [0x00, 0x61, 0x73, 0x6d, 1, 0, 0, 0];
const FEATURES = [
  // (func (result v128) (v128.const i32x4 0 0 0 0))
  ["SIMD (128-bit vectors)", "Chrome 91, Firefox 89, Safari 16.4",
    [1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0, 0x0a, 0x16, 1, 0x14, 0, 0xfd, 0x0c, ...new Array(16).fill(0), 0x0b]],
  // (memory 1) (func (memory.fill (i32.const 0) (i32.const 0) (i32.const 0)))
  ["bulk memory operations", "Chrome 75, Firefox 79, Safari 15",
    [1, 4, 1, 0x60, 0, 0, 3, 2, 1, 0, 5, 3, 1, 0, 1, 0x0a, 0x0d, 1, 0x0b, 0, 0x41, 0, 0x41, 0, 0x41, 0, 0xfc, 0x0b, 0, 0x0b]],
];
function missingFeatures() {
  return FEATURES.filter(([, , body]) => !WebAssembly.validate(new Uint8Array([...HEADER, ...body])));
}

// WebAssembly's stack switching (JavaScript Promise Integration: Chrome 137 or later): a call of
// an imported function that returns a promise suspends the WebAssembly stack until it settles.
export function stackSwitching() {
  return typeof WebAssembly === "object" && typeof WebAssembly.Suspending === "function" &&
    typeof WebAssembly.promising === "function";
}

// The two builds of the module (web/CMakeLists.txt), the same program: "jspi" gives the page the
// thread by stack switching, "asyncify" through Asyncify, whose suspended program lives in the
// module's memory (what a checkpoint needs; it runs in every browser with WebAssembly SIMD).
const BUILDS = {
  jspi: { files: "dosdesk-jspi", factory: "createDosdeskJspi" },
  asyncify: { files: "dosdesk", factory: "createDosdesk" },
};
// The imports of the jspi build that wait for the page (host/web_host.cpp's WEB_WAIT_JS, and the
// runtime's sleep of web/stack_switching.js).
const WAITING_IMPORTS = ["web_wait_frame", "web_replay_progress", "web_checkpoint", "emscripten_sleep"];

// The build a machine runs on: the jspi build where the browser has stack switching, unless
// checkpoints are wanted (or `build` names one).
function chooseBuild(build, checkpoints) {
  if (build !== undefined && !BUILDS[build])
    throw new UsageError(`There is no build named "${shown(build)}"; the builds are jspi and asyncify.`);
  if (checkpoints || build === "asyncify" || !stackSwitching()) return "asyncify";
  return "jspi";
}

// The module's files, loaded once a page; `base` is their folder.
const modules = new Map();
function loadModule(base, build) {
  const key = `${build} ${base}`;
  if (!modules.has(key)) {
    const promise = (async () => {
      if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function")
        throw new LoadError("This browser cannot run WebAssembly, which the emulated PC needs. Please open " +
          "the page in a current browser (Chrome, Edge, Firefox or Safari).");
      const missing = missingFeatures();
      if (missing.length)
        throw new LoadError(`This browser's WebAssembly lacks ${missing.map(([name]) => name).join(" and ")}, ` +
          `which the emulated PC is built with. Please open the page in a browser that has ` +
          `${missing.length > 1 ? "them" : "it"} (${missing.map(([, since]) => since).join("; ")} or later).`);
      const { files, factory } = BUILDS[build];
      const url = (f) => new URL(f, base).href;
      const wasm = fetchWasm(url(`${files}.wasm`), `${files}.wasm`);
      wasm.catch(() => {}); // reported where awaited
      await loadScript(url("pako.min.js"), "pako.min.js");
      await loadScript(url("png.js"), "png.js");
      await loadScript(url(`${files}.js`), `${files}.js`);
      if (typeof globalThis[factory] !== "function")
        throw new LoadError(`${files}.js from ${url(`${files}.js`)} is not the emulated PC's module; build the page again.`);
      return { factory: globalThis[factory], wasm: await wasm, build };
    })();
    promise.catch(() => modules.delete(key));
    modules.set(key, promise);
  }
  return modules.get(key);
}

const DEFAULT_BASE = new URL(".", import.meta.url);

// The programs and machine profiles of the module, and its key names ({programs, profiles:
// [{name, description}], keys}), without starting one.
export async function describeModule({ base = DEFAULT_BASE } = {}) {
  const loaded = await loadModule(base, chooseBuild(undefined, false));
  const module = await loaded.factory({ noInitialRun: true, instantiateWasm: instantiate(loaded), print() {}, printErr() {} });
  return describe(module);
}

// The module instantiated with the runtime's imports.  In the jspi build the waiting imports are
// wrapped in WebAssembly.Suspending and main in WebAssembly.promising: main then returns a promise
// at the program's first wait, which settles when the program has ended (a failure inside it,
// such as a trap, rejects it and goes to `failed`).
function instantiate({ wasm, build }, failed = () => {}) {
  return (imports, done) => {
    if (build !== "jspi") {
      WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
      return {};
    }
    const env = { ...imports.env };
    for (const name of WAITING_IMPORTS) env[name] = new WebAssembly.Suspending(imports.env[name]);
    WebAssembly.instantiate(wasm, { ...imports, env }).then((instance) => {
      const main = WebAssembly.promising(instance.exports.main);
      const exports = { ...instance.exports, main: (...args) => {
        const ended = main(...args);
        ended.catch((e) => {
          if (!(e && e.name === "ExitStatus")) failed(e);
        });
        return ended;
      } };
      done({ exports }, wasm);
    });
    return {};
  };
}

function describe(module) {
  const text = (f) => module.UTF8ToString(f());
  return {
    programs: text(module._web_program_names).split(",").filter(Boolean),
    profiles: text(module._web_profiles).split("\n").filter(Boolean).map((line) => {
      const [name, description] = line.split("\t");
      return { name, description: description || "" };
    }),
    keys: text(module._web_key_names).split(","),
    hostKeys: text(module._web_host_keys).split("\n").filter(Boolean).map((line) => {
      const [keys, action] = line.split("\t");
      return { keys, action };
    }),
  };
}

// A short form of a value from outside (a URL, a caller) for a message.
function shown(value) {
  const text = String(value);
  return text.length > 40 ? text.slice(0, 40) + "…" : text;
}

// Starts `program` on a fresh machine of `profile`, drawing into `canvas`.  Options:
//   input: true (default) takes the canvas's pointer and, while it has focus, its keys;
//   relative: false; pointer lock and relative motion instead of the absolute pointer;
//   drive: a Drive (openDrive()) whose files the program finds and where what it writes is kept;
//   script: an input script applied from the start, paced as the headless runner paces it (on a
//     virtual clock: its screenshots equal the native runner's); machine.scriptResult resolves as
//     runScript's promise does;
//   run: the text of a run file: the run's program on its profile (given ones must match) is
//     replayed first from the run's own files, every screen checked against the run's hashes,
//     then goes on live; a divergence ends it with status 2 and "replay diverged at step N (poll
//     P): the screen differs"; machine.replayResult resolves at the replay's end;
//   checkpoints: true keeps the program's whole state every 50 steps of its run (at most 256 MiB),
//     so that goToStep comes back to any step quickly; it runs the asyncify build;
//   build: "jspi" or "asyncify" (default: jspi where the browser has stack switching and no
//     checkpoints are wanted; machine.build says which runs);
//   base: the folder of the module's files; hooks: members added to the Emscripten module (for
//     extensions that add their own calls between the host and the page).
// Resolves once the program runs; rejects with a LoadError (or an Error naming the bad option).
export async function startMachine(options) {
  const machine = new Machine(options);
  await machine.started;
  return machine;
}

export class Machine extends EventTarget {
  constructor({ canvas, program, profile, input = true, relative = false, drive = null,
    script = null, run = null, checkpoints = false, build = undefined, base = DEFAULT_BASE, hooks = {} } = {}) {
    super();
    this.checkpoints = checkpoints ? new Checkpoints() : null;
    this.wantedBuild = build;
    this.startFiles = null; // without checkpoints: the drive as the run started (rewindDrive)
    this.build = null; // "jspi" or "asyncify", once chosen
    this.wake = null; // resumes the suspended program
    this.suspension = 0; // counts the program's suspensions
    if (!(canvas instanceof HTMLCanvasElement)) throw new TypeError("startMachine needs a canvas element");
    this.run = run === null || run === undefined ? null : String(run);
    const named = (word) => {
      const m = this.run && this.run.match(new RegExp(`^${word} (\\S+)\\s*$`, "m"));
      return m ? m[1] : undefined;
    };
    this.runMismatch = "";
    if (this.run) {
      const [runProgram, runProfile] = [named("program"), named("profile") || "svga"];
      if (program !== undefined && runProgram && program !== runProgram)
        this.runMismatch = `The run is one of ${shown(runProgram)}, not of ${shown(program)}.`;
      else if (profile !== undefined && profile !== runProfile)
        this.runMismatch = `The run was made on the profile ${shown(runProfile)}, not ${shown(profile)}.`;
      program = program === undefined ? runProgram : program;
      profile = profile === undefined ? runProfile : profile;
    }
    program = program === undefined ? "desktop" : program;
    profile = profile === undefined ? "svga" : profile;
    this.canvas = canvas;
    this.context = canvas.getContext("2d");
    this.program = program;
    this.profile = profile;
    this.relative = relative;
    this.drive = drive;
    this.module = null; // the Emscripten module, once loaded: its exports reach the machine's state
    // What the program and the page have done so far.
    this.state = { phase: "loading", presents: 0, lastPresent: 0, lastInput: 0, polls: 0, frameWaits: 0,
      firstGraphics: null, status: null, message: "", printed: [], report: "", waitingForKey: false,
      settled: false, replaying: false, replayed: 0, replaySteps: 0, build: null };
    this.queue = [];
    this.stopRequested = false;
    this.finalPicture = null;
    this.shotRequests = [];
    this.scriptRun = null;
    this.driveSeen = new Map(); // name -> "size:mtime" of the files in the module's drive
    this.cleanups = [];
    this.ended = new Promise((resolve) => (this.resolveEnded = resolve));
    this.started = this.start(base, hooks, script, input);
    this.started.catch((e) => {
      if (!(e instanceof UsageError)) return this.fail(e);
      this.end(EXIT_USAGE, e.message);
      this.emit("ended", { status: EXIT_USAGE, message: e.message });
    });
  }

  // ---- input, by call (each goes in where the program's polling allows, as the page's) ----
  move(x, y) { this.push([EVENT_MOVE, x | 0, y | 0]); }
  mickeys(dx, dy) { this.push([EVENT_MICKEYS, dx | 0, dy | 0]); }
  // Buttons held now: 1 left, 2 right, 4 middle.
  buttons(mask) { this.push([EVENT_BUTTONS, mask & 7, 0]); }
  click(x, y) {
    if (x !== undefined) this.move(x, y);
    this.buttons(1);
    this.buttons(0);
  }
  // A named key (ESC, TAB, ENTER, BACKSPACE, UP ... DEL, F1 ... F10) or one printable character.
  key(name) {
    if (!this.keyNumbers) return; // not loaded yet: nothing runs to take it
    const upper = String(name).toUpperCase();
    const number = this.keyNumbers && this.keyNumbers.get(upper);
    if (number !== undefined) this.push([EVENT_KEY, number, 0]);
    else if (String(name).length === 1 && name >= " " && name <= "~") this.push([EVENT_CHARACTER, name.charCodeAt(0), 0]);
    else throw new Error(`no key named "${shown(name)}"; keys are ${[...this.keyNumbers.keys()].join(", ")} and characters`);
  }
  type(text) {
    for (const c of String(text)) this.key(c);
  }

  // Runs an input script (the headless runner's format) on the running program; resolves at its
  // end with its screenshots, [{name, png}] (PNG bytes as the native runner writes them).  While
  // it runs, the page's own input waits.
  runScript(text) {
    if (this.state.phase !== "running") return Promise.reject(new Error("the program is not running"));
    if (this.scriptRun) return Promise.reject(new Error("an input script is running already"));
    const error = this.handScript(text);
    if (error) return Promise.reject(new Error("the input script: " + error));
    return new Promise((resolve, reject) => (this.scriptRun = { resolve, reject, screenshots: [] }));
  }

  // The screen as a PNG (bytes identical to the native runner's), once the program has reached a
  // poll; after the end, the screen it left.
  screenshot() {
    if (this.state.phase === "running")
      return new Promise((resolve) => {
        this.shotRequests.push(resolve);
        this.queue.push([EVENT_SCREENSHOT, 0, 0]);
      });
    if (this.finalPicture) return Promise.resolve(DosdeskPng.encode(this.finalPicture));
    return Promise.reject(new Error("the program has not drawn anything yet"));
  }

  // Ends the program as closing the window does (it gets ESC; a program that does not end within
  // 2 s is ended); resolves with {status, message}.
  stop() {
    this.stopRequested = true;
    if (this.state.phase === "loading") this.end(0, "");
    return this.ended;
  }

  // ---- runs ----
  // The run of this session so far (after the end: the run it ended with) as the text of a run
  // file, which the native hosts replay (--script FILE, --resume FILE).  A resumed run's steps
  // come first.  Throws when the run cannot be kept (its drive files are too large).
  exportRun() {
    if (!this.module || this.state.phase === "loading") throw new Error("the program has not started");
    const text = this.module.UTF8ToString(this.module._web_run_text());
    if (!text) throw new Error(this.module.UTF8ToString(this.module._web_run_error()) || "there is no run yet");
    return text;
  }

  // A run file's text cut after its first `count` steps (it then ends at the poll of the next one).
  cutRun(text, count) {
    const out = this.withString(String(text), (pointer) => this.module.UTF8ToString(this.module._web_cut_run(pointer, count | 0)));
    if (out.startsWith("!")) throw new Error("the run file: " + out.slice(1));
    return out;
  }

  // Shows the screen after step `step` of `run` (a run file's text whose first steps are this
  // session's, cut after that step) by going back to the latest checkpoint at or before it and
  // replaying the rest, every screen checked (a difference ends the program as a divergence does).
  // Resolves as replayResult does; false when no checkpoint can serve (the program has ended, or
  // none is kept): a fresh machine given the run does the same from the start.
  goToStep(step, run) {
    const c = this.checkpoints && this.checkpoints.before(step);
    if (!c || !this.wake || this.discarded || this.state.phase !== "running") return false;
    this.checkpoints.restore(this.module, c);
    const error = this.withString(String(run), (pointer) => this.module.UTF8ToString(this.module._web_continue(pointer)));
    if (error) throw new Error("the run could not go on from a checkpoint: " + error);
    this.queue.length = 0;
    this.state.replaying = true;
    this.state.replaySteps = (String(run).match(/^@/gm) || []).length;
    this.replayResult = new Promise((resolve, reject) => (this.replayRun = { resolve, reject }));
    this.replayResult.catch(() => {});
    const wake = this.wake;
    this.wake = null;
    this.suspension++;
    wake();
    return this.replayResult;
  }

  // Without checkpoints: puts the drive's files back as the program found them at the start of
  // its run (what it wrote later belongs to steps a fresh machine replaying the run goes back
  // before), as going back to a checkpoint puts back that checkpoint's.  False when they were not
  // kept (the program never polled with no file open).
  rewindDrive() {
    if (this.checkpoints || !this.startFiles || !this.module) return false;
    putFiles(this.module.FS, this.startFiles);
    this.syncDrive();
    return true;
  }

  // The checkpoints after `step` belong to steps undone and replaced.
  dropCheckpointsAfter(step) {
    if (this.checkpoints) this.checkpoints.dropAfter(step);
  }

  // Suspends the program until `resolve` is called (by the page, or by goToStep).
  suspend(start) {
    return new Promise((resolve) => {
      const id = ++this.suspension;
      const wake = () => {
        if (this.suspension !== id) return;
        this.wake = null;
        resolve();
      };
      this.wake = () => resolve();
      start(wake, id);
    });
  }

  withString(text, f) {
    const m = this.module, size = m.lengthBytesUTF8(text) + 1, pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    try {
      return f(pointer);
    } finally {
      m._free(pointer);
    }
  }

  // Leaves this machine where it stands, for good: it draws no more, takes no input and never gets
  // the thread again (another machine may take its canvas).  Its "ended" event does not come.
  discard() {
    if (this.discarded) return;
    this.discarded = true;
    this.queue.length = 0;
    this.cleanups.forEach((f) => f());
    this.cleanups.length = 0;
    if (this.state.phase === "running") this.state.phase = "discarded";
  }

  // ---- the drive ----
  files() {
    if (this.module && this.state.phase !== "loading") this.syncDrive();
    if (this.drive) return this.drive.list();
    return this.moduleFiles().map((name) => ({ name, size: this.module.FS.stat(`${DRIVE}/${name}`).size }));
  }
  readFile(name) {
    const checked = dosName(name);
    if (checked.error) throw new DriveError(checked.error);
    if (this.module) {
      try {
        return this.module.FS.readFile(`${DRIVE}/${checked.name}`);
      } catch (e) {
        // not in the module's drive (yet)
      }
    }
    return this.drive ? this.drive.read(checked.name) : null;
  }
  async writeFile(name, bytes) {
    let stored = dosName(name);
    if (stored.error) throw new DriveError(stored.error);
    if (this.drive) stored = { name: await this.drive.write(stored.name, bytes) };
    else if (bytes.length > MAX_FILE_BYTES) throw new DriveError(`${stored.name} is larger than ${MAX_FILE_BYTES} bytes`);
    if (this.module) {
      this.module.FS.writeFile(`${DRIVE}/${stored.name}`, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      this.driveSeen.set(stored.name, this.fileStamp(stored.name));
    }
    this.dispatchEvent(new Event("files"));
    return stored.name;
  }
  async deleteFile(name) {
    const checked = dosName(name);
    if (checked.error) throw new DriveError(checked.error);
    let gone = false;
    if (this.module) {
      try {
        this.module.FS.unlink(`${DRIVE}/${checked.name}`);
        gone = true;
      } catch (e) {
        // not there
      }
      this.driveSeen.delete(checked.name);
    }
    if (this.drive) gone = (await this.drive.remove(checked.name)) || gone;
    this.dispatchEvent(new Event("files"));
    return gone;
  }

  // The screen pixel under a point of the page (clientX, clientY), by the rectangle the canvas is
  // drawn in on the device's pixels.
  pixelAt(clientX, clientY) {
    const box = this.canvas.getBoundingClientRect(), ratio = window.devicePixelRatio || 1;
    const left = Math.round(box.left * ratio), top = Math.round(box.top * ratio);
    const width = Math.round(box.right * ratio) - left, height = Math.round(box.bottom * ratio) - top;
    const packed = this.module._web_pixel_under(Math.max(1, width), Math.max(1, height), this.canvas.width,
      this.canvas.height, Math.floor(clientX * ratio) - left, Math.floor(clientY * ratio) - top);
    return [packed >>> 16, packed & 0xffff];
  }

  // The size (in CSS pixels) to show the screen at in an area of areaWidth x areaHeight CSS
  // pixels: the native window's choice, at a whole number of device pixels a screen pixel where
  // the area allows, so every pixel is equally wide at any devicePixelRatio.  `full`: as large as
  // fits (full screen); else the window's opening scale.
  fittedSize(areaWidth, areaHeight, full) {
    const ratio = window.devicePixelRatio || 1;
    const size = (w, h, f) => {
      const packed = this.module._web_canvas_size(this.canvas.width, this.canvas.height, Math.floor(w), Math.floor(h), f);
      return [packed >>> 16, packed & 0xffff];
    };
    const css = size(areaWidth, areaHeight, full ? 1 : 0);
    const one = size(1 << 14, 1 << 14, 0); // the picture at scale 1 (4:3 for 200- and 400-line screens)
    const picture = one[0] > 400 ? one : [one[0] / 2, one[1] / 2]; // OpeningSize doubles small ones
    const fits = (k) => picture[0] * k <= Math.floor(areaWidth * ratio) && picture[1] * k <= Math.floor(areaHeight * ratio);
    let k = Math.round((css[0] * ratio) / picture[0]);
    while (k > 1 && !fits(k)) k--;
    if (k < 1 || !fits(k) || !Number.isInteger(picture[0]) || !Number.isInteger(picture[1])) return css;
    if (full) while (fits(k + 1)) k++;
    return [(picture[0] * k) / ratio, (picture[1] * k) / ratio];
  }

  // ---- what the host calls (host/web_host.cpp), and the rest ----
  push(event) {
    if (this.state.phase !== "running") return;
    this.state.lastInput = performance.now();
    this.state.settled = false;
    // Moves between two polls come to one: the program sees where the pointer is now (or the sum
    // of the motion).
    const queue = this.queue, last = queue[queue.length - 1];
    if (event[0] === EVENT_MOVE && last && last[0] === EVENT_MOVE) {
      queue[queue.length - 1] = event;
      return;
    }
    if (event[0] === EVENT_MICKEYS && last && last[0] === EVENT_MICKEYS) {
      queue[queue.length - 1] = [EVENT_MICKEYS, last[1] + event[1], last[2] + event[2]];
      return;
    }
    // Past the limit only button changes still go in, so a release is never lost.
    if (queue.length >= QUEUE_LIMIT && event[0] !== EVENT_BUTTONS) return;
    queue.push(event);
  }

  emit(type, detail) {
    if (this.discarded) return;
    this.dispatchEvent(new CustomEvent(type, { detail }));
  }

  fail(error) {
    if (this.state.phase === "failed" || this.state.phase === "ended") return;
    this.state.phase = "failed";
    const message = error instanceof LoadError ? error.message
      : "The emulated PC stopped with an error: " + (error && error.message ? error.message : String(error));
    this.state.message = message;
    this.emit("error", { message, error });
    this.end(1, message, true);
  }

  end(status, message, failed = false) {
    if (!failed) this.state.phase = "ended";
    this.state.status = status;
    if (message) this.state.message = message;
    this.queue.length = 0;
    this.cleanups.forEach((f) => f());
    this.cleanups.length = 0;
    if (this.scriptRun) this.scriptRun.reject(new Error("the program ended before the input script did"));
    this.scriptRun = null;
    if (this.replayRun) this.replayRun.reject(new Error(message || "the program ended before the run did"));
    this.replayRun = null;
    this.state.replaying = false;
    this.shotRequests.splice(0).forEach((resolve) => this.finalPicture && resolve(DosdeskPng.encode(this.finalPicture)));
    this.resolveEnded({ status, message: this.state.message });
  }

  hasProgram(name) {
    const m = this.module, size = m.lengthBytesUTF8(name) + 1, pointer = m._malloc(size);
    m.stringToUTF8(name, pointer, size);
    try {
      return m._web_has_program(pointer) !== 0;
    } finally {
      m._free(pointer);
    }
  }

  handScript(text) {
    const m = this.module, size = m.lengthBytesUTF8(String(text)) + 1, pointer = m._malloc(size);
    m.stringToUTF8(String(text), pointer, size);
    try {
      return m.UTF8ToString(m._web_run_script(pointer));
    } finally {
      m._free(pointer);
    }
  }

  moduleFiles() {
    try {
      return this.module.FS.readdir(DRIVE).filter((n) => n !== "." && n !== ".." &&
        this.module.FS.isFile(this.module.FS.stat(`${DRIVE}/${n}`).mode));
    } catch (e) {
      return [];
    }
  }

  fileStamp(name) {
    const s = this.module.FS.stat(`${DRIVE}/${name}`);
    return `${s.size}:${+s.mtime}`;
  }

  // What the program wrote or removed in its drive, into the page's drive.
  syncDrive() {
    if (!this.drive || !this.module) return;
    const now = new Set();
    let changed = false;
    for (const name of this.moduleFiles()) {
      now.add(name);
      const stamp = this.fileStamp(name);
      if (this.driveSeen.get(name) === stamp) continue;
      this.driveSeen.set(name, stamp);
      const checked = dosName(name);
      if (checked.error) continue; // a name only the program can make; it stays in this run
      changed = true;
      this.drive.write(checked.name, this.module.FS.readFile(`${DRIVE}/${name}`)).catch((e) =>
        this.emit("error", { message: `${name}, written by the program, could not be kept: ${e.message}`, error: e }));
    }
    for (const name of [...this.driveSeen.keys()])
      if (!now.has(name)) {
        this.driveSeen.delete(name);
        changed = true;
        this.drive.remove(name).catch(() => {});
      }
    if (changed) this.dispatchEvent(new Event("files"));
  }

  present(rgba, width, height, top, graphics) {
    if (this.discarded) return;
    const canvas = this.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      this.emit("resize", { width, height });
    }
    this.context.putImageData(new ImageData(rgba, width, rgba.length / (4 * width)), 0, top);
    canvas.classList.toggle("text", !graphics);
    this.state.presents++;
    this.state.lastPresent = performance.now();
    this.state.settled = false;
    if (graphics && this.state.firstGraphics === null) {
      this.state.firstGraphics = performance.now();
      this.emit("firstframe", { ms: this.state.firstGraphics });
    }
    this.emit("present", { width, height, top, rows: rgba.length / (4 * width) });
  }

  nextFrame(polls) {
    if (this.discarded) return new Promise(() => {});
    this.state.polls = polls;
    this.state.frameWaits++;
    return this.suspend((resolve) => {
      let timer = 0;
      const done = () => {
        if (!timer) return;
        clearTimeout(timer);
        timer = 0;
        resolve();
      };
      timer = setTimeout(done, FRAME_FALLBACK_MS);
      requestAnimationFrame(done);
    });
  }

  async start(base, hooks, script, input) {
    if (this.wantedBuild === "jspi" && this.checkpoints)
      throw new UsageError("Checkpoints need the asyncify build: the jspi build's suspended program is not in its memory.");
    if (this.wantedBuild === "jspi" && !stackSwitching())
      throw new UsageError("The jspi build needs WebAssembly's stack switching, which this browser lacks.");
    this.build = chooseBuild(this.wantedBuild, this.checkpoints !== null);
    this.state.build = this.build;
    const loaded = await loadModule(base, this.build);
    const self = this;
    const module = await loaded.factory({
      ...hooks,
      noInitialRun: true,
      instantiateWasm: instantiate(loaded, (e) => self.fail(e)),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => self.fail(new Error(String(what))),
      dosdeskTakeEvent() {
        if (self.scriptRun || self.state.replaying) return undefined; // the script's steps come first
        const event = self.queue.shift();
        if (event) self.state.lastInput = performance.now();
        return event;
      },
      dosdeskStopRequested: () => self.stopRequested,
      // What the program waits for (host/web_host.cpp): a failure of it ends the run with its
      // message, the program left suspended for good (Asyncify's runtime would leave the failure
      // to the console and the program waiting).
      dosdeskWait(promise) {
        if (!promise || typeof promise.then !== "function") return promise;
        return promise.then(undefined, (e) => {
          self.fail(e);
          return new Promise(() => {});
        });
      },
      dosdeskPresent: (...a) => self.present(...a),
      dosdeskNextFrame: (polls) => self.nextFrame(polls),
      dosdeskPicture(now, picture) {
        if (!now) {
          self.finalPicture = picture;
          return;
        }
        const resolve = self.shotRequests.shift();
        const bytes = DosdeskPng.encode(picture);
        if (resolve) resolve(bytes);
        else self.emit("screenshot", { png: bytes });
      },
      dosdeskDescribe: (text) => self.emit("describe", { text }),
      dosdeskReport(text) {
        self.state.report = text;
        self.emit("report", { text });
      },
      dosdeskSettled(polls) {
        self.state.polls = polls;
        self.state.settled = true;
        self.syncDrive();
        self.emit("settled", { polls });
      },
      dosdeskPrinted(text) {
        self.state.printed.push(text);
        self.emit("printed", { text });
      },
      dosdeskWaitingForKey() {
        self.state.waitingForKey = true;
        self.emit("waitingforkey", { printed: self.state.printed.slice() });
      },
      dosdeskScriptPicture(name, picture) {
        if (self.scriptRun) self.scriptRun.screenshots.push({ name, png: DosdeskPng.encode(picture) });
      },
      dosdeskReplayProgress(applied, steps) {
        if (self.discarded) return new Promise(() => {});
        self.state.replayed = applied;
        self.emit("replayprogress", { applied, steps });
        return self.suspend((resolve) => nextTask(resolve));
      },
      dosdeskCheckpoint(steps, polls) {
        if (self.discarded) return new Promise(() => {});
        if (!self.checkpoints) {
          // The files the run starts with, for rewindDrive.
          if (steps === 0 && !self.startFiles && openDirectories(self.module.FS)) self.startFiles = files(self.module.FS);
          return undefined;
        }
        return self.suspend((resolve, id) => nextTask(() => {
          if (self.discarded || self.suspension !== id) return;
          self.checkpoints.take(self.module, steps, polls);
          resolve();
        }));
      },
      dosdeskReplayEnded(steps, polls) {
        self.state.replaying = false;
        self.state.replayed = steps;
        const run = self.replayRun;
        self.replayRun = null;
        if (run) run.resolve({ steps, polls });
        self.emit("replayend", { steps, polls });
      },
      dosdeskScriptEnded() {
        const run = self.scriptRun;
        self.scriptRun = null;
        if (run) run.resolve({ screenshots: run.screenshots });
        self.emit("scriptend", {});
      },
      dosdeskEnded(status, message) {
        self.syncDrive();
        // A failure's message is the last line the program printed when the host has none of its own.
        const printed = self.state.printed.filter((line) => line.trim());
        const text = message || (status !== 0 && printed.length ? printed[printed.length - 1].trim() : "");
        self.end(status, text);
        self.emit("ended", { status, message: text });
      },
    });
    this.module = module;
    const described = describe(module);
    this.description = described;
    this.keyNumbers = new Map(described.keys.map((k, i) => [k, i]));
    this.emit("loaded", described);
    if (this.program !== "bench" && !this.hasProgram(this.program))
      throw new UsageError(`There is no program named "${shown(this.program)}"; the programs are ` +
        `${described.programs.join(", ")} (and bench).`);
    if (!described.profiles.some((p) => p.name === this.profile))
      throw new UsageError(`There is no machine profile named "${shown(this.profile)}"; the profiles are ` +
        `${described.profiles.map((p) => p.name).join(", ")}.`);
    if (this.program === "bench" && this.profile !== "svga")
      throw new UsageError(`The redraw benchmark runs on the svga machine only, not on "${shown(this.profile)}".`);
    module.FS.mkdir(DRIVE);
    if (this.drive)
      for (const { name } of this.drive.list()) {
        module.FS.writeFile(`${DRIVE}/${name}`, this.drive.read(name));
        this.driveSeen.set(name, this.fileStamp(name));
      }
    if (this.runMismatch) throw new UsageError(this.runMismatch);
    if (this.run !== null) {
      const error = this.withString(this.run, (pointer) => module.UTF8ToString(module._web_load_run(pointer)));
      if (error) throw new UsageError("The run file is refused: " + error);
      this.state.replaying = true;
      this.state.replaySteps = (this.run.match(/^@/gm) || []).length;
      this.replayResult = new Promise((resolve, reject) => (this.replayRun = { resolve, reject }));
      this.replayResult.catch(() => {});
    }
    if (script !== null && script !== undefined) {
      const error = this.handScript(script);
      if (error) throw new UsageError("The input script is refused: " + error);
      // Its end and screenshots, as runScript gives them.
      this.scriptResult = new Promise((resolve, reject) => (this.scriptRun = { resolve, reject, screenshots: [] }));
      this.scriptResult.catch(() => {});
    }
    if (input) this.takeInput();
    this.state.phase = "running";
    this.emit("started", {});
    // main runs until the program's first wait for a frame, then on in the browser's frames.
    setTimeout(() => {
      if (this.discarded) return;
      try {
        module.callMain(this.program === "bench" ? ["bench"] : [this.program, "--profile", this.profile]);
      } catch (e) {
        if (!(e && e.name === "ExitStatus")) self.fail(e);
      }
    }, 0);
  }

  // The canvas's pointer and (while it has focus) keys go to the program.
  takeInput() {
    const canvas = this.canvas;
    if (!canvas.hasAttribute("tabindex")) canvas.tabIndex = 0;
    const on = (target, type, f, options) => {
      target.addEventListener(type, f, options);
      this.cleanups.push(() => target.removeEventListener(type, f, options));
    };
    let held = 0; // the buttons the program was last told of
    const setButtons = (mask) => {
      if (mask === held) return;
      held = mask;
      this.buttons(mask);
    };
    const locked = () => document.pointerLockElement === canvas;
    const pointer = (event) => {
      if (locked()) {
        if (event.type === "pointermove" && (event.movementX || event.movementY))
          this.mickeys(event.movementX, event.movementY);
      } else if (!this.relative) {
        this.move(...this.pixelAt(event.clientX, event.clientY));
      }
      // Buttons go down at a press on the canvas only; any event may show one up, a move with it
      // up being a release that was missed (a button pressed elsewhere and dragged in is not ours).
      setButtons(event.type === "pointermove" ? held & event.buttons : event.buttons & 7);
    };
    on(canvas, "pointermove", pointer);
    on(canvas, "pointerdown", (event) => {
      canvas.focus();
      if (this.relative && !locked()) {
        canvas.requestPointerLock();
        return;
      }
      if (!locked()) canvas.setPointerCapture(event.pointerId); // a drag may leave the canvas
      pointer(event);
      event.preventDefault();
    });
    on(canvas, "pointerup", pointer);
    on(canvas, "pointercancel", () => setButtons(0));
    on(canvas, "lostpointercapture", () => setButtons(0));
    on(window, "blur", () => setButtons(0));
    on(canvas, "contextmenu", (event) => event.preventDefault());
    on(canvas, "keydown", (event) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (event.key === "Tab" && event.shiftKey) return; // leaves the screen, for keyboard users
      const name = BROWSER_NAMES[event.key] || (/^F([1-9]|10)$/.test(event.key) ? event.key : null);
      if (name && this.keyNumbers.has(name)) {
        this.push([EVENT_KEY, this.keyNumbers.get(name), 0]);
        event.preventDefault();
      } else if (event.key.length === 1 && event.key >= " " && event.key <= "~") {
        this.push([EVENT_CHARACTER, event.key.charCodeAt(0), 0]);
        event.preventDefault();
      }
    });
    this.cleanups.push(() => locked() && document.exitPointerLock());
  }
}
