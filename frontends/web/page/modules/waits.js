// The program's waits: a timer, or a key when the program waits for one. A timer that rings
// while the game is paused ends its wait only once the pause is over.
import { afterPause, dropAfterPause } from './pause.js';

let waker = null;
let waitTimer = null;

export function wait(ms, wakeOnKey) {
  return new Promise((resolve) => {
    const end = (byKey) => {
      clearTimeout(waitTimer);
      waker = waitTimer = null;
      dropAfterPause();
      resolve(byKey);
    };
    waitTimer = setTimeout(() => afterPause(() => end(0)), Math.min(Math.max(ms, 0), 0x7fffffff));
    waker = wakeOnKey ? () => end(1) : null;
  });
}

// A key has come: a wait for one ends.
export function keyCame() { if (waker) waker(); }

// A program that has failed never wakes again.
export function endWaits() {
  clearTimeout(waitTimer);
  waker = waitTimer = null;
  dropAfterPause();
}
