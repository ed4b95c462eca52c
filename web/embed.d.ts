// Types of the embedding API (embed.js).

export const MAX_FILE_BYTES: number;
export const MAX_DRIVE_BYTES: number;

export class LoadError extends Error {}
export class UsageError extends Error {}
export class DriveError extends Error {}

/** The name as the DOS side holds it (8.3, upper case), or why it cannot be one. */
export function dosName(name: string): { name: string; error?: undefined } | { name?: undefined; error: string };

export interface DriveFile {
  name: string;
  size: number;
}

/** Files by DOS name, kept in IndexedDB between visits (in memory where there is none). */
export class Drive extends EventTarget {
  readonly persistent: boolean;
  list(): DriveFile[];
  read(name: string): Uint8Array | null;
  write(name: string, bytes: Uint8Array | ArrayBuffer): Promise<string>;
  remove(name: string): Promise<boolean>;
  reset(): Promise<void>;
}
export function openDrive(name?: string): Promise<Drive>;

export interface ModuleDescription {
  programs: string[];
  profiles: { name: string; description: string }[];
  keys: string[];
  hostKeys: { keys: string; action: string }[];
}
/** Whether the browser has WebAssembly's stack switching (the jspi build runs there). */
export function stackSwitching(): boolean;
export function describeModule(options?: { base?: string | URL }): Promise<ModuleDescription>;

export interface MachineOptions {
  canvas: HTMLCanvasElement;
  /** A program of the module (default "desktop"), or "bench". */
  program?: string;
  /** A machine profile (default "svga"). */
  profile?: string;
  /** Take the canvas's pointer and, while it has focus, its keys (default true). */
  input?: boolean;
  /** Pointer lock and relative motion instead of the absolute pointer. */
  relative?: boolean;
  drive?: Drive | null;
  /** An input script applied from the start, on a virtual clock as the headless runner runs it. */
  script?: string | null;
  /**
   * The text of a run file: its program on its profile (program and profile, when given, must be
   * the run's) replayed first from the run's own files, every screen checked against the run's
   * hashes, then live; a divergence ends it with status 2 and "replay diverged at step N (poll P):
   * the screen differs".
   */
  run?: string | null;
  /**
   * Keep the program's whole state every 50 steps of its run (at most 256 MiB), for goToStep; the
   * machine then runs the asyncify build.
   */
  checkpoints?: boolean;
  /**
   * The build of the module: "jspi" (WebAssembly's stack switching; no checkpoints) or "asyncify"
   * (any browser with WebAssembly SIMD). Default: jspi where the browser has stack switching and
   * no checkpoints are wanted, else asyncify.
   */
  build?: "jspi" | "asyncify";
  /** The folder of the module's files, png.js and pako.min.js (default: embed.js's). */
  base?: string | URL;
  /** Members added to the Emscripten module, for extensions with calls of their own. */
  hooks?: Record<string, unknown>;
}

export interface Screenshot {
  name: string;
  png: Uint8Array;
}
export interface ScriptResult {
  screenshots: Screenshot[];
}
export interface Ending {
  status: number;
  message: string;
}

export interface MachineState {
  phase: "loading" | "running" | "ended" | "failed" | "discarded";
  presents: number;
  polls: number;
  frameWaits: number;
  firstGraphics: number | null;
  status: number | null;
  message: string;
  printed: string[];
  settled: boolean;
  waitingForKey: boolean;
  /** A run (the option run, or goToStep) is being replayed: the page's input waits. */
  replaying: boolean;
  replayed: number;
  replaySteps: number;
  /** The build the machine runs on, once chosen. */
  build: "jspi" | "asyncify" | null;
}

export interface ReplayEnd {
  steps: number;
  polls: number;
}

/**
 * Events: "loaded" (ModuleDescription), "started", "firstframe" {ms}, "present" {width, height,
 * top, rows}, "resize" {width, height}, "settled" {polls}, "printed" {text}, "waitingforkey",
 * "screenshot" {png} (asked for with F12 and no caller waiting), "scriptend", "files" (the drive
 * changed), "describe" {text}, "report" {text}, "error" {message, error}, "ended" {status, message},
 * "replayprogress" {applied, steps}, "replayend" {steps, polls} (every screen matched; live from here).
 */
export class Machine extends EventTarget {
  constructor(options: MachineOptions);
  readonly canvas: HTMLCanvasElement;
  readonly program: string;
  readonly profile: string;
  relative: boolean;
  readonly state: MachineState;
  /** The build it runs on ("jspi" or "asyncify"), once started. */
  readonly build: "jspi" | "asyncify" | null;
  /** The Emscripten module: its exported calls reach the machine's state. */
  readonly module: any;
  readonly description?: ModuleDescription;
  readonly started: Promise<void>;
  readonly ended: Promise<Ending>;
  readonly scriptResult?: Promise<ScriptResult>;
  /** With the option run: resolves when its replay ends, rejects when it diverged. */
  readonly replayResult?: Promise<ReplayEnd>;

  move(x: number, y: number): void;
  mickeys(dx: number, dy: number): void;
  buttons(mask: number): void;
  click(x?: number, y?: number): void;
  key(name: string): void;
  type(text: string): void;
  runScript(text: string): Promise<ScriptResult>;
  screenshot(): Promise<Uint8Array>;
  stop(): Promise<Ending>;
  /** The session's run so far (after the end: the run it ended with) as the text of a run file. */
  exportRun(): string;
  /** A run file's text cut after its first `count` steps. */
  cutRun(text: string, count: number): string;
  /**
   * With checkpoints: the screen after step `step` of `run` (this session's run, or a longer one
   * it is the start of, cut after that step) from the latest checkpoint at or before it, the rest
   * replayed and checked; false when no checkpoint can serve.
   */
  goToStep(step: number, run: string): Promise<ReplayEnd> | false;
  dropCheckpointsAfter(step: number): void;
  /**
   * Without checkpoints: the drive's files put back as the program found them at the start of its
   * run (before a fresh machine replays the run to an earlier step); false when they were not kept.
   */
  rewindDrive(): boolean;
  /** Leaves the machine where it stands for good: it draws nothing more and takes no input. */
  discard(): void;

  files(): DriveFile[];
  readFile(name: string): Uint8Array | null;
  writeFile(name: string, bytes: Uint8Array | ArrayBuffer): Promise<string>;
  deleteFile(name: string): Promise<boolean>;

  pixelAt(clientX: number, clientY: number): [number, number];
  fittedSize(areaWidth: number, areaHeight: number, full: boolean): [number, number];
}

export function startMachine(options: MachineOptions): Promise<Machine>;
