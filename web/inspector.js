// The inspector's panel beside the canvas: the emulated PC's video mode, palette, EMS handles and
// page frame, mouse, open files and requests in the last frame, refreshed once an animation frame
// while it is open; and pause, step, continue and breaks.  Closed (the default) it costs nothing:
// the module's inspector exists only while the panel is open (host/web_inspector.cpp).
//
//   import { attachInspector } from "./inspector.js";
//   attachInspector(machine, panel, toggle);
//
// wires it to a running Machine of embed.js (its module's inspector exports), an empty element for
// the panel and the button that opens and closes it; the returned object has setOpen(on), detach()
// (before the page starts another machine), whether it is open (`open`) and the last state shown
// (`last`), for tests.
const IMAGE_EVERY_MS = 500; // the handle's picture is 1.2 MB: not every frame

function element(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === "text") e.textContent = v;
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
}
const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, "0");

export function attachInspector(machine, panel, toggle) {
  const module = machine.module;
  let open = false, closing = false, frame = 0, lastImage = 0;
  const state = { open: false, last: null };

  // ---- the panel's parts ----
  const reason = element("p", { class: "inspector-reason", "aria-live": "polite" });
  const button = (text, action) => {
    const b = element("button", { type: "button", text });
    b.addEventListener("click", action);
    return b;
  };
  const pause = button("Pause", () => module._web_inspector_pause());
  const resume = (how) => () => module._web_inspector_resume(how);
  const go = button("Continue", resume(0));
  const stepRequest = button("Step request", resume(1));
  const stepPoll = button("Step poll", resume(2));
  const stepFrame = button("Step frame", resume(3));
  const breakField = element("input", { type: "text", id: "inspector-break", size: "22",
    placeholder: "67h:44h write:A000:0000+100", "aria-label": "Break on" });
  const breakError = element("p", { class: "inspector-error", role: "alert" });
  const setBreaks = button("Set", () => {
    const text = breakField.value.trim();
    const bytes = module.lengthBytesUTF8(text) + 1;
    const at = module._malloc(bytes);
    module.stringToUTF8(text, at, bytes);
    const ok = module._web_inspector_breaks(at);
    module._free(at);
    breakError.textContent = ok ? "" : module.UTF8ToString(module._web_inspector_error());
  });
  breakField.addEventListener("keydown", (e) => {
    e.stopPropagation(); // typing here is not for the program
    if (e.key === "Enter") setBreaks.click();
  });
  breakField.addEventListener("keypress", (e) => e.stopPropagation());

  const video = element("pre", { class: "inspector-video" });
  const palette = element("canvas", { width: "160", height: "160", class: "inspector-palette",
    title: "palette: entry 0 at the top left, 16 a row" });
  const ems = element("pre", { class: "inspector-ems" });
  const screenImage = element("canvas", { width: "160", height: "120", class: "inspector-image",
    title: "the handle that holds a picture of the screen" });
  const mouse = element("pre", { class: "inspector-mouse" });
  const files = element("pre", { class: "inspector-files" });
  const requests = element("pre", { class: "inspector-requests" });
  panel.replaceChildren(
    element("h2", { text: "Inspector" }),
    element("div", { class: "inspector-buttons" }, pause, go, stepRequest, stepPoll, stepFrame),
    element("div", { class: "inspector-buttons" },
      element("label", { for: "inspector-break", text: "Break on " }), breakField, setBreaks),
    breakError, reason,
    element("h3", { text: "Video" }), video, palette,
    element("h3", { text: "EMS" }), ems, screenImage,
    element("h3", { text: "Mouse" }), mouse,
    element("h3", { text: "Files" }), files,
    element("h3", { text: "Requests in the last frame" }), requests);

  function drawPalette(entries) {
    const c = palette.getContext("2d");
    entries.forEach((rgb, i) => {
      c.fillStyle = "#" + rgb;
      c.fillRect((i % 16) * 10, Math.floor(i / 16) * 10, 10, 10);
    });
  }

  function drawHandle(s) {
    const handle = s.ems && s.ems.screenHandle;
    screenImage.hidden = !handle;
    if (!handle) return;
    const at = module._web_inspector_handle_image(handle);
    if (!at) return;
    const pixels = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, s.width * s.height * 4)
      .slice(), s.width, s.height);
    const full = document.createElement("canvas");
    full.width = s.width;
    full.height = s.height;
    full.getContext("2d").putImageData(pixels, 0, 0);
    const c = screenImage.getContext("2d");
    c.imageSmoothingEnabled = true;
    c.drawImage(full, 0, 0, screenImage.width, screenImage.height);
  }

  function render(s) {
    state.last = s;
    const paused = s.paused;
    pause.disabled = paused;
    for (const b of [go, stepRequest, stepPoll, stepFrame]) b.disabled = !paused;
    reason.textContent = paused ? `${s.stopReason}, before ${s.stoppedAt}` : "running";
    video.textContent =
      `mode ${hex(s.mode, 3)}h  ${s.width}x${s.height}${s.bits ? " " + s.bits + " bits" : " text"}\n` +
      `${s.bytesPerLine} bytes per line\n` +
      `window A ${hex(s.windowA, 6)}h  B ${hex(s.windowB, 6)}h\ndisplay start ${hex(s.displayStart, 6)}h`;
    drawPalette(s.palette);
    if (!s.ems) {
      ems.textContent = "none";
    } else {
      const lines = [`${s.ems.free} of ${s.ems.total} pages free`];
      for (const h of s.ems.handles)
        lines.push(`handle ${String(h.handle).padStart(3)}  ${String(h.pages).padStart(4)} pages` +
          (h.name ? `  ${h.name}` : "") + (h.handle === s.ems.screenHandle ? "  (the screen's picture)" : ""));
      lines.push("frame " + s.ems.frame.map((m, i) => `${i}: ${m ? m[0] + "/" + m[1] : "-"}`).join("  "));
      ems.textContent = lines.join("\n");
    }
    const now = performance.now();
    if (now - lastImage >= IMAGE_EVERY_MS || paused) {
      lastImage = now;
      drawHandle(s);
    }
    mouse.textContent = !s.mouse ? "none" :
      `at ${s.mouse.x},${s.mouse.y}  buttons ${s.mouse.buttons}\n` +
      `range ${s.mouse.range[0]}..${s.mouse.range[1]} x ${s.mouse.range[2]}..${s.mouse.range[3]}\n` +
      `handler ${hex(s.mouse.handlerSegment, 4)}:${hex(s.mouse.handlerOffset, 4)} mask ${hex(s.mouse.mask, 2)}h`;
    files.textContent = s.files.length ? s.files.map((f) => `${f[0]}: ${f[1] || "?"}`).join("\n") : "none open";
    requests.textContent = (s.startPoll === 0 ? `${s.requests} requests, ${s.polls} polls, ${s.frames} frames\n` :
      `${s.requests} requests and ${s.frames} frames since the panel opened at poll ${s.startPoll}, ${s.polls} polls\n`) +
      s.lastFrame.map((f) => `${String(f[2]).padStart(7)}  ${f[0].padEnd(17)} ${f[1]}`).join("\n");
  }

  function refresh() {
    frame = 0;
    if (closing) {
      if (module._web_inspector_close()) {
        closing = false;
        return;
      }
    } else if (open) {
      const s = JSON.parse(module.UTF8ToString(module._web_inspector_state()));
      if (s) render(s);
    }
    frame = requestAnimationFrame(refresh);
  }

  function setOpen(on) {
    if (on && !module._web_inspector_open()) return;
    open = on;
    state.open = on;
    closing = !on;
    panel.hidden = !on;
    toggle.setAttribute("aria-pressed", on ? "true" : "false");
    toggle.textContent = on ? "Close the inspector" : "Inspector";
    if (!frame) frame = requestAnimationFrame(refresh);
  }
  const onClick = () => setOpen(!open);
  toggle.hidden = false;
  toggle.addEventListener("click", onClick);
  state.setOpen = setOpen;
  // For a page that starts another machine: the panel closes and the button lets go of this one.
  state.detach = () => {
    toggle.removeEventListener("click", onClick);
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    if (open) module._web_inspector_close();
    open = closing = false;
    state.open = false;
    panel.hidden = true;
    toggle.setAttribute("aria-pressed", "false");
    toggle.textContent = "Inspector";
  };
  return state;
}
