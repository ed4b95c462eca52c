// The project's page, on the embedding API (embed.js): one program of the module on the canvas,
// the menus, host keys and buttons, the drive's files, and what the browser test reads.
//
// ?program=NAME (default desktop; "bench" times the redraw) &profile=NAME (default svga)
// &build=jspi|asyncify (default: see launch).  A change of program or machine loads the page
// again, so every run starts on a fresh machine.
import { Machine, openDrive, MAX_FILE_BYTES, LoadError, stackSwitching } from "./embed.js";
import { setUpRuns } from "./runs.js";

const canvas = document.getElementById("screen");
const screenBox = document.getElementById("screen-box");
const statusLine = document.getElementById("status");
const errorLine = document.getElementById("error");
const focusLine = document.getElementById("focus");
const params = new URLSearchParams(location.search);
const programName = params.get("program") || "desktop";
const profileName = params.get("profile") || "svga";
const buildName = params.get("build") || undefined;
const short = (text) => (text.length > 40 ? text.slice(0, 40) + "…" : text);

let machine = null;
let shotNumber = 0;

// What the browser test reads.
const page = (window.dosdesk = {
  program: short(programName), profile: short(profileName), shown: null, saved: 0, lastSaved: null,
  get phase() { return machine ? machine.state.phase : failed ? "failed" : "loading"; },
  get presents() { return machine ? machine.state.presents : 0; },
  get lastPresent() { return machine ? machine.state.lastPresent : 0; },
  get lastInput() { return machine ? machine.state.lastInput : 0; },
  get polls() { return machine ? machine.state.polls : 0; },
  get frameWaits() { return machine ? machine.state.frameWaits : 0; },
  get firstGraphics() { return machine ? machine.state.firstGraphics : null; },
  get exitStatus() { return machine ? machine.state.status : null; },
  get message() { return machine ? machine.state.message : ""; },
  get report() { return machine ? machine.state.report : ""; },
  get build() { return machine ? machine.build : null; },
  queued: () => (machine ? machine.queue.length : 0),
  machine: () => machine,
});
let failed = false;

function showError(text) {
  errorLine.textContent = text;
  errorLine.hidden = !text;
}
const setStatus = (text) => (statusLine.textContent = text);
window.dosdeskPageError = (text) => {
  showError(text);
  if (statusLine.textContent === "Loading…") setStatus("");
};

// ---- the screen's size ----
// The canvas's size on the page as the window sizes its picture, at a whole number of device
// pixels a screen pixel, and its corner nudged onto a device pixel so that the pixels are drawn
// where the pointer is mapped.
function layOut() {
  if (!machine || !machine.module) return;
  const full = document.fullscreenElement === screenBox;
  const style = getComputedStyle(screenBox);
  const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
  const area = full ? [window.innerWidth, window.innerHeight] : [Math.max(1, screenBox.clientWidth - padding), 16384];
  const shown = machine.fittedSize(area[0], area[1], full);
  canvas.style.width = shown[0] + "px";
  canvas.style.height = shown[1] + "px";
  page.shown = shown;
  align();
}
function align() {
  canvas.style.left = canvas.style.top = "0px";
  const ratio = window.devicePixelRatio || 1, box = canvas.getBoundingClientRect();
  canvas.style.left = nudge(box.left, ratio) + "px";
  canvas.style.top = nudge(box.top, ratio) + "px";
}
// The least shift (in the 1/64 CSS pixel steps of the browser's layout) that puts a CSS position
// on a whole device pixel, or the nearest to one.
function nudge(at, ratio) {
  let best = 0, off = 1;
  for (let k = 0; k < 8 * 64; k++) {
    const device = (at + k / 64) * ratio, miss = Math.abs(device - Math.round(device));
    if (miss < off) (best = k / 64), (off = miss);
    if (miss < 0.002) break;
  }
  return best;
}
window.addEventListener("resize", layOut);
document.addEventListener("fullscreenchange", layOut);
window.addEventListener("scroll", align, { passive: true });
// Text that appears above the screen (the description, a message) moves it.
if (typeof ResizeObserver === "function") new ResizeObserver(() => machine && machine.module && align()).observe(document.body);

