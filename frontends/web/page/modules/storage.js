// The program's files in the browser's storage, and the writers' lock the tabs of the site
// share: one IndexedDB object store, a file's bytes under its name; the browser's own locks.
export const store = {
  db: null,
  staged: [],
  async open() {
    try {
      this.db = await new Promise((resolve, reject) => {
        const request = indexedDB.open('zarb', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('files');
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('blocked'));
      });
    } catch (e) {
      this.db = null;  // no storage: every write stops the program with its error
    }
  },
  async loadAll() {
    if (!this.db) return [];
    try {
      return await new Promise((resolve, reject) => {
        const files = this.db.transaction('files', 'readonly').objectStore('files');
        const keys = files.getAllKeys();
        const values = files.getAll();
        values.onsuccess = () => resolve(keys.result.map((name, i) =>
          ({ name: String(name), bytes: new Uint8Array(values.result[i]) })));
        values.onerror = () => reject(values.error);
      });
    } catch (e) {
      this.db = null;
      return [];
    }
  },
  // One file as stored now: its bytes, null when there is none, undefined when unreadable.
  async load(name) {
    if (!this.db) return undefined;
    try {
      return await new Promise((resolve, reject) => {
        const get = this.db.transaction('files', 'readonly').objectStore('files').get(name);
        get.onsuccess = () => resolve(get.result === undefined ? null : new Uint8Array(get.result));
        get.onerror = () => reject(get.error);
      });
    } catch (e) {
      return undefined;
    }
  },
  stage(name, bytes) { this.staged.push([name, bytes]); },
  // All staged changes in one transaction. 0 done, 1 no storage, 2 full, 3 refused.
  async commit() {
    const changes = this.staged;
    this.staged = [];
    if (!this.db) return 1;
    const failure = (e) => (e && e.name === 'QuotaExceededError' ? 2 : 3);
    try {
      return await new Promise((resolve) => {
        const tx = this.db.transaction('files', 'readwrite', { durability: 'strict' });
        const files = tx.objectStore('files');
        for (const [name, bytes] of changes) {
          if (bytes) files.put(bytes, name); else files.delete(name);
        }
        tx.oncomplete = () => resolve(0);
        tx.onabort = () => resolve(failure(tx.error));
      });
    } catch (e) {
      return failure(e);
    }
  },
};

// --- the writers' lock: the tabs of the site rank into one table one at a time ---------
// lock() resolves to a handle (>= 1) once this tab holds the lock for the file, with the
// file as stored now in `lockedFile()` (null: none; undefined: not read), to 0 where the
// browser has no locks, and to -1 when another tab held it longer than `waitMs`.
const locks = { held: new Map(), next: 1 };
let locked;

export const lockedFile = () => locked;

export async function lock(name, waitMs) {
  locked = undefined;
  if (!navigator.locks) return 0;
  const handle = locks.next++;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), waitMs);
  const got = await new Promise((resolve) => {
    navigator.locks.request('zarb:' + name, { signal: abort.signal }, () => {
      clearTimeout(timer);
      resolve(true);
      return new Promise((release) => locks.held.set(handle, release));
    }).catch(() => resolve(false));
  });
  if (!got) return -1;
  locked = await store.load(name);
  return handle;
}

export function unlock(handle) {
  const release = locks.held.get(handle);
  locks.held.delete(handle);
  if (release) release();
}
