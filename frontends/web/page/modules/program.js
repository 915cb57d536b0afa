// The program's life on the page: loaded with the files in storage, started by the player's
// first key or touch (which also lets the sound start), its keys handed over while it runs,
// its end with its message, a failure said instead of a still page, and a new start.
import { pageBridge } from './bridge.js';
import { onPlayEnded } from './game_events.js';
import { modifierKeys } from './keys.js';
import { life } from './life.js';
import { sessionStarts } from './network.js';
import { computerRunEnded, computerRunStarts } from './opponent.js';
import { endPause, paused } from './pause.js';
import { knowLargest, playbackVerdict, playNext, readLink, recordingPlayed, runEnded, runStarts } from './recordings.js';
import { blinking, canvas, focusGame, stopBlinking, useBlinkHalfPeriod } from './screen.js';
import { hush, startAudio } from './sound.js';
import { clearEnd, hideNotice, onNoticePressed, onStartAgain, say, setNotice, tellEnd } from './status.js';
import { store } from './storage.js';
import { worldRunStarts } from './world_table.js';
import { audible, useVolumeCurve } from './volume.js';
import { endWaits, keyCame } from './waits.js';

const program = document.body.dataset.program;
let stored = [];
const early = [];       // keys pressed after the first one, before the program runs
let linkToRead = location.hash.startsWith('#replay=') ? location.hash : null;
let startOver = false;  // the run that ends now is followed at once by a new one
// When the program became ready and showed its first frame, for the measurements.
window.zarbTimes = { load: performance.now() };

// The program's end: its last screen stays, the line above it says how it ended.
function endRun(lines) {
  endPause(false);
  onPlayEnded();
  life.state = 'ended';
  stopBlinking();
  runEnded();
  computerRunEnded();
  tellEnd(lines);
}

function ended(code, message) {
  if (startOver) {
    startOver = false;
    endRun([]);
    restart();
    return;
  }
  const verdict = playbackVerdict();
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
  if (life.state === 'ended') return;  // told already (an abort comes here again as its error)
  console.error('zarb: the program failed:', reason);
  endWaits();
  hush();
  hideNotice();  // a program that failed while loading says so in the line above
  const why = `The program failed: ${failureOf(reason)}`;
  endRun([why]);
  document.body.dataset.failed = why;
}

// The stored files are read while the program's code compiles; the program reads them only
// once it runs.
async function prepare() {
  const files = (async () => {
    await store.open();
    return store.loadAll();
  })();
  const factory = window[program === 'zarb' ? 'createZarb' : 'createZarbset'];
  const module = life.module = await factory({
    noInitialRun: true,
    onAbort: (what) => failed(what),
    zarbPage: pageBridge({ stored: () => stored, ended }),
  });
  stored = await files;
  // The program's own figures, which the page would otherwise have to copy.
  knowLargest(module._zarb_web_largest_recording());
  useVolumeCurve((volume) => module._zarb_web_volume_gain(volume));
  useBlinkHalfPeriod(module._zarb_web_blink_half_period_us() / 1000);
  // A link that carries a recording plays it at the first key.
  if (linkToRead) {
    const hash = linkToRead;
    linkToRead = null;
    await readLink(hash);
  }
  window.zarbTimes.ready = performance.now();
  life.state = 'notice';
  if (life.gesture) run();
}

function sendKey(event) {
  const module = life.module;
  const buffer = module._zarb_web_key_buffer();
  const bytes = new TextEncoder().encode(event.key).subarray(0, 63);
  module.HEAPU8.set(bytes, buffer);
  module.HEAPU8[buffer + bytes.length] = 0;
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) |
                    (event.altKey ? 4 : 0) | (event.metaKey ? 8 : 0);
  let consumed;
  try { consumed = module._zarb_web_key(modifiers) !== 0; } catch (e) { failed(e); return true; }
  keyCame();
  return consumed;
}

