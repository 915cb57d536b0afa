// Gamepads, read while one is connected: the first pad's directions are the arrows, the
// second's w a s d (player two of the match); A and Start are Enter, B and Back Esc. Only
// pads of the standard layout are read.
import { pressKey, steering } from './keys.js';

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

export function setUpPads() {
  window.addEventListener('gamepadconnected', () => { if (!padTimer) readPads(); });
  window.addEventListener('gamepaddisconnected', (event) => {
    if (event.gamepad) padsHeld.delete(event.gamepad.index);
  });
}
