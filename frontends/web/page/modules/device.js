// What a phone does for a game: the page alone on the screen (full screen, by its button; F11
// stays the browser's), the screen kept awake while play goes on (let go in the menu and while
// nobody sees the game), and a short buzz.
import { backToTheGame } from './screen.js';

const fullscreenButton = document.getElementById('fullscreen');
// `wanted`: whether the screen is to stay awake now (play on, the game not paused).
const awake = { lock: null, asking: false, wanted: () => false };

// The browser lets go of the lock by itself when the tab is hidden; it is asked for again
// when play goes on. A refusal (a battery saver, the browser's policy) leaves the screen to
// dim as it would.
export async function keepAwake() {
  if (!awake.wanted() || document.hidden || awake.lock || awake.asking || !navigator.wakeLock) return;
  awake.asking = true;
  let lock = null;
  try { lock = await navigator.wakeLock.request('screen'); } catch (e) { /* refused */ }
  awake.asking = false;
  if (!lock) return;
  if (!awake.wanted() || document.hidden) { lock.release().catch(() => {}); return; }
  awake.lock = lock;
  lock.addEventListener('release', () => { if (awake.lock === lock) awake.lock = null; });
}

export function letSleep() {
  const lock = awake.lock;
  awake.lock = null;
  if (lock) lock.release().catch(() => {});
}

export function buzz(ms) {
  if (typeof navigator.vibrate !== 'function') return;
  try { navigator.vibrate(ms); } catch (e) { /* no vibration here */ }
}

export function setUpDevice({ wanted }) {
  awake.wanted = wanted;
  document.addEventListener('visibilitychange', () => { if (document.hidden) letSleep(); else keepAwake(); });
  // Where the browser has no full screen for a page (a phone's that has it only for video),
  // there is no button.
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
}
