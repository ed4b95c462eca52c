// The page's runs: the session's run saved as a run file, a run file loaded and replayed (every
// screen checked against its hashes), and the timeline that steps back and forward through the
// run's input steps.  A step of the timeline is reached by replaying the run, cut after that step,
// from the start on a fresh machine; input given there drops the steps that were undone, as an
// editor's undo does.
const $ = (id) => document.getElementById(id);
const stepsOf = (text) => (text.match(/^@/gm) || []).length;

export function setUpRuns({ machine, launch, setStatus, showError, offer, programName }) {
  const back = $("step-back"), forward = $("step-forward"), slider = $("timeline"), shown = $("step-text");
  // While stepped back: the run with its undone future ({text, steps}); null while the machine's
  // own run is the whole of it.
  let kept = null;
  let at = 0; // the step shown
  let busy = false;
  let lastMs = null; // how long the last step of the timeline took to show
  let lastHow = "";

  // While a fresh machine replays a run (about a second for each thousand steps): what for, and
  // how far it has come, in the status line (attach listens).
  let replayingFor = null;

  const liveSteps = () => {
    const m = machine();
    if (!m || !m.module || m.state.phase === "loading") return -1;
    return m.module._web_run_steps();
  };

  function update() {
    const m = machine();
    const n = liveSteps();
    // Input given at an earlier step: the steps after it are gone.
    if (kept && m && !m.state.replaying && !busy && n > at) {
      kept = null;
      m.dropCheckpointsAfter(at);
    }
    if (!kept && n >= 0 && !busy) at = n;
    const total = kept ? kept.steps : at;
    slider.max = String(total);
    slider.value = String(at);
    shown.textContent = `step ${at} of ${total}`;
    back.disabled = busy || at === 0;
    forward.disabled = busy || at >= total;
    slider.disabled = busy || total === 0;
  }

  // Shows the screen after `step` of the run (0: before its first): the run cut there, replayed.
  async function goTo(step) {
    const m = machine();
    if (!m || busy) return;
    if (!kept) {
      const text = m.exportRun();
      kept = { text, steps: stepsOf(text) };
    }
    step = Math.max(0, Math.min(kept.steps, step | 0));
    const start = performance.now();
    const text = step >= kept.steps ? kept.text : m.cutRun(kept.text, step);
    busy = true;
    at = step;
    update();
    try {
      // From the latest checkpoint before the step, or else a fresh machine from the start.
      let how = "from a checkpoint";
      const going = m.goToStep(step, text);
      if (going) {
        await going;
      } else {
        how = "from its start";
        replayingFor = `Step ${step} of ${kept.steps}: the run replayed from its start`;
        setStatus(`${replayingFor} ...`);
        m.rewindDrive();
        await launch({ run: text });
        await machine().replayResult;
      }
      lastMs = performance.now() - start;
      lastHow = how;
      setStatus(`Step ${step} of ${kept.steps}, shown ${Math.round(lastMs)} ms after it was asked for ` +
        `(the run replayed ${how}, every screen checked).`);
    } catch (e) {
      showError(e.message);
    } finally {
      busy = false;
      replayingFor = null;
      update();
    }
  }

  async function load(text) {
    kept = null;
    busy = true;
    update();
    try {
      replayingFor = "The run loaded";
      setStatus(`${replayingFor}: replaying it ...`);
      await launch({ run: text });
      const { steps } = await machine().replayResult;
      setStatus(`The run replayed: ${steps} steps, every screen as the run has it; the program goes on from there.`);
    } catch (e) {
      showError(e.message);
    } finally {
      busy = false;
      replayingFor = null;
      update();
    }
  }

  function save() {
    const m = machine();
    try {
      const text = m.exportRun();
      const name = `${m.program}-${++saved}.run`;
      offer(new TextEncoder().encode(text), name, "text/plain");
      if (window.dosdesk) window.dosdesk.lastRun = { name, text };
    } catch (e) {
      showError("The run could not be saved: " + e.message);
    }
  }
  let saved = 0;

  back.addEventListener("click", () => goTo(at - 1));
  forward.addEventListener("click", () => goTo(at + 1));
  slider.addEventListener("change", () => goTo(Number(slider.value)));
  $("save-run").addEventListener("click", save);
  $("load-run").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (file) load(await file.text());
  });
  setInterval(update, 250);

  // What the browser test and other scripts reach.
  if (window.dosdesk)
    window.dosdesk.runs = { goTo, load, save, get at() { return at; }, get steps() { return kept ? kept.steps : at; },
      get busy() { return busy; }, get lastMs() { return lastMs; }, get lastHow() { return lastHow; } };

  return {
    update,
    attach(m) {
      m.addEventListener("settled", update);
      m.addEventListener("replayend", update);
      m.addEventListener("replayprogress", ({ detail }) => {
        if (replayingFor)
          setStatus(`${replayingFor}: ${detail.applied} of ${detail.steps} steps replayed, every screen checked ...`);
      });
    },
  };
}
