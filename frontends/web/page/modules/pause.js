// The pause: time stops while nobody sees the game. While the tab is hidden (another tab or
// app in front, the phone's screen off) the program's clock stands still and no key reaches
// it; shown again, the page waits for a tap or a key, which the program does not get either.
// The program's clock is the page's less the time paused, and its time line
// (console/pace_keeper.h) runs on it: a pause of the game that spans the time away ends as
// far on as it had left to go, and no burst of steps makes up for it. The program knows
// nothing of it.
import { keepAwake } from './device.js';
import { running } from './life.js';
import { focusGame } from './screen.js';
import { hush, rest } from './sound.js';
import { hideNotice, showNotice } from './status.js';

// `wake`: what goes on once the pause is over (the end of a wait whose time came meanwhile).
const pause = { on: false, since: 0, held: 0, wake: null };

export const paused = () => pause.on;

export function programNow() {
  const now = performance.now();
  return now - pause.held - (pause.on ? now - pause.since : 0);
}

// `then` runs now, or once the pause is over; dropAfterPause() forgets it.
export function afterPause(then) {
  if (pause.on) pause.wake = then; else then();
}
export function dropAfterPause() { pause.wake = null; }

export function beginPause() {
  if (pause.on || !running()) return;
  pause.on = true;
  pause.since = performance.now();
  hush();  // a step's tone would sound on through all of it
  rest();  // and the sound sleeps, as after any last tone
  showNotice('Paused: tap or press a key');
  document.body.dataset.paused = '';
}

// `wakes`: the program's wait ends now if its time has come meanwhile (not when the program
// has ended under the pause).
export function endPause(wakes = true) {
  if (!pause.on) return;
  pause.held += performance.now() - pause.since;
  pause.on = false;
  hideNotice();
  delete document.body.dataset.paused;
  const wake = pause.wake;
  pause.wake = null;
  if (!wakes) return;
  focusGame();
  keepAwake();
  if (wake) wake();
}

export function setUpPause() {
  document.addEventListener('visibilitychange', () => { if (document.hidden) beginPause(); });
}
