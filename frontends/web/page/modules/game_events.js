// The game's moments the page acts on: play begun and ended, a worm's crash. The screen is
// kept awake while play goes on, a worm's crash buzzes (not while the sound is muted), and in
// the match the hint names the halves of the screen for their players. The program's devices
// tell these (run_in_browser.cpp); `window.zarbGameEvents` has them for the tests.
import { buzz, keepAwake, letSleep } from './device.js';
import { hintForPlay } from './hint.js';
import { againstComputer } from './opponent.js';
import { muted } from './volume.js';

const kCrashBuzzMs = 120;
const play = { on: false };

export const playing = () => play.on;

export function onPlayStarted(match) {
  play.on = true;
  document.body.dataset.play = match ? 'match' : 'campaign';
  hintForPlay(Boolean(match) && !againstComputer());  // the computer's half is nobody's to swipe
  keepAwake();
}

export function onPlayEnded() {
  play.on = false;
  delete document.body.dataset.play;
  hintForPlay(false);
  letSleep();
}

export function onWormCrashed() {
  if (!muted()) buzz(kCrashBuzzMs);
}

window.zarbGameEvents = { onPlayStarted, onPlayEnded, onWormCrashed };
