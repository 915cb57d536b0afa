// The page around zarb and zarbset: the canvas at a whole-number scale, the keys, the tones
// in Web Audio, the files in IndexedDB, the first key that lets the sound start, and the end
// of the program with its message and a new start. The program's own devices call in here
// through `Module.zarbPage` (frontends/web/run_in_browser.cpp).
'use strict';
(() => {
  const program = document.body.dataset.program;
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const notice = document.getElementById('notice');
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  // A desynchronized canvas reaches the screen without a full frame of the page: the blink of
  // the cursor while the game waits costs the tab less than half as much.
  const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  context2d.fillRect(0, 0, canvas.width, canvas.height);

  // --- the scale: the largest whole number that fits, in device pixels -------------------
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(Math.min(stage.clientWidth * ratio / 640,
                                                  stage.clientHeight * ratio / 400)));
    canvas.style.width = (640 * scale / ratio) + 'px';
    canvas.style.height = (400 * scale / ratio) + 'px';
  }
  new ResizeObserver(fit).observe(stage);  // the tab, and the header when a message shows
  window.addEventListener('resize', fit);    // a new device pixel ratio (zoom)
  fit();

  // --- files: one object store, a file's bytes under its name ----------------------------
  const store = {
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

  // --- sound: one square-wave oscillator per tone, its gain ramped in and out -------------
  const kLevel = 0.25;     // about -12 dBFS, as the desktop speaker plays
  const kRamp = 0.001;     // a millisecond of fade at each start and stop: no clicks
  const kLead = 0.04;      // tones sound this long after the program starts them
  const audio = { context: null, offset: 0, osc: null, gain: null };
  function startAudio() {
    if (audio.context) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try { audio.context = new Context(); } catch (e) { return; }
    audio.context.resume();
  }
  // The audio clock's time for a moment of the program's clock (milliseconds of the page).
  function audioTimeOf(atMs) {
    const c = audio.context;
    let t = atMs / 1000 + audio.offset;
    if (t < c.currentTime || t > c.currentTime + 0.25) {  // first tone, or the clocks drifted
      audio.offset = c.currentTime + kLead - atMs / 1000;
      t = atMs / 1000 + audio.offset;
    }
    return t;
  }
  // A running audio context keeps its thread busy even in silence: it sleeps a second after
  // the last tone and wakes with the next one (the time line follows, see audioTimeOf).
  let idleTimer = null;
  function wakeAudio() {
    clearTimeout(idleTimer);
    idleTimer = null;
    if (audio.context.state === 'suspended') audio.context.resume();
  }
  function idleAudioSoon() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => { if (!audio.osc) audio.context.suspend(); }, 1000);
  }
  function tone(hz, atMs) {
    const c = audio.context;
    if (!c) return;
    if (hz > 0) wakeAudio(); else idleAudioSoon();
    const t = audioTimeOf(atMs);
    if (hz > 0) {
      if (audio.osc) { audio.osc.frequency.setValueAtTime(hz, t); return; }
      const osc = c.createOscillator();
      const gain = c.createGain();
      osc.type = 'square';
      osc.frequency.setValueAtTime(hz, t);
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(kLevel, t + kRamp);
      osc.connect(gain).connect(c.destination);
      osc.start(t);
      audio.osc = osc;
      audio.gain = gain;
    } else if (audio.osc) {
      audio.gain.gain.setValueAtTime(kLevel, t);
      audio.gain.gain.linearRampToValueAtTime(0, t + kRamp);
      audio.osc.stop(t + kRamp);
      const osc = audio.osc, gain = audio.gain;
      osc.onended = () => { osc.disconnect(); gain.disconnect(); };
      audio.osc = null;
      audio.gain = null;
    }
  }

  // --- the program's waits: a timer, or a key when the program waits for one -------------
  let waker = null;
  function wait(ms, wakeOnKey) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => { waker = null; resolve(0); },
                               Math.min(Math.max(ms, 0), 0x7fffffff));
      waker = wakeOnKey ? () => { clearTimeout(timer); waker = null; resolve(1); } : null;
    });
  }

  // --- the program ------------------------------------------------------------------------
  let state = 'loading';  // loading, notice, running, ended
  let module = null;
  let stored = [];
  let gesture = false;
  const early = [];       // keys pressed after the first one, before the program runs
  // When the program became ready and showed its first frame, for the measurements.
  window.zarbTimes = { load: performance.now() };

  function blit(heap, rgba, x, y, w, h) {
    const image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, 640 * 400 * 4), 640, 400);
    context2d.putImageData(image, 0, 0, x, y, w, h);
    if (!window.zarbTimes.firstFrame) window.zarbTimes.firstFrame = performance.now();
  }

  function ended(code, message) {
    state = 'ended';
    const what = code === 0 ? 'The program has ended.' :
                 code === 255 ? 'The program was stopped (Ctrl+Break).' :
                 `The program stopped with exit code ${code}.`;
    status.textContent = [what, message, 'Press a key or the button to start it again.']
      .filter(Boolean).join(' ');
    status.hidden = false;
    again.hidden = false;
    document.body.dataset.exitCode = String(code);
  }

  async function prepare() {
    await store.open();
    stored = await store.loadAll();
    const factory = window[program === 'zarb' ? 'createZarb' : 'createZarbset'];
    module = await factory({
      noInitialRun: true,
      zarbPage: {
        get stored() { return stored; },
        blit: (rgba, x, y, w, h) => blit(module.HEAPU8, rgba, x, y, w, h),
        wait, tone,
        stage: (name, bytes) => store.stage(name, bytes),
        commit: () => store.commit(),
        ended,
      },
    });
    window.zarbTimes.ready = performance.now();
    state = 'notice';
    if (gesture) run();
  }

  function sendKey(event) {
    const buffer = module._zarb_web_key_buffer();
    const bytes = new TextEncoder().encode(event.key).subarray(0, 63);
    module.HEAPU8.set(bytes, buffer);
    module.HEAPU8[buffer + bytes.length] = 0;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                      (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
    const consumed = module._zarb_web_key(modifiers) !== 0;
    if (waker) waker();
    return consumed;
  }

  function run() {
    state = 'running';
    notice.hidden = true;
    canvas.focus();
    delete document.body.dataset.exitCode;
    for (const event of early.splice(0)) sendKey(event);
    module.callMain([]);
  }

  function firstGesture() {
    gesture = true;
    startAudio();
    notice.textContent = 'Loading...';
    if (state === 'notice') run();
  }

  async function restart() {
    status.hidden = true;
    again.hidden = true;
    state = 'loading';
    module = null;
    await prepare();  // runs the new program: the gesture is behind us
  }

  const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'OS']);
  window.addEventListener('keydown', (event) => {
    const target = document.activeElement;
    if (target && target !== canvas && target !== document.body) return;  // a link, the button
    if (state === 'running') {
      if (sendKey(event)) event.preventDefault();
      return;
    }
    if (modifierKeys.has(event.key)) return;
    event.preventDefault();
    if (state === 'ended') { restart(); return; }
    if (gesture) { early.push({ key: event.key, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey,
                                altKey: event.altKey, metaKey: event.metaKey }); return; }
    firstGesture();
  });
  canvas.addEventListener('pointerdown', () => { canvas.focus(); if (!gesture) firstGesture(); });
  notice.addEventListener('pointerdown', () => { if (!gesture) firstGesture(); });
  again.addEventListener('click', () => { if (state === 'ended') restart(); });

  const script = document.createElement('script');
  script.src = program + '.js';
  script.onload = () => prepare();
  document.head.appendChild(script);
  canvas.focus();
})();
