// The page around zarb and zarbset: the canvas fitted to the space, the keys, touch and
// gamepads, the tones in Web Audio with the player's volume and mute, the files in IndexedDB,
// the first key that lets the sound start, the pause while nobody sees the game, the end of
// the program with its message and a new start, the recorded sessions (saved, shared as a
// link, played from a link, a file or a drop), what a phone does for a game (the screen kept
// awake, a buzz at a crash, full screen, the touch hint), and the service worker that keeps
// the page's files for visits without the network.
// The program's own devices call in here through `Module.zarbPage`
// (frontends/web/run_in_browser.cpp).
'use strict';
(() => {
  const program = document.body.dataset.program;
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const notice = document.getElementById('notice');
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const muteButton = document.getElementById('mute');
  const volumeSlider = document.getElementById('volume');
  const volumeShown = document.getElementById('volume-shown');
  // A desynchronized canvas reaches the screen without a full frame of the page: the blink of
  // the cursor while the game waits costs the tab less than half as much.
  const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
  context2d.fillRect(0, 0, canvas.width, canvas.height);
  // The screen as it looks in the shown half of the blink (the blinking text and the cursor
  // there), laid over the screen's canvas, which holds the hidden half, for that half: a blink
  // costs the tab no drawing at all.
  const blinkLayer = document.getElementById('blink');
  const blinkContext = blinkLayer.getContext('2d', { alpha: false, desynchronized: true });
  // A touch screen has the strip of keys, the touch hint and the phone's layouts (page.css).
  const touchScreen = navigator.maxTouchPoints > 0 || 'ontouchstart' in window;
  if (touchScreen) document.body.dataset.touch = '';

  // --- the scale: the largest size that fits, in device pixels --------------------------
  // A whole number of device pixels per picture pixel keeps every pixel the same square. Where
  // the largest such scale fills too little of the space, the picture fills the space instead,
  // sampled nearest-neighbour: a picture pixel then covers n or n + 1 device pixels, and none
  // is blended or lost. On a fine screen (a phone's: two or more device pixels to a CSS pixel)
  // that unevenness is too small to see, and the whole scale must fill 90 %; elsewhere it shows
  // a little, and the whole scale is kept down to 75 % (a laptop's 1366 x 768 would otherwise
  // show 640 x 400). The canvas is always a whole number of device pixels, so no pixel of its
  // edges is dropped or blended. A space smaller than the picture would lose rows and columns
  // of it, strokes of the letters among them: there the picture keeps scale 1, the stage grows
  // to hold it, and the page scrolls, showing as much of the picture as the tab can.
  const wholeScaleFill = (ratio) => (ratio >= 2 ? 0.9 : 0.75);
  let scrolledFor = '';
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    // The space the page offers, measured with the stage's own size let go; its exact size:
    // clientWidth and clientHeight round, and a stage of 234.8 pixels would get a picture of
    // 235 that it cannot hold.
    stage.style.minWidth = stage.style.minHeight = '';
    const space = stage.getBoundingClientRect();
    const fill = Math.min(space.width * ratio / 640, space.height * ratio / 400);
    const whole = Math.floor(fill);
    const small = whole < 1;
    const scale = small ? 1 : whole >= wholeScaleFill(ratio) * fill ? whole : fill;
    // Whole device pixels, so that the canvas's edges fall on them.
    const width = (Math.floor(640 * scale) / ratio) + 'px';
    const height = (Math.floor(400 * scale) / ratio) + 'px';
    canvas.style.width = blinkLayer.style.width = width;
    canvas.style.height = blinkLayer.style.height = height;
    if (small) {
      stage.style.minWidth = width;
      stage.style.minHeight = height;
      document.body.dataset.small = '';
      // Once for each size of the tab: a message shown later in the header is not scrolled away.
      const view = `${innerWidth}x${innerHeight}@${ratio}`;
      if (view !== scrolledFor) canvas.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      scrolledFor = view;
    } else {
      delete document.body.dataset.small;
      scrolledFor = '';
    }
  }
  // The space is the tab less the header (which grows when a message shows) and the strip of
  // keys; the stage itself is not watched, since a small space stretches it.
  {
    const observer = new ResizeObserver(fit);
    for (const part of [document.documentElement, document.querySelector('header'), document.getElementById('touchkeys')]) {
      observer.observe(part);
    }
  }
  window.addEventListener('resize', fit);    // a new device pixel ratio (zoom)
  window.addEventListener('orientationchange', fit);  // a turned phone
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
  // file as stored now in `lockedFile` (null: none; undefined: not read), to 0 where the
  // browser has no locks, and to -1 when another tab held it longer than `waitMs`.
  const locks = { held: new Map(), next: 1 };
  let lockedFile;
  async function lock(name, waitMs) {
    lockedFile = undefined;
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
    lockedFile = await store.load(name);
    return handle;
  }
  function unlock(handle) {
    const release = locks.held.get(handle);
    locks.held.delete(handle);
    if (release) release();
  }

  // --- sound: one square-wave oscillator per tone, its gain ramped in and out -------------
  const kLevel = 0.25;     // about -12 dBFS, as the desktop speaker plays
  const kRamp = 0.001;     // a millisecond of fade at each start and stop: no clicks
  const kLead = 0.04;      // tones sound this long after the program starts them
  const kPendingLimit = 4096;  // events kept while the sound wakes; a flood must not eat memory
  // `pending` is a list while the context wakes: its events wait for the running clock.
  // `sleeping` is set once the page has asked the context to sleep, whatever its state says yet.
  const audio = { context: null, offset: 0, osc: null, gain: null, last: 0, pending: null, sleeping: false,
                  master: null };
  function startAudio() {
    if (audio.context) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try { audio.context = new Context(); } catch (e) { return; }
    connectVolume();
    audio.pending = [];
    audio.context.resume().then(playPending, playPending);
  }
  // The audio clock's time for a moment of the program's clock (milliseconds of the page).
  // Only a tone that starts from silence may move the time line, never one that sounds, so
  // each tone keeps its length; and never before what is already placed.
  function audioTimeOf(atMs) {
    const c = audio.context;
    let t = atMs / 1000 + audio.offset;
    if (!audio.osc && (t < c.currentTime || t > c.currentTime + 0.25)) {  // first tone, or the clocks drifted
      audio.offset = Math.max(c.currentTime + kLead, audio.last) - atMs / 1000;
      t = atMs / 1000 + audio.offset;
    }
    return t;
  }
  // A running audio context keeps its thread busy even in silence: it sleeps a second after
  // the last tone and wakes with the next one. Its clock stands still while it sleeps and
  // starts again only some time after it is asked to wake, so tones that come meanwhile wait,
  // and the whole schedule of them is placed once the clock runs: each keeps its length and
  // its distance from the others, however long the waking takes.
  let idleTimer = null;
  function wakeAudio() {
    clearTimeout(idleTimer);
    idleTimer = null;
    if (audio.pending || (!audio.sleeping && audio.context.state === 'running')) return;
    audio.sleeping = false;
    audio.pending = [];
    audio.context.resume().then(playPending, playPending);
  }
  function idleAudioSoon() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (audio.osc || audio.pending) return;
      audio.sleeping = true;
      audio.context.suspend();
    }, 1000);
  }
  function playPending() {
    const events = audio.pending || [];
    audio.pending = null;
    const c = audio.context;
    if (c.state !== 'running') return;  // it would not wake: silent, as without sound
    if (events.length === 0) return;
    audio.offset = Math.max(c.currentTime + kLead, audio.last) - events[0][1] / 1000;
    for (const [hz, atMs] of events) place(hz, atMs / 1000 + audio.offset);
    if (!audio.osc) idleAudioSoon();
  }
  function tone(hz, atMs) {
    const c = audio.context;
    if (!c || !audible()) return;  // muted: no oscillator at all, the game's time runs on
    if (hz > 0) wakeAudio(); else idleAudioSoon();
    if (audio.pending) {
      // Past the limit a start is dropped, and a stop kept only where it ends a kept start.
      const open = audio.pending.length > 0 && audio.pending[audio.pending.length - 1][0] > 0;
      if (audio.pending.length < kPendingLimit || (hz <= 0 && open)) audio.pending.push([hz, atMs]);
      return;
    }
    place(hz, audioTimeOf(atMs));
  }
  // Puts a start, a change of pitch or a stop on the audio clock at `t`.
  function place(hz, t) {
    const c = audio.context;
    audio.last = t;
    if (hz > 0) {
      if (audio.osc) { audio.osc.frequency.setValueAtTime(hz, t); return; }
      const osc = c.createOscillator();
      const gain = c.createGain();
      osc.type = 'square';
      osc.frequency.setValueAtTime(hz, t);
      gain.gain.setValueAtTime(0, t);
      gain.gain.linearRampToValueAtTime(kLevel, t + kRamp);
      osc.connect(gain).connect(audio.master);
      osc.start(t);
      audio.osc = osc;
      audio.gain = gain;
    } else if (audio.osc) {
      audio.gain.gain.setValueAtTime(kLevel, t);
      endTone(t);
    }
  }
  // The sounding tone fades out from its level at t over a millisecond, and ends.
  function endTone(t) {
    audio.gain.gain.linearRampToValueAtTime(0, t + kRamp);
    audio.osc.stop(t + kRamp);
    audio.last = t + kRamp;
    const osc = audio.osc, gain = audio.gain;
    osc.onended = () => { osc.disconnect(); gain.disconnect(); };
    audio.osc = null;
    audio.gain = null;
  }

  // --- the player's volume and mute, kept for the site (not among the game's files) -------
  // The volume runs 0..100 as loud as the ear hears it, with the desktop speaker's curve:
  // each halving of the number is 10 dB less, so 50 sounds half as loud as 100.
  const sound = { volume: 100, muted: false };
  const kStoredVolume = 'zarb.volume';
  const kStoredMuted = 'zarb.muted';
  function volumeGain(volume) {
    if (volume <= 0) return 0;
    if (volume >= 100) return 1;
    return Math.pow(volume / 100, 1 / (2 * Math.log10(2)));
  }
  function audible() { return !sound.muted && sound.volume > 0; }
  // A whole number from `low` to `high` stored under `name`, or null for anything else (no
  // storage, nothing stored, a value that is not such a number).
  function storedNumber(name, low, high) {
    let text = null;
    try { text = window.localStorage.getItem(name); } catch (e) { return null; }
    if (typeof text !== 'string' || !/^[0-9]{1,3}$/.test(text)) return null;
    const value = Number(text);
    return value >= low && value <= high ? value : null;
  }
  function keep(name, value) {
    try { window.localStorage.setItem(name, String(value)); } catch (e) { /* kept for this visit */ }
  }
  // All tones go through one gain at the player's level.
  function connectVolume() {
    audio.master = audio.context.createGain();
    audio.master.gain.value = audible() ? volumeGain(sound.volume) : 0;
    audio.master.connect(audio.context.destination);
  }
  // Silence at once: the sounding tone fades out over its millisecond and ends.
  function hushAudio() {
    if (audio.pending) audio.pending.length = 0;  // tones waiting for the sound to wake: dropped
    if (!audio.context || !audio.osc) return;
    const t = audio.context.currentTime;
    audio.gain.gain.cancelScheduledValues(t);
    audio.gain.gain.setValueAtTime(audio.gain.gain.value, t);
    endTone(t);
  }
  function showSound() {
    muteButton.textContent = sound.muted ? 'Sound off' : 'Sound on';
    muteButton.setAttribute('aria-pressed', String(sound.muted));
    muteButton.title = sound.muted ? 'Turn the sound on' : 'Mute the sound';
    volumeSlider.value = String(sound.volume);
    volumeShown.textContent = String(sound.volume);
    volumeSlider.setAttribute('aria-valuetext', sound.muted ? `${sound.volume}, muted` : String(sound.volume));
    document.body.dataset.sound = audible() ? 'on' : 'off';
  }
  // The level as it now stands; a page that has not made a sound yet makes its audio context
  // only once the sound is wanted.
  function applySound() {
    showSound();
    if (!audible()) {
      hushAudio();
      if (audio.context) idleAudioSoon();
    } else if (gesture) {
      startAudio();
    }
    if (audio.master) {
      audio.master.gain.cancelScheduledValues(audio.context.currentTime);
      audio.master.gain.value = audible() ? volumeGain(sound.volume) : 0;
    }
  }
  {
    const volume = storedNumber(kStoredVolume, 0, 100);
    if (volume !== null) sound.volume = volume;
    sound.muted = storedNumber(kStoredMuted, 0, 1) === 1;
    showSound();
  }
  muteButton.addEventListener('click', () => {
    sound.muted = !sound.muted;
    keep(kStoredMuted, sound.muted ? 1 : 0);
    applySound();
    canvas.focus();  // the next key is the game's again
  });
  volumeSlider.addEventListener('input', () => {
    sound.volume = Number(volumeSlider.value);
    keep(kStoredVolume, sound.volume);
    applySound();
  });
  // Dragged or tapped, the slider gives the keys back to the game when let go.
  volumeSlider.addEventListener('pointerup', () => canvas.focus());
  // Keys a control with the focus keeps; any other key goes on to the game, and the focus
  // with it.
  const sliderKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
                              'PageUp', 'PageDown', 'Tab']);
  function controlKeeps(target, event) {
    if (event.altKey || event.metaKey) return true;  // the browser's and the access keys
    if (modifierKeys.has(event.key)) return true;    // Shift alone, as for Shift+Tab
    if (target === volumeSlider) return sliderKeys.has(event.key);
    if (target === muteButton || target === fullscreenButton) return event.key === 'Tab' || event.key === ' ' || event.key === 'Enter';
    return true;  // the link and the start-again button take their own keys
  }

  // --- the blink: 16 frames shown and 16 hidden at the VGA's 70 Hz -----------------------
  // The program says when something on its screen blinks and when its blink started (on the
  // page's clock); the layer is shown and hidden on time from here, the program sleeping on.
  // While the tab is hidden nobody sees it, and it waits for the tab to show again.
  const kBlinkHalfMs = 16000 / 70;
  const blink = { startMs: 0, timer: null, active: false };
  function blinkTick() {
    if (document.hidden) { blink.timer = null; return; }
    const elapsed = performance.now() - blink.startMs;
    const shownHalf = elapsed < 0 || Math.floor(elapsed / kBlinkHalfMs) % 2 === 0;
    blinkLayer.style.visibility = shownHalf ? 'visible' : 'hidden';
    const next = elapsed < 0 ? -elapsed : kBlinkHalfMs - (elapsed % kBlinkHalfMs);
    blink.timer = setTimeout(blinkTick, next + 0.5);  // just past the change
  }
  function blinking(active, startMs) {
    clearTimeout(blink.timer);
    blink.timer = null;
    blink.startMs = startMs;
    blink.active = active;
    if (active) blinkTick(); else blinkLayer.style.visibility = 'hidden';
  }
  // The last screen stays in the shown half: the layer while something blinked, else the
  // screen's canvas itself.
  function stopBlinking() {
    clearTimeout(blink.timer);
    blink.timer = null;
    blinkLayer.style.visibility = blink.active ? 'visible' : 'hidden';
    blink.active = false;
  }
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && blink.active && blink.timer === null) blinkTick();
  });

  // --- the program's waits: a timer, or a key when the program waits for one -------------
  // A timer that rings while the game is paused ends its wait only once the pause is over.
  let waker = null;
  let waitTimer = null;
  function wait(ms, wakeOnKey) {
    return new Promise((resolve) => {
      const end = (byKey) => {
        clearTimeout(waitTimer);
        waker = waitTimer = pause.wake = null;
        resolve(byKey);
      };
      waitTimer = setTimeout(() => { if (pause.on) pause.wake = () => end(0); else end(0); },
                             Math.min(Math.max(ms, 0), 0x7fffffff));
      waker = wakeOnKey ? () => end(1) : null;
    });
  }
  // A program that has failed never wakes again.
  function endWaits() {
    clearTimeout(waitTimer);
    waker = waitTimer = pause.wake = null;
  }

  // --- the pause: time stops while nobody sees the game ----------------------------------
  // While the tab is hidden (another tab or app in front, the phone's screen off) the
  // program's clock stands still and no key reaches it; shown again, the page waits for a tap
  // or a key, which the program does not get either. The program's clock is the page's less
  // the time paused, and its time line (console/pace_keeper.h) runs on it: a pause of the game
  // that spans the time away ends as far on as it had left to go, and no burst of steps makes
  // up for it. The program knows nothing of it.
  const pause = { on: false, since: 0, held: 0, wake: null };
  function programNow() {
    const now = performance.now();
    return now - pause.held - (pause.on ? now - pause.since : 0);
  }
  function beginPause() {
    if (pause.on || state !== 'running') return;
    pause.on = true;
    pause.since = performance.now();
    hushAudio();  // a step's tone would sound on through all of it
    if (audio.context) idleAudioSoon();  // and the sound sleeps, as after any last tone
    notice.textContent = 'Paused: tap or press a key';
    notice.hidden = false;
    document.body.dataset.paused = '';
  }
  // `wakes`: the program's wait ends now if its time has come meanwhile (not when the program
  // has ended under the pause).
  function endPause(wakes = true) {
    if (!pause.on) return;
    pause.held += performance.now() - pause.since;
    pause.on = false;
    notice.hidden = true;
    delete document.body.dataset.paused;
    const wake = pause.wake;
    pause.wake = null;
    if (!wakes) return;
    canvas.focus();
    keepAwake();
    if (wake) wake();
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      beginPause();
      letSleep();
    } else if (!pause.on) {
      keepAwake();
    }
  });

  // --- recordings: every session is recorded in memory; a link, a file or a drop plays one --
  const playButton = document.getElementById('play');
  const fileInput = document.getElementById('file');
  const saveButton = document.getElementById('save');
  const linkButton = document.getElementById('link');
  let recorded = null;  // the last session's recording
  let replay = null;    // the recording the next run plays
  let playing = null;   // the recording this run plays
  let verdict = '';     // what the playback found
  const kAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  function base64url(bytes) {
    let out = '', bits = 0, count = 0;
    for (const b of bytes) {
      bits = (bits << 8) | b; count += 8;
      while (count >= 6) { count -= 6; out += kAlphabet[(bits >> count) & 63]; }
      bits &= 0xff;
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
  }
  function fromBase64url(text) {
    const out = [];
    let bits = 0, count = 0;
    for (const c of text) {
      const v = kAlphabet.indexOf(c);
      if (v < 0) throw new Error('not URL-safe base64');
      bits = ((bits << 6) | v) & 0xffff; count += 6;
      if (count >= 8) { count -= 8; out.push((bits >> count) & 0xff); }
    }
    if (count >= 6 || out.length === 0) throw new Error('not URL-safe base64');
    return new Uint8Array(out);
  }
  const through = async (bytes, stream) =>
    new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
  async function linkOf(bytes) {
    return location.href.split('#')[0] + '#replay=' + base64url(await through(bytes, new CompressionStream('deflate-raw')));
  }
  // A link of a few hundred kilobytes can inflate to gigabytes: it is inflated a little of it
  // at a time and refused as soon as it grows past the largest session a reader takes (the
  // program says how large that is), as the native reader refuses it.
  const kInflateStep = 1024;  // bytes of the link at a time: a megabyte at most comes out of it
  class TooLarge extends Error {}
  let knowLargest;
  const largestKnown = new Promise((resolve) => { knowLargest = resolve; });
  async function recordingOfLink(hash) {
    const deflated = fromBase64url(hash.slice('#replay='.length));
    const largest = await largestKnown;
    const inflating = new DecompressionStream('deflate-raw');
    const writer = inflating.writable.getWriter();
    const reader = inflating.readable.getReader();
    const feeding = (async () => {
      for (let at = 0; at < deflated.length; at += kInflateStep) await writer.write(deflated.subarray(at, at + kInflateStep));
      await writer.close();
    })();
    feeding.catch(() => {});  // a link that does not inflate fails the reading as well
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > largest) {
        reader.cancel().catch(() => {});
        throw new TooLarge();
      }
      parts.push(value);
    }
    await feeding;
    if (size === 0) throw new Error('an empty recording');  // else it would be no link at all
    const bytes = new Uint8Array(size);
    for (let part = 0, at = 0; part < parts.length; at += parts[part++].length) bytes.set(parts[part], at);
    return bytes;
  }
  async function readLink(hash) {
    try {
      playRecording(await recordingOfLink(hash), false);
    } catch (e) {
      const tooLarge = e instanceof TooLarge;
      say(tooLarge ? "The link's recording is not played: it is larger than any recorded session."
                   : "The link's recording does not decode.");
      document.body.dataset.replayVerdict = tooLarge ? 'too large' : 'undecodable';
    }
  }
  function say(text) {
    status.textContent = text;
    status.hidden = false;
  }
  // After a campaign or a match the program hands over the session so far and goes on: it can
  // be saved or linked while the menu waits, and the game's keys stay the game's.
  function recordedSoFar(bytes) {
    recorded = bytes;
    saveButton.hidden = linkButton.hidden = false;
    document.body.dataset.recordedSoFar = String(bytes.length);
  }
  const backToTheGame = () => { if (state === 'running') canvas.focus(); };
  // `byHand`: the player chose it (a click, a drop), which also lets the sound start.
  function playRecording(bytes, byHand) {
    replay = bytes;
    if (state === 'running') { say('The recording plays once the program has ended (Ctrl+C ends it).'); return; }
    canvas.focus();
    if (state === 'ended') { restart(); return; }
    notice.textContent = 'Press any key to play the recording';
    if (byHand && !gesture) firstGesture();
    else if (state === 'notice' && gesture) run();
  }
  saveButton.addEventListener('click', () => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([recorded], { type: 'application/octet-stream' }));
    a.download = `${program}-${new Date().toISOString().slice(0, 19).replace(/:/g, '-')}.zarbreplay`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    backToTheGame();
  });
  linkButton.addEventListener('click', async () => {
    const link = await linkOf(recorded);
    window.zarbLastLink = link;
    try {
      await navigator.clipboard.writeText(link);
      say(`A link of ${link.length} characters is on the clipboard.`);
    } catch (e) {
      say(`The link: ${link}`);
    }
    backToTheGame();
  });
  playButton.addEventListener('click', () => fileInput.click());
  // A chosen or dropped file, unless it is larger than any recorded session.
  async function playFile(file) {
    if (file.size > await largestKnown) {
      say('The file is not played: it is larger than any recorded session.');
      return;
    }
    let bytes;
    try { bytes = new Uint8Array(await file.arrayBuffer()); } catch (e) {
      say('The file could not be read.');
      return;
    }
    playRecording(bytes, true);
  }
  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    if (file) playFile(file);
  });
  stage.addEventListener('dragover', (event) => event.preventDefault());
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) playFile(file);
  });

  // --- the program ------------------------------------------------------------------------
  let state = 'loading';  // loading, notice, running, ended
  let module = null;
  let stored = [];
  let gesture = false;
  const early = [];       // keys pressed after the first one, before the program runs
  let linkToRead = location.hash.startsWith('#replay=') ? location.hash : null;
  // When the program became ready and showed its first frame, for the measurements.
  window.zarbTimes = { load: performance.now() };

  function blit(heap, rgba, x, y, w, h) {
    const image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, 640 * 400 * 4), 640, 400);
    context2d.putImageData(image, 0, 0, x, y, w, h);
    if (!window.zarbTimes.firstFrame) window.zarbTimes.firstFrame = performance.now();
  }

  function blitBlink(heap, rgba, x, y, w, h) {
    const image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, 640 * 400 * 4), 640, 400);
    blinkContext.putImageData(image, 0, 0, x, y, w, h);
  }

  // The program's end: its last screen stays, the line above it says how it ended.
  function endRun(lines) {
    endPause(false);
    onPlayEnded();
    state = 'ended';
    stopBlinking();
    if (playing) recorded = playing;  // a recording played is the one to save or link next
    playing = null;
    saveButton.hidden = linkButton.hidden = !recorded;
    status.textContent = [...lines, 'Press a key or the button to start it again.'].filter(Boolean).join(' ');
    status.hidden = false;
    again.hidden = false;
  }

  function ended(code, message) {
    const what = verdict ? verdict : code === 0 ? 'The program has ended.' :
                 code === 255 ? 'The program was stopped (Ctrl+Break).' :
                 `The program stopped with exit code ${code}.`;
    endRun([what, message]);
    document.body.dataset.exitCode = String(code);
  }

  // A program that fails cannot go on: out of memory (the module aborts), an exception its
  // code never caught, a fault of its WebAssembly code, or a page function that threw under
  // it. Its waits never end, its tone stops, and the page says why instead of standing still.
  function failureOf(reason) {
    const text = reason instanceof Error ? reason.message : String(reason ?? '');
    if (/^(Aborted\()?OOM\b|Cannot enlarge memory/.test(text)) return 'it ran out of memory.';
    if (typeof reason === 'number') return 'an exception of its code was never caught.';  // a C++ one
    if (reason instanceof WebAssembly.RuntimeError) return `a fault of its code (${text}).`;
    return text ? `${text}.` : 'it was aborted.';
  }
  function failed(reason) {
    if (state === 'ended') return;  // told already (an abort comes here again as its error)
    console.error('zarb: the program failed:', reason);
    endWaits();
    hushAudio();
    notice.hidden = true;  // a program that failed while loading says so in the line above
    const why = `The program failed: ${failureOf(reason)}`;
    endRun([why]);
    document.body.dataset.failed = why;
  }
  // An abort is told at once by the module; what escapes a step of the program after a wait
  // comes here, as the rejection of the wait's promise inside the module.
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    const aborted = reason instanceof WebAssembly.RuntimeError && /^Aborted\(/.test(reason.message);
    if (state !== 'running' && !aborted) return;
    failed(reason);
    event.preventDefault();
  });

  async function prepare() {
    await store.open();
    stored = await store.loadAll();
    const factory = window[program === 'zarb' ? 'createZarb' : 'createZarbset'];
    module = await factory({
      noInitialRun: true,
      onAbort: (what) => failed(what),
      zarbPage: {
        get stored() { return stored; },
        programNow,
        blit: (rgba, x, y, w, h) => blit(module.HEAPU8, rgba, x, y, w, h),
        blitBlink: (rgba, x, y, w, h) => blitBlink(module.HEAPU8, rgba, x, y, w, h),
        blinking,
        wait, tone,
        stage: (name, bytes) => store.stage(name, bytes),
        commit: () => store.commit(),
        lock, unlock,
        get lockedFile() { return lockedFile; },
        ended,
        get replay() { return playing; },
        recorded: (bytes) => { recorded = bytes; },
        recordedSoFar,
        replayVerdict: (text) => { verdict = text; document.body.dataset.replayVerdict = text; },
        playStarted: (match) => onPlayStarted(match),
        playEnded: () => onPlayEnded(),
        wormCrashed: () => onWormCrashed(),
      },
    });
    knowLargest(module._zarb_web_largest_recording());
    // A link that carries a recording plays it at the first key.
    if (linkToRead) {
      const hash = linkToRead;
      linkToRead = null;
      await readLink(hash);
    }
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
    let consumed;
    try { consumed = module._zarb_web_key(modifiers) !== 0; } catch (e) { failed(e); return true; }
    if (waker) waker();
    return consumed;
  }

  function run() {
    state = 'running';
    blinking(false, 0);  // the layer belongs to the last program's screen
    playing = replay;
    replay = null;
    verdict = '';
    delete document.body.dataset.replayVerdict;
    saveButton.hidden = linkButton.hidden = true;
    notice.hidden = true;
    canvas.focus();
    delete document.body.dataset.exitCode;
    delete document.body.dataset.failed;
    for (const event of early.splice(0)) sendKey(event);
    try { module.callMain([]); } catch (e) { failed(e); }
  }

  function firstGesture() {
    gesture = true;
    if (audible()) startAudio();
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
  // A key of the player's, from the keyboard, the touch strip, a swipe or a pad: to the
  // program while it runs, else the gesture that starts it. True when the browser's own
  // handling must stop.
  function playerKey(event) {
    if (state === 'running' && pause.on) {
      if (modifierKeys.has(event.key)) return false;
      if (!document.hidden) endPause();  // the player's "go on", not the program's key
      return true;
    }
    if (state === 'running') return sendKey(event);
    if (modifierKeys.has(event.key)) return false;
    if (state === 'ended') { restart(); return true; }
    if (gesture) { early.push({ key: event.key, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey,
                                altKey: event.altKey, metaKey: event.metaKey }); return true; }
    firstGesture();
    return true;
  }
  window.addEventListener('keydown', (event) => {
    const target = document.activeElement;
    if (target && target !== canvas && target !== document.body) {
      if (controlKeeps(target, event)) return;  // aimed at the control: the game never sees it
      canvas.focus();
    }
    if (playerKey(event)) event.preventDefault();
  });
  canvas.addEventListener('pointerdown', () => { canvas.focus(); if (!gesture) firstGesture(); });
  notice.addEventListener('pointerdown', () => { if (!gesture) firstGesture(); });
  again.addEventListener('click', () => { if (state === 'ended') restart(); });

  // --- touch: swipes steer, a tap is Enter, a strip of keys under the picture -------------
  // A named key as the keyboard gives it.
  const pressKey = (key) => playerKey({ key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false });
  const kSwipeLeast = 30;  // CSS pixels: shorter moves are no swipe
  const kTapMost = 10;     // and a finger that moved less is a tap
  const steering = {
    one: { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' },
    two: { up: 'w', down: 's', left: 'a', right: 'd' },
  };
  // Whether the program ran when the finger came down: the touch that starts it is not read,
  // nor the one that ends a pause, whatever it lands on.
  let runningAtPress = false;
  window.addEventListener('pointerdown', (event) => {
    runningAtPress = state === 'running' && !pause.on;
    if (state === 'running' && pause.on && !document.hidden) {
      endPause();
      event.stopPropagation();
      event.preventDefault();
    }
  }, true);
  const inMatch = () => state === 'running' && module && module._zarb_web_two_players() !== 0;

  // On a phone the black around the picture is the game's too: a touch there starts it.
  stage.addEventListener('pointerdown', () => { if (!gesture) firstGesture(); });

  let swipe = null;  // the gesture under way: where it began, the most fingers it had
  stage.addEventListener('touchstart', (event) => {
    event.preventDefault();  // no mouse events after it, no zoom, no scroll
    if (swipe) { swipe.fingers = Math.max(swipe.fingers, event.touches.length); return; }
    const t = event.changedTouches[0];
    const box = stage.getBoundingClientRect();
    swipe = { x: t.clientX, y: t.clientY, fingers: event.touches.length, running: runningAtPress,
              right: t.clientX >= box.left + box.width / 2 };
  }, { passive: false });
  stage.addEventListener('touchmove', (event) => {
    event.preventDefault();
    if (swipe) swipe.fingers = Math.max(swipe.fingers, event.touches.length);
  }, { passive: false });
  stage.addEventListener('touchcancel', () => { swipe = null; });
  stage.addEventListener('touchend', (event) => {
    event.preventDefault();
    if (!swipe || event.touches.length > 0) return;  // the gesture ends with its last finger
    const gone = swipe;
    swipe = null;
    if (gone.fingers !== 1) return;  // two fingers: not the game's
    if (!gone.running) { if (state === 'ended') pressKey('Enter'); return; }
    const t = event.changedTouches[0];
    const dx = t.clientX - gone.x, dy = t.clientY - gone.y;
    const distance = Math.hypot(dx, dy);
    if (distance < kTapMost) { pressKey('Enter'); return; }
    if (distance < kSwipeLeast) return;
    const keys = inMatch() && gone.right ? steering.two : steering.one;
    pressKey(Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? keys.right : keys.left) : (dy > 0 ? keys.down : keys.up));
    swiped();
  }, { passive: false });

  // The strip shows where there is touch, until a key of a keyboard is pressed; its place
  // stays, so the picture does not move.
  const strip = document.getElementById('touchkeys');
  const typing = document.getElementById('typing');
  const typingButton = document.getElementById('typing-button');
  if (touchScreen) {
    strip.hidden = false;
    notice.textContent = 'Tap or press any key to start';
  }
  window.addEventListener('keydown', (event) => {
    if (event.target === typing || !touchScreen) return;
    strip.hidden = true;
    hintWanted.keyboard = true;
    showHint();
  }, true);
  strip.addEventListener('touchstart', (event) => { if (event.target !== typing) event.preventDefault(); },
                         { passive: false });
  strip.addEventListener('mousedown', (event) => { if (event.target !== typing) event.preventDefault(); });
  for (const button of strip.querySelectorAll('button[data-key]')) {
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      pressKey(button.dataset.key);
    });
  }
  // The phone's keyboard opens for a focused text field; a second press closes it.
  typingButton.addEventListener('pointerup', () => {
    if (document.activeElement === typing) { typing.blur(); canvas.focus(); } else typing.focus();
  });
  // Named keys of the phone's keyboard as they come; typed text from the input events (a
  // phone's keyboard often names its keys "Unidentified"), each character a key of its own.
  typing.addEventListener('keydown', (event) => {
    if (event.key.length > 1 && event.key !== 'Unidentified' && !modifierKeys.has(event.key)) {
      event.preventDefault();
      pressKey(event.key);
    }
  });
  typing.addEventListener('input', (event) => {
    if (event.inputType === 'deleteContentBackward') pressKey('Backspace');
    else if (event.inputType === 'insertLineBreak') pressKey('Enter');
    else for (const character of event.data || '') pressKey(character);
    typing.value = '';
  });

  // --- the touch hint: how to play by touch, until the first swipe -----------------------
  // At the start the whole game's (swipes steer, a tap is Enter, the keys for the rest); in
  // the match which half of the screen steers which player, until a swipe in that match. Not
  // once a keyboard is used.
  const hint = document.getElementById('hint');
  const hintWanted = { swiped: false, swipedInMatch: false, keyboard: false };
  function showHint() {
    if (play.match) hint.dataset.match = ''; else delete hint.dataset.match;
    const done = play.match ? hintWanted.swipedInMatch : hintWanted.swiped;
    hint.hidden = !touchScreen || hintWanted.keyboard || done;
  }
  function swiped() {
    hintWanted.swiped = true;
    if (play.match) hintWanted.swipedInMatch = true;
    showHint();
  }

  // --- the game's moments: play begun and ended, a worm's crash ----------------------------
  // What a phone does for a game: the screen kept awake while one runs (let go in the menu
  // and while nobody sees the game), a short buzz when a worm crashes (not while the sound is
  // muted), and in the match the halves of the screen named for their players. The program's
  // devices tell these (run_in_browser.cpp); `window.zarbGameEvents` has them for the tests.
  const kCrashBuzzMs = 120;
  const play = { on: false, match: false, lock: null, asking: false };
  function onPlayStarted(match) {
    play.on = true;
    play.match = Boolean(match);
    if (play.match) hintWanted.swipedInMatch = false;
    document.body.dataset.play = play.match ? 'match' : 'campaign';
    showHint();
    keepAwake();
  }
  function onPlayEnded() {
    play.on = play.match = false;
    delete document.body.dataset.play;
    showHint();
    letSleep();
  }
  function onWormCrashed() {
    if (sound.muted || typeof navigator.vibrate !== 'function') return;
    try { navigator.vibrate(kCrashBuzzMs); } catch (e) { /* no vibration here */ }
  }
  window.zarbGameEvents = { onPlayStarted, onPlayEnded, onWormCrashed };
  // The browser lets go of the lock by itself when the tab is hidden; it is asked for again
  // when play goes on. A refusal (a battery saver, the browser's policy) leaves the screen to
  // dim as it would.
  async function keepAwake() {
    if (!play.on || pause.on || document.hidden || play.lock || play.asking || !navigator.wakeLock) return;
    play.asking = true;
    let lock = null;
    try { lock = await navigator.wakeLock.request('screen'); } catch (e) { /* refused */ }
    play.asking = false;
    if (!lock) return;
    if (!play.on || pause.on || document.hidden) { lock.release().catch(() => {}); return; }
    play.lock = lock;
    lock.addEventListener('release', () => { if (play.lock === lock) play.lock = null; });
  }
  function letSleep() {
    const lock = play.lock;
    play.lock = null;
    if (lock) lock.release().catch(() => {});
  }

  // --- full screen: the page alone on the screen, by its button (F11 stays the browser's) --
  // Where the browser has no full screen for a page (a phone's that has it only for video),
  // there is no button.
  const fullscreenButton = document.getElementById('fullscreen');
  if (!document.fullscreenEnabled || !document.documentElement.requestFullscreen) fullscreenButton.hidden = true;
  fullscreenButton.addEventListener('click', () => {
    const asked = document.fullscreenElement ? document.exitFullscreen()
      : document.documentElement.requestFullscreen({ navigationUI: 'hide' });
    Promise.resolve(asked).catch(() => {});  // refused: the page stays as it is
    backToTheGame();
  });
  document.addEventListener('fullscreenchange', () => {
    const full = Boolean(document.fullscreenElement);
    fullscreenButton.setAttribute('aria-pressed', String(full));
    fullscreenButton.title = full ? 'Leave full screen' : 'Full screen';
  });
  showHint();

  // --- gamepads: read while one is connected ---------------------------------------------
  // The first pad's directions are the arrows, the second's w a s d (player two of the match);
  // A and Start are Enter, B and Back Esc. Only pads of the standard layout are read.
  const padButtons = [[0, 'Enter'], [9, 'Enter'], [1, 'Escape'], [8, 'Escape'],
                      [12, 'up'], [13, 'down'], [14, 'left'], [15, 'right']];
  const kStickTilt = 0.5;
  const padsHeld = new Map();  // a pad's index: the controls held at the last look
  const padsRefused = new Set();
  let padTimer = null;
  function padControls(pad) {
    const held = new Set();
    for (const [index, control] of padButtons) if (pad.buttons[index] && pad.buttons[index].pressed) held.add(control);
    const [x = 0, y = 0] = pad.axes;
    if (x < -kStickTilt) held.add('left'); else if (x > kStickTilt) held.add('right');
    if (y < -kStickTilt) held.add('up'); else if (y > kStickTilt) held.add('down');
    return held;
  }
  function readPads() {
    padTimer = null;
    const pads = Array.from((navigator.getGamepads && navigator.getGamepads()) || []).filter((p) => p && p.connected);
    let order = 0;
    for (const pad of pads) {
      if (pad.mapping !== 'standard') {
        if (!padsRefused.has(pad.id)) { padsRefused.add(pad.id); console.warn(`zarb: the pad "${pad.id}" has no standard layout and is not read`); }
        continue;
      }
      const keys = order++ === 0 ? steering.one : steering.two;
      const held = padControls(pad);
      const before = padsHeld.get(pad.index) || new Set();
      for (const control of held) if (!before.has(control)) pressKey(keys[control] || control);
      padsHeld.set(pad.index, held);
    }
    if (pads.length > 0) padTimer = setTimeout(readPads, 16);
  }
  window.addEventListener('gamepadconnected', () => { if (!padTimer) readPads(); });
  window.addEventListener('gamepaddisconnected', (event) => {
    if (event.gamepad) padsHeld.delete(event.gamepad.index);
  });

  // --- offline: the service worker keeps this build's files -------------------------------
  // Without one (a private window, a browser that refuses it) the page works as it always did.
  try {
    const workers = navigator.serviceWorker;
    if (workers) {
      const controlled = !!workers.controller;
      workers.register('service_worker.js').then((registration) => {
        // A new build installed beside the running one takes over while no program runs
        // here yet, and the page loads again from it.
        const offer = () => {
          const waiting = registration.waiting;
          if (waiting && controlled && (state === 'loading' || state === 'notice')) waiting.postMessage('take-over');
        };
        registration.addEventListener('updatefound', () => {
          const next = registration.installing;
          if (next) next.addEventListener('statechange', () => { if (next.state === 'installed') offer(); });
        });
        offer();
      }, () => {});
      workers.addEventListener('controllerchange', () => { if (controlled) location.reload(); });
    }
  } catch (e) { /* no service workers here */ }

  const script = document.createElement('script');
  script.src = program + '.js';
  script.onload = () => prepare();
  document.head.appendChild(script);
  canvas.focus();
})();
