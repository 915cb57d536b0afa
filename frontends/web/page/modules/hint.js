// The touch hint: how to play by touch, until the first swipe. At the start the whole game's
// (swipes steer, a tap is Enter, the keys for the rest); in the match which half of the
// screen steers which player, until a swipe in that match. Not once a keyboard is used.
import { touchScreen } from './layout.js';

const hint = document.getElementById('hint');
const wanted = { swiped: false, swipedInMatch: false, keyboard: false };
let inMatch = false;  // the match is being played

function showHint() {
  if (inMatch) hint.dataset.match = ''; else delete hint.dataset.match;
  const done = inMatch ? wanted.swipedInMatch : wanted.swiped;
  hint.hidden = !touchScreen || wanted.keyboard || done;
}

// Play begun (in the match or not) or ended (not).
export function hintForPlay(match) {
  inMatch = match;
  if (match) wanted.swipedInMatch = false;
  showHint();
}

export function swiped() {
  wanted.swiped = true;
  if (inMatch) wanted.swipedInMatch = true;
  showHint();
}

export function keyboardUsed() {
  wanted.keyboard = true;
  showHint();
}

export function setUpHint() { showHint(); }