function run() {
  life.state = 'running';
  blinking(false, 0);  // the layer belongs to the last program's screen
  runStarts();
  worldRunStarts(Boolean(recordingPlayed()));
  computerRunStarts(Boolean(recordingPlayed()));
  hideNotice();
  focusGame();
  delete document.body.dataset.exitCode;
  delete document.body.dataset.failed;
  sessionStarts();
  for (const event of early.splice(0)) sendKey(event);
  try { life.module.callMain([]); } catch (e) { failed(e); }
}

export function firstGesture() {
  life.gesture = true;
  if (audible()) startAudio();
  setNotice('Loading...');
  if (life.state === 'notice') run();
}

export async function restart() {
  clearEnd();
  life.state = 'loading';
  life.module = null;
  await prepare();  // runs the new program: the gesture is behind us
}

// A key of the player's, from the keyboard, the touch strip, a swipe or a pad: to the
// program while it runs, else the gesture that starts it. True when the browser's own
// handling must stop.
export function playerKey(event) {
  if (life.state === 'running' && paused()) {
    if (modifierKeys.has(event.key)) return false;
    if (!document.hidden) endPause();  // the player's "go on", not the program's key
    return true;
  }
  if (life.state === 'running') return sendKey(event);
  if (modifierKeys.has(event.key)) return false;
  if (life.state === 'ended') { restart(); return true; }
  if (life.gesture) { early.push({ key: event.key, shiftKey: event.shiftKey, ctrlKey: event.ctrlKey,
                                   altKey: event.altKey, metaKey: event.metaKey }); return true; }
  firstGesture();
  return true;
}

// A new run now (for a session with a friend, or against the computer): the run that goes on is stopped as by
// Ctrl+Break, its recording kept as at any end.
export function startAnew() {
  focusGame();
  if (life.state === 'running') {
    startOver = true;
    endPause(false);
    sendKey({ key: 'c', ctrlKey: true, shiftKey: false, altKey: false, metaKey: false });
  } else if (life.state === 'ended') {
    restart();
  } else if (!life.gesture) {
    firstGesture();
  } else if (life.state === 'notice') {
    run();
  }
}

// A run of something chosen (a recording, today's challenge): the next run, which starts now
// unless one runs; `busy` says so then, `notice` asks for the key that starts it. `byHand`:
// the player chose it (a click, a drop), which also lets the sound start.
export function startChosen({ byHand, busy, notice }) {
  if (life.state === 'running') { say(busy); return false; }
  focusGame();
  if (life.state === 'ended') { restart(); return true; }
  setNotice(notice);
  if (byHand && !life.gesture) firstGesture();
  else if (life.state === 'notice' && life.gesture) run();
  return true;
}

// A recording to play: in the next run.
export function playRecording(bytes, byHand) {
  playNext(bytes);
  startChosen({ byHand, busy: 'The recording plays once the program has ended (Ctrl+C ends it).',
                notice: 'Press any key to play the recording' });
}

export function setUpProgram() {
  // An abort is told at once by the module; what escapes a step of the program after a wait
  // comes here, as the rejection of the wait's promise inside the module.
  window.addEventListener('unhandledrejection', (event) => {
    const reason = event.reason;
    const aborted = reason instanceof WebAssembly.RuntimeError && /^Aborted\(/.test(reason.message);
    if (life.state !== 'running' && !aborted) return;
    failed(reason);
    event.preventDefault();
  });
  canvas.addEventListener('pointerdown', () => { focusGame(); if (!life.gesture) firstGesture(); });
  onNoticePressed(() => { if (!life.gesture) firstGesture(); });
  onStartAgain(() => { if (life.state === 'ended') restart(); });
}

// The program's own script, once the page is ready for it.
export function loadProgram() {
  const script = document.createElement('script');
  script.src = program + '.js';
  script.onload = () => prepare();
  document.head.appendChild(script);
}
