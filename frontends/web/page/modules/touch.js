// Touch on the picture: swipes steer (in the match, on the right half player two, unless the
// computer is player two), a tap is Enter, and the touch that starts the program or ends a
// pause is only that.
import { steering, pressKey } from './keys.js';
import { swiped } from './hint.js';
import { life } from './life.js';
import { againstComputer } from './opponent.js';
import { endPause, paused } from './pause.js';

const stage = document.getElementById('stage');
const kSwipeLeast = 30;  // CSS pixels: shorter moves are no swipe
const kTapMost = 10;     // and a finger that moved less is a tap

// Two players share the screen: the match is on and nobody else steers player two.
const twoOnScreen = () => life.state === 'running' && life.module && life.module._zarb_web_two_players() !== 0 &&
                          !againstComputer();

// `firstGesture`: the player's first touch, which starts the program (program.js).
export function setUpTouch({ firstGesture }) {
  // Whether the program ran when the finger came down: the touch that starts it is not read,
  // nor the one that ends a pause, whatever it lands on.
  let runningAtPress = false;
  window.addEventListener('pointerdown', (event) => {
    runningAtPress = life.state === 'running' && !paused();
    if (life.state === 'running' && paused() && !document.hidden) {
      endPause();
      event.stopPropagation();
      event.preventDefault();
    }
  }, true);

  // On a phone the black around the picture is the game's too: a touch there starts it.
  stage.addEventListener('pointerdown', () => { if (!life.gesture) firstGesture(); });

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
    if (!gone.running) { if (life.state === 'ended') pressKey('Enter'); return; }
    const t = event.changedTouches[0];
    const dx = t.clientX - gone.x, dy = t.clientY - gone.y;
    const distance = Math.hypot(dx, dy);
    if (distance < kTapMost) { pressKey('Enter'); return; }
    if (distance < kSwipeLeast) return;
    const keys = twoOnScreen() && gone.right ? steering.two : steering.one;
    pressKey(Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? keys.right : keys.left) : (dy > 0 ? keys.down : keys.up));
    swiped();
  }, { passive: false });
}
