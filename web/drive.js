// The emulated PC's drive as the page keeps it: files by DOS name, held in IndexedDB so that they
// stay between visits (in memory only where the browser gives no IndexedDB, as in some private
// windows).  A machine started with a drive finds its files in its DOS drive and leaves there what
// it writes (embed.js copies both ways).

export const MAX_FILE_BYTES = 8 << 20; // one file
export const MAX_DRIVE_BYTES = 32 << 20; // all of them: the drive lives in the module's memory

const NAME_CHARACTERS = /^[A-Z0-9!#$%&'()\-@^_`{}~]+$/;

// The name as the DOS side holds it (8.3, upper case, no path), or an error that says why not.
export function dosName(name) {
  const upper = String(name).toUpperCase();
  const dot = upper.lastIndexOf(".");
  const base = dot < 0 ? upper : upper.slice(0, dot), extension = dot < 0 ? "" : upper.slice(dot + 1);
  const shown = upper.length > 40 ? upper.slice(0, 40) + "…" : upper;
  if (!base.length || base.length > 8 || extension.length > 3 || (dot >= 0 && !extension.length))
    return { error: `"${shown}" is not a DOS file name: at most 8 characters, a dot and at most 3 more (as PICTURE.RAW)` };
  if (!NAME_CHARACTERS.test(base) || (extension && !NAME_CHARACTERS.test(extension)))
    return { error: `"${shown}" is not a DOS file name: letters, digits and ! # $ % & ' ( ) - @ ^ _ \` { } ~ only` };
  if (/^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/.test(base))
    return { error: `"${shown}" is the name of a DOS device (${base}), not of a file` };
  return { name: upper };
}

export class DriveError extends Error {}

function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

export class Drive extends EventTarget {
  constructor(database, files) {
    super();
    this.database = database; // null: kept in memory only
    this.files = files; // name -> Uint8Array
  }

  get persistent() {
    return this.database !== null;
  }

  list() {
    return [...this.files.entries()].map(([name, bytes]) => ({ name, size: bytes.length }))
      .sort((a, b) => (a.name < b.name ? -1 : 1));
  }

  read(name) {
    const checked = dosName(name);
    return checked.name && this.files.has(checked.name) ? this.files.get(checked.name).slice() : null;
  }

  bytesUsed(except) {
    let total = 0;
    for (const [name, bytes] of this.files) if (name !== except) total += bytes.length;
    return total;
  }

  // Puts a file on the drive (replacing one of the name); throws DriveError when refused.
  async write(name, data) {
    const checked = dosName(name);
    if (checked.error) throw new DriveError(checked.error);
    const bytes = data instanceof Uint8Array ? data.slice() : new Uint8Array(data);
    if (bytes.length > MAX_FILE_BYTES)
      throw new DriveError(`${checked.name} is ${bytes.length} bytes; a file on the drive may have at most ` +
        `${MAX_FILE_BYTES} (${MAX_FILE_BYTES >> 20} MB)`);
    if (this.bytesUsed(checked.name) + bytes.length > MAX_DRIVE_BYTES)
      throw new DriveError(`${checked.name} does not fit: the drive holds at most ${MAX_DRIVE_BYTES >> 20} MB ` +
        "in all; delete files first");
    this.files.set(checked.name, bytes);
    await this.store((s) => s.put(bytes, checked.name));
    this.dispatchEvent(new Event("change"));
    return checked.name;
  }

  async remove(name) {
    const checked = dosName(name);
    if (!checked.name || !this.files.delete(checked.name)) return false;
    await this.store((s) => s.delete(checked.name));
    this.dispatchEvent(new Event("change"));
    return true;
  }

  // Every file gone, here and in the browser's store.
  async reset() {
    this.files.clear();
    await this.store((s) => s.clear());
    this.dispatchEvent(new Event("change"));
  }

  async store(change) {
    if (!this.database) return;
    const transaction = this.database.transaction("files", "readwrite");
    change(transaction.objectStore("files"));
    await new Promise((resolve, reject) => {
      transaction.oncomplete = resolve;
      transaction.onerror = transaction.onabort = () => reject(transaction.error);
    });
  }
}

// The drive kept under `name` in this browser (an empty one the first time).
export async function openDrive(name = "dosdesk-drive") {
  const files = new Map();
  let database = null;
  try {
    if (typeof indexedDB === "undefined") throw new Error("no IndexedDB");
    const opening = indexedDB.open(name, 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore("files");
    database = await request(opening);
    const transaction = database.transaction("files", "readonly").objectStore("files");
    const [keys, values] = await Promise.all([request(transaction.getAllKeys()), request(transaction.getAll())]);
    keys.forEach((key, i) => files.set(String(key), new Uint8Array(values[i])));
  } catch (e) {
    database = null; // the files stay for this visit only
  }
  return new Drive(database, files);
}