// ---- screenshots ----
function save(bytes) {
  const name = `${programName}-${++shotNumber}.png`;
  page.saved++;
  page.lastSaved = { name, bytes };
  offer(bytes, name, "image/png");
}
function offer(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
function screenshot() {
  if (!machine) return;
  machine.screenshot().then(save, (e) => showError("The screenshot could not be saved: " + e.message));
}

// ---- keys and focus ----
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
  canvas.focus();
}
// The host keys work anywhere but in a control, which keeps its own keys.
document.addEventListener("keydown", (event) => {
  if (event.target instanceof HTMLElement && event.target.closest("select, input, button, textarea, a")) return;
  if (event.key === "Enter" && event.altKey && !event.ctrlKey && !event.metaKey) {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
  } else if (event.key === "F12") {
    event.preventDefault();
    if (!event.repeat) screenshot();
  }
});
function showFocus() {
  const has = document.activeElement === canvas;
  focusLine.textContent = has ? "Keys go to the program (Shift+Tab leaves the screen)."
    : "Keys go to the page: click the screen or Tab to it to type to the program.";
  focusLine.classList.toggle("program", has);
}
canvas.addEventListener("focus", showFocus);
canvas.addEventListener("blur", showFocus);
showFocus();
// A control used with the pointer hands the keys back to the screen; used from the keyboard it
// keeps them.
function control(id, action) {
  document.getElementById(id).addEventListener("click", (event) => {
    action();
    if (event.detail > 0) canvas.focus();
  });
}
control("screenshot", screenshot);
control("fullscreen", toggleFullscreen);
control("stop", () => machine && machine.stop());
control("restart", () => location.reload());
for (const button of document.querySelectorAll("#keypad button"))
  button.addEventListener("click", (event) => {
    if (machine && machine.state.phase === "running") machine.key(button.dataset.key);
    if (event.detail > 0) canvas.focus();
  });
const relative = document.getElementById("relative");
relative.addEventListener("change", () => {
  if (machine) machine.relative = relative.checked;
  if (!relative.checked && document.pointerLockElement === canvas) document.exitPointerLock();
  canvas.focus();
});

// ---- the menus ----
function load(changes) {
  const next = new URLSearchParams(location.search);
  for (const [k, v] of Object.entries(changes)) next.set(k, v);
  location.search = next.toString();
}
const programMenu = document.getElementById("program");
const profileMenu = document.getElementById("profile");
programMenu.addEventListener("change", () => load({ program: programMenu.value }));
profileMenu.addEventListener("change", () => load({ profile: profileMenu.value }));
function fillMenus(d) {
  programMenu.replaceChildren(...d.programs.map((p) => new Option(p, p, false, p === programName)),
    new Option("bench (redraw timing)", "bench", false, programName === "bench"));
  profileMenu.replaceChildren(...d.profiles.map(({ name, description }) => {
    const option = new Option(name, name, false, name === profileName);
    option.title = description;
    return option;
  }));
  profileMenu.disabled = programName === "bench";
  document.getElementById("host-keys").replaceChildren(...d.hostKeys.map(({ keys, action }) => {
    const row = document.createElement("tr");
    const th = document.createElement("th"), td = document.createElement("td");
    th.textContent = keys;
    td.textContent = action;
    row.append(th, td);
    return row;
  }));
}

