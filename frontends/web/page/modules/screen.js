// The program's screen on the page: the canvas it draws its 640 x 400 pixels on, and the
// blink layer over it, shown and hidden on time while something on the screen blinks.
import { life } from './life.js';

export const canvas = document.getElementById('screen');
// The screen as it looks in the shown half of the blink (the blinking text and the cursor
// there), laid over the screen's canvas, which holds the hidden half, for that half: a blink
// costs the tab no drawing at all.
export const blinkLayer = document.getElementById('blink');
// A desynchronized canvas reaches the screen without a full frame of the page: the blink of
// the cursor while the game waits costs the tab less than half as much.
const context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
context2d.fillRect(0, 0, canvas.width, canvas.height);
const blinkContext = blinkLayer.getContext('2d', { alpha: false, desynchronized: true });

// The keys go to the game: the screen has the focus.
export function focusGame() { canvas.focus(); }

// After a control has done its work, the keys are the game's again while it runs.
export function backToTheGame() { if (life.state === 'running') canvas.focus(); }

export function blit(heap, rgba, x, y, w, h) {
  const image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, 640 * 400 * 4), 640, 400);
  context2d.putImageData(image, 0, 0, x, y, w, h);
  if (!window.zarbTimes.firstFrame) window.zarbTimes.firstFrame = performance.now();
}

export function blitBlink(heap, rgba, x, y, w, h) {
  const image = new ImageData(new Uint8ClampedArray(heap.buffer, rgba, 640 * 400 * 4), 640, 400);
  blinkContext.putImageData(image, 0, 0, x, y, w, h);
}

// --- the blink: 16 frames shown and 16 hidden at the VGA's 70 Hz -----------------------
// The program says when something on its screen blinks and when its blink started (on the
// page's clock); the layer is shown and hidden on time from here, the program sleeping on.
// While the tab is hidden nobody sees it, and it waits for the tab to show again. The half
// period is the program's own (frontends/pixels/renderer.h), handed over when it loads.
let blinkHalfMs = NaN;
const blink = { startMs: 0, timer: null, active: false };

export function useBlinkHalfPeriod(ms) { blinkHalfMs = ms; }

function blinkTick() {
  if (document.hidden) { blink.timer = null; return; }
  const elapsed = performance.now() - blink.startMs;
  const shownHalf = elapsed < 0 || Math.floor(elapsed / blinkHalfMs) % 2 === 0;
  blinkLayer.style.visibility = shownHalf ? 'visible' : 'hidden';
  const next = elapsed < 0 ? -elapsed : blinkHalfMs - (elapsed % blinkHalfMs);
  blink.timer = setTimeout(blinkTick, next + 0.5);  // just past the change
}

export function blinking(active, startMs) {
  clearTimeout(blink.timer);
  blink.timer = null;
  blink.startMs = startMs;
  blink.active = active;
  if (active) blinkTick(); else blinkLayer.style.visibility = 'hidden';
}

// The last screen stays in the shown half: the layer while something blinked, else the
// screen's canvas itself.
export function stopBlinking() {
  clearTimeout(blink.timer);
  blink.timer = null;
  blinkLayer.style.visibility = blink.active ? 'visible' : 'hidden';
  blink.active = false;
}

export function setUpScreen() {
  document.addEventListener('visibilitychange', () => {
    if (!document.hidden && blink.active && blink.timer === null) blinkTick();
  });
}
