// The page: runs one program of the module on the canvas, turns the browser's mouse and keys into
// the events web_host.cpp takes at the program's polls, and saves screenshots.
//
// ?program=NAME (default desktop; "bench" times the redraw) &profile=NAME (default svga).  A change
// of program or machine loads the page again, so every run starts on a fresh machine.
(function () {
  "use strict";
  const EVENT_MOVE = 1, EVENT_MICKEYS = 2, EVENT_BUTTONS = 3, EVENT_KEY = 4, EVENT_CHARACTER = 5,
    EVENT_SCREENSHOT = 6;
  const QUEUE_LIMIT = 4096; // a program that stops polling cannot make the page grow without end

  const canvas = document.getElementById("screen");
  const screenBox = document.getElementById("screen-box");
  const context = canvas.getContext("2d");
  const statusLine = document.getElementById("status");
  const errorLine = document.getElementById("error");
  const params = new URLSearchParams(location.search);
  const programName = params.get("program") || "desktop";
  const profileName = params.get("profile") || "svga";

  // What the browser test reads.
  const state = (window.dosdesk = {
    phase: "loading", program: programName, profile: profileName, presents: 0, lastPresent: 0, lastInput: 0,
    polls: 0, frameWaits: 0, // the program's polls, and the times it gave the thread back
    shown: null, // the canvas's size on the page, [width, height]
    queued: () => queue.length,
    firstGraphics: null, exitStatus: null, message: "", report: "", saved: 0, lastSaved: null,
  });

  function showError(text) {
    errorLine.textContent = text;
    errorLine.hidden = false;
  }
  function setStatus(text) {
    statusLine.textContent = text;
  }

  if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
    state.phase = "failed";
    setStatus("");
    showError("This browser cannot run WebAssembly, which the emulated PC needs. Please open the page " +
      "in a current browser (Chrome, Edge, Firefox or Safari).");
    return;
  }

  const queue = [];
  let stopRequested = false;
  let finalPicture = null;
  let shotNumber = 0;
  let module = null;

  function push(event) {
    if (state.phase !== "running") return;
    state.lastInput = performance.now();
    // Moves between two polls come to one: the program sees where the pointer is now (or the sum
    // of the motion).
    const last = queue[queue.length - 1];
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

  // ---- the screen ----
  // The next animation frame; a timer stands in where the browser gives no frames (a frozen or
  // hidden tab), so the program goes on, slowly, and never waits on a frame that does not come.
  const FRAME_FALLBACK_MS = 100;
  function nextFrame(polls) {
    state.polls = polls;
    state.frameWaits++;
    return new Promise((resolve) => {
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

  // The canvas's size on the page as the window sizes its picture (web_canvas_size): 200- and
  // 400-line screens at 4:3, the opening scale where the page is wide enough; in full screen as
  // large as fits.
  const BOX_PADDING = 16;
  function layOut() {
    if (!module) return;
    const full = document.fullscreenElement === screenBox;
    const area = full ? [window.innerWidth, window.innerHeight]
      : [Math.max(1, screenBox.clientWidth - BOX_PADDING), 16384];
    const packed = module._web_canvas_size(canvas.width, canvas.height, area[0], area[1], full ? 1 : 0);
    const shown = [packed >>> 16, packed & 0xffff];
    if (!state.shown || state.shown[0] !== shown[0] || state.shown[1] !== shown[1]) {
      canvas.style.width = shown[0] + "px";
      canvas.style.height = shown[1] + "px";
      state.shown = shown;
    }
  }
  window.addEventListener("resize", layOut);
  document.addEventListener("fullscreenchange", layOut);

  function fitCanvas(width, height) {
    if (canvas.width !== width || canvas.height !== height || !state.shown) {
      canvas.width = width;
      canvas.height = height;
      state.shown = null;
      layOut();
    }
  }

  // Rows from `top` on of a width x height screen (a band that changed, or all of it).
  function present(rgba, width, height, top, graphics) {
    fitCanvas(width, height);
    context.putImageData(new ImageData(rgba, width, rgba.length / (4 * width)), 0, top);
    canvas.classList.toggle("text", !graphics);
    state.presents++;
    state.lastPresent = performance.now();
    if (graphics && state.firstGraphics === null) {
      state.firstGraphics = performance.now();
      setStatus(`${programName} on ${profileName}: first picture ${Math.round(state.firstGraphics)} ms ` +
        "after the page started loading");
    }
  }

  function download(picture) {
    const bytes = DosdeskPng.encode(picture);
    const name = `${programName}-${++shotNumber}.png`;
    state.saved++;
    state.lastSaved = { name, bytes };
    const url = URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  function screenshot() {
    try {
      if (state.phase === "running") push([EVENT_SCREENSHOT, 0, 0]);
      else if (finalPicture) download(finalPicture);
    } catch (e) {
      showError("The screenshot could not be saved: " + e.message);
    }
  }

  // ---- the mouse ----
  const relative = document.getElementById("relative");
  // The screen pixel under the pointer, by the window's mapping (web_pixel_under).
  function pixelAt(event) {
    const box = canvas.getBoundingClientRect();
    const packed = module._web_pixel_under(Math.round(box.width), Math.round(box.height), canvas.width,
      canvas.height, Math.floor(event.clientX - box.left), Math.floor(event.clientY - box.top));
    return [packed >>> 16, packed & 0xffff];
  }
  const locked = () => document.pointerLockElement === canvas;
  function pointer(event) {
    if (locked()) {
      if (event.type === "pointermove" && (event.movementX || event.movementY))
        push([EVENT_MICKEYS, event.movementX, event.movementY]);
    } else if (!relative.checked) {
      push([EVENT_MOVE, ...pixelAt(event)]);
    }
    if (event.type !== "pointermove") push([EVENT_BUTTONS, event.buttons & 7, 0]);
  }
  canvas.addEventListener("pointermove", pointer);
  canvas.addEventListener("pointerdown", (event) => {
    canvas.focus();
    if (relative.checked && !locked()) {
      canvas.requestPointerLock();
      return;
    }
    if (!locked()) canvas.setPointerCapture(event.pointerId); // a drag may leave the canvas
    pointer(event);
    event.preventDefault();
  });
  canvas.addEventListener("pointerup", pointer);
  canvas.addEventListener("pointercancel", () => push([EVENT_BUTTONS, 0, 0]));
  canvas.addEventListener("contextmenu", (event) => event.preventDefault());
  relative.addEventListener("change", () => {
    if (!relative.checked && locked()) document.exitPointerLock();
    canvas.focus();
  });

  // ---- the keys ----
  let keyNumbers = new Map();
  const BROWSER_NAMES = {
    Escape: "ESC", Tab: "TAB", Enter: "ENTER", Backspace: "BACKSPACE", ArrowUp: "UP", ArrowDown: "DOWN",
    ArrowLeft: "LEFT", ArrowRight: "RIGHT", Home: "HOME", End: "END", PageUp: "PGUP", PageDown: "PGDN",
    Insert: "INS", Delete: "DEL",
  };
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (screenBox.requestFullscreen) screenBox.requestFullscreen().catch(() => {});
    canvas.focus();
  }
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target instanceof HTMLSelectElement || target instanceof HTMLInputElement) return;
    if (event.key === "Enter" && event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.key === "F12") {
      event.preventDefault();
      if (!event.repeat) screenshot();
      return;
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    const name = BROWSER_NAMES[event.key] || (/^F([1-9]|10)$/.test(event.key) ? event.key : null);
    if (name && keyNumbers.has(name)) {
      push([EVENT_KEY, keyNumbers.get(name), 0]);
      event.preventDefault();
    } else if (event.key.length === 1 && event.key >= " " && event.key <= "~") {
      push([EVENT_CHARACTER, event.key.charCodeAt(0), 0]);
      event.preventDefault();
    }
  });

  // ---- the controls ----
  function load(changes) {
    const next = new URLSearchParams(location.search);
    for (const [k, v] of Object.entries(changes)) next.set(k, v);
    location.search = next.toString();
  }
  const programMenu = document.getElementById("program");
  const profileMenu = document.getElementById("profile");
  programMenu.addEventListener("change", () => load({ program: programMenu.value }));
  profileMenu.addEventListener("change", () => load({ profile: profileMenu.value }));
  document.getElementById("screenshot").addEventListener("click", () => {
    screenshot();
    canvas.focus();
  });
  document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
  document.getElementById("stop").addEventListener("click", () => {
    stopRequested = true;
    canvas.focus();
  });
  document.getElementById("restart").addEventListener("click", () => location.reload());

  function fillMenus(module) {
    const programs = module.UTF8ToString(module._web_program_names()).split(",");
    programMenu.replaceChildren(...programs.map((p) => new Option(p, p, false, p === programName)));
    if (!programs.includes(programName) && programName !== "bench")
      programMenu.prepend(new Option(programName, programName, true, true));
    const profiles = module.UTF8ToString(module._web_profiles()).split("\n").filter(Boolean)
      .map((line) => line.split("\t"));
    profileMenu.replaceChildren(...profiles.map(([name, description]) => {
      const option = new Option(name, name, false, name === profileName);
      option.title = description || "";
      return option;
    }));
    module.UTF8ToString(module._web_key_names()).split(",").forEach((k, i) => keyNumbers.set(k, i));
    // The host keys, from the list the module holds.
    const rows = module.UTF8ToString(module._web_host_keys()).split("\n").filter(Boolean).map((line) => {
      const [keys, action] = line.split("\t");
      const row = document.createElement("tr");
      const th = document.createElement("th"), td = document.createElement("td");
      th.textContent = keys;
      td.textContent = action;
      row.append(th, td);
      return row;
    });
    document.getElementById("host-keys").replaceChildren(...rows);
  }

  // ---- the module ----
  window.addEventListener("error", (event) => showError(String(event.message || event)));
  createDosdesk({
    arguments: programName === "bench" ? ["bench"] : [programName, "--profile", profileName],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onRuntimeInitialized() {
      module = this;
      fillMenus(this);
      if (window.DosdeskInspector)
        DosdeskInspector(this, document.getElementById("inspector"), document.getElementById("inspector-toggle"));
      state.phase = "running";
      setStatus(`${programName} on ${profileName}: starting…`);
      canvas.focus();
    },
    dosdeskTakeEvent() {
      const event = queue.shift();
      if (event) state.lastInput = performance.now();
      return event;
    },
    dosdeskStopRequested: () => stopRequested,
    dosdeskPresent: present,
    dosdeskNextFrame: nextFrame,
    dosdeskPicture(now, picture) {
      if (now) download(picture);
      else finalPicture = picture;
    },
    dosdeskDescribe(text) {
      const line = document.getElementById("description");
      line.textContent = text;
      line.hidden = !text;
    },
    dosdeskReport(text) {
      state.report = text;
      setStatus(text);
    },
    dosdeskEnded(status, message) {
      state.phase = "ended";
      state.exitStatus = status;
      state.message = message;
      queue.length = 0;
      if (locked()) document.exitPointerLock();
      if (programName !== "bench") setStatus(`${programName} ended with exit status ${status}.`);
      if (message) showError(message);
    },
  }).catch((e) => {
    state.phase = "failed";
    setStatus("");
    showError("The emulated PC could not be loaded: " + (e && e.message ? e.message : e));
  });
})();