// ---- the drive ----
let drive = null;
const fileTable = document.querySelector("#files tbody");
document.getElementById("file-limit").textContent = `${MAX_FILE_BYTES >> 20} MB`;
function listFiles() {
  const files = machine && machine.module ? machine.files() : drive ? drive.list() : [];
  fileTable.replaceChildren(...files.map(({ name, size }) => {
    const row = document.createElement("tr");
    const cells = [name, `${size} bytes`].map((t) => {
      const td = document.createElement("td");
      td.textContent = t;
      return td;
    });
    const actions = document.createElement("td");
    const get = document.createElement("button"), remove = document.createElement("button");
    get.type = remove.type = "button";
    get.textContent = "Download";
    get.setAttribute("aria-label", `Download ${name}`);
    get.addEventListener("click", () => {
      const bytes = machine ? machine.readFile(name) : drive.read(name);
      if (bytes) offer(bytes, name, "application/octet-stream");
    });
    remove.textContent = "Delete";
    remove.setAttribute("aria-label", `Delete ${name}`);
    remove.addEventListener("click", async () => {
      await (machine ? machine.deleteFile(name) : drive.remove(name));
      listFiles();
    });
    actions.append(get, " ", remove);
    row.append(...cells, actions);
    return row;
  }));
  if (!files.length) {
    const row = document.createElement("tr"), td = document.createElement("td");
    td.textContent = "(no files)";
    row.append(td);
    fileTable.replaceChildren(row);
  }
}
async function putFiles(list) {
  const refused = [];
  for (const file of list) {
    try {
      await machine.writeFile(file.name, new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
      refused.push(e.message);
    }
  }
  showError(refused.join(" "));
  listFiles();
}
document.getElementById("pick").addEventListener("change", (event) => {
  if (machine) putFiles([...event.target.files]).finally(() => (event.target.value = ""));
});
screenBox.addEventListener("dragover", (event) => {
  event.preventDefault();
  screenBox.classList.add("dropping");
});
screenBox.addEventListener("dragleave", () => screenBox.classList.remove("dropping"));
screenBox.addEventListener("drop", (event) => {
  event.preventDefault();
  screenBox.classList.remove("dropping");
  if (machine && event.dataTransfer) putFiles([...event.dataTransfer.files]);
});
document.getElementById("reset-drive").addEventListener("click", async () => {
  if (!drive) return;
  for (const { name } of machine ? machine.files() : []) await machine.deleteFile(name);
  await drive.reset();
  listFiles();
});

// ---- offline ----
if ("serviceWorker" in navigator && (location.protocol === "https:" || location.hostname === "localhost" ||
  location.hostname === "127.0.0.1")) {
  navigator.serviceWorker.register("service-worker.js").then(() => navigator.serviceWorker.ready).then(() => {
    document.getElementById("offline").textContent = "The page works offline: this browser keeps its files.";
    page.offline = true;
  }, () => {});
}

// ---- the inspector's panel (inspector.js, loaded at its button's first press) ----
const inspectorToggle = document.getElementById("inspector-toggle");
let openInspector = null;
function useInspector(running) {
  if (page.inspector) page.inspector.detach(); // a run brought back starts a machine of its own
  page.inspector = null;
  if (openInspector) inspectorToggle.removeEventListener("click", openInspector);
  openInspector = async () => {
    inspectorToggle.removeEventListener("click", openInspector);
    openInspector = null;
    const { attachInspector } = await import("./inspector.js");
    page.inspector = attachInspector(running, document.getElementById("inspector"), inspectorToggle);
    page.inspector.setOpen(true);
  };
  inspectorToggle.addEventListener("click", openInspector);
  inspectorToggle.hidden = false;
}

// ---- the run ----
async function run() {
  drive = await openDrive();
  document.getElementById("drive-kept").textContent = drive.persistent
    ? "They are kept in this browser between visits." : "This browser keeps no files: they last for this visit only.";
  listFiles();
  await launch({ program: programName, profile: profileName });
}
// A machine on the page's canvas (another in its place, for a run loaded or a step of the timeline).
async function launch(options) {
  if (machine) machine.discard();
  showError("");
  // The live session runs on the jspi build where the browser has stack switching; it keeps no
  // checkpoints (its suspended program is the engine's, not in the module's memory), so the first
  // step of the timeline replays the run from its start on a machine that keeps them (the asyncify
  // build), and later steps come from its checkpoints.  A run loaded starts on such a machine too.
  const checkpoints = buildName === "jspi" ? false
    : buildName === "asyncify" || options.run !== undefined || !stackSwitching();
  machine = new Machine({ canvas, drive, relative: relative.checked, checkpoints, build: buildName, ...options });
  machine.addEventListener("loaded", () => fillMenus(machine.description));
  machine.addEventListener("resize", layOut);
  machine.addEventListener("present", () => page.shown || layOut());
  machine.addEventListener("firstframe", ({ detail }) => setStatus(`${short(programName)} on ${short(profileName)}: ` +
    `first picture ${Math.round(detail.ms)} ms after the page started loading`));
  machine.addEventListener("describe", ({ detail }) => {
    const line = document.getElementById("description");
    line.textContent = detail.text;
    line.hidden = !detail.text;
  });
  machine.addEventListener("report", ({ detail }) => setStatus(detail.text));
  // A program waiting for a key on its text page (as after "VESA not supported") says so at once,
  // with the last line it printed; a failure's message goes to the message line at its end.
  machine.addEventListener("waitingforkey", () => {
    const printed = machine.state.printed.filter((line) => line.trim());
    const last = printed.length ? printed[printed.length - 1].trim() : "";
    if (machine.state.firstGraphics === null || last)
      setStatus(`${short(programName)} on ${short(profileName)}: waiting for a key` +
        (last ? ` (the screen says "${short(last)}")` : "") + ".");
  });
  machine.addEventListener("files", listFiles);
  machine.addEventListener("settled", listFiles);
  machine.addEventListener("error", ({ detail }) => showError(detail.message));
  machine.addEventListener("ended", ({ detail }) => {
    layOut();
    if (programName !== "bench") setStatus(`${short(programName)} ended with exit status ${detail.status}.`);
    showError(detail.message);
    listFiles();
  });
  machine.addEventListener("ended", () => runs.update());
  runs.attach(machine);
  await machine.started;
  useInspector(machine);
  if (!options.run) setStatus(`${short(programName)} on ${short(profileName)}: starting…`);
  layOut();
  canvas.focus();
}
const runs = setUpRuns({ machine: () => machine, launch, setStatus, showError, offer, programName });
run().catch((e) => {
  if (machine && machine.state.phase === "ended") return; // refused: told by its "ended" event
  failed = true;
  setStatus("");
  showError(e instanceof LoadError ? e.message : e && e.message ? e.message : String(e));
});
