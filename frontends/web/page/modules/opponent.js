// Playing against the computer: "Play against the computer", or the address with
// `#opponent=computer`, makes the computer player two of the next run, as `zarb --opponent
// computer` does. The program seats it (zarb_web.cpp) under the recorder, so the run's
// recording plays back without it; this part says which run has it, and the address loses
// the mark once that run ends, so the next run plays alone.
import { say } from './status.js';

const program = document.body.dataset.program;
const button = document.getElementById('computer');
const kMark = '#opponent=computer';

let next = false;     // the next run has the computer as player two
let current = false;  // this run has it

export const againstComputer = () => current;

// Another run was chosen in its place (a session with a friend).
export function noComputerNext() { next = false; }

// A run starts; a playback keeps the choice for the run after it.
export function computerRunStarts(playback) {
  if (playback) { current = false; return; }
  current = next;
  next = false;
  if (!current) return;
  button.hidden = true;
  say('Player two is the computer: START VICE ZARBU plays the match against it.');
}

export function computerRunEnded() {
  if (!current) return;
  current = false;
  button.hidden = false;
  if (location.hash === kMark) history.replaceState(null, '', location.href.split('#')[0]);
}

// `start()`: ends the run that goes on, if any, and starts the next one.
export function setUpComputer({ start }) {
  if (program !== 'zarb') {
    button.remove();
    return;
  }
  if (location.hash === kMark) {
    next = true;
    say('Press any key to play against the computer.');
  }
  button.addEventListener('click', () => {
    next = true;
    start();
  });
  window.addEventListener('hashchange', () => {
    if (location.hash !== kMark || current) return;
    next = true;
    start();
  });
}
