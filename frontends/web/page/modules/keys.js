// The player's keys: from the keyboard (what the page's controls keep of them, and what goes
// on to the game), and the strip of keys under the picture on a touch screen with the phone's
// own keyboard behind its last key. Every key of the player's, from these, a swipe or a pad,
// takes one way, which the program's life gives (program.js: playerKey).
import { touchScreen } from './layout.js';
import { keyboardUsed } from './hint.js';
import { canvas, focusGame } from './screen.js';
import { setNotice } from './status.js';

export const modifierKeys = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'OS']);
// The keys that steer each player: the arrows player one, w a s d player two.
export const steering = {
  one: { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' },
  two: { up: 'w', down: 's', left: 'a', right: 'd' },
};

// True when the browser's own handling of the key must stop.
let playerKey = () => false;
// A named key as the keyboard gives it.
export const pressKey = (key) => playerKey({ key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false });

// Keys a control with the focus keeps; any other key goes on to the game, and the focus
// with it.
const volumeSlider = document.getElementById('volume');
const muteButton = document.getElementById('mute');
const fullscreenButton = document.getElementById('fullscreen');
const sliderKeys = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End',
                            'PageUp', 'PageDown', 'Tab']);
function controlKeeps(target, event) {
  if (event.altKey || event.metaKey) return true;  // the browser's and the access keys
  if (modifierKeys.has(event.key)) return true;    // Shift alone, as for Shift+Tab
  if (target === volumeSlider) return sliderKeys.has(event.key);
  if (target === muteButton || target === fullscreenButton) return event.key === 'Tab' || event.key === ' ' || event.key === 'Enter';
  return true;  // the link and the start-again button take their own keys
}

export function setUpKeys(route) {
  playerKey = route;
  window.addEventListener('keydown', (event) => {
    const target = document.activeElement;
    if (target && target !== canvas && target !== document.body) {
      if (controlKeeps(target, event)) return;  // aimed at the control: the game never sees it
      focusGame();
    }
    if (playerKey(event)) event.preventDefault();
  });
}

// --- the strip of keys under the picture, where there is touch ------------------------
// It shows until a key of a keyboard is pressed; its place stays, so the picture does not
// move.
const strip = document.getElementById('touchkeys');
const typing = document.getElementById('typing');
const typingButton = document.getElementById('typing-button');

export function setUpStrip() {
  if (touchScreen) {
    strip.hidden = false;
    setNotice('Tap or press any key to start');
  }
  window.addEventListener('keydown', (event) => {
    if (event.target === typing || !touchScreen) return;
    strip.hidden = true;
    keyboardUsed();
  }, true);
  strip.addEventListener('touchstart', (event) => { if (event.target !== typing) event.preventDefault(); },
                         { passive: false });
  strip.addEventListener('mousedown', (event) => { if (event.target !== typing) event.preventDefault(); });
  for (const button of strip.querySelectorAll('button[data-key]')) {
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();
      pressKey(button.dataset.key);
    });
  }
  // The phone's keyboard opens for a focused text field; a second press closes it.
  typingButton.addEventListener('pointerup', () => {
    if (document.activeElement === typing) { typing.blur(); focusGame(); } else typing.focus();
  });
  // Named keys of the phone's keyboard as they come; typed text from the input events (a
  // phone's keyboard often names its keys "Unidentified"), each character a key of its own.
  typing.addEventListener('keydown', (event) => {
    if (event.key.length > 1 && event.key !== 'Unidentified' && !modifierKeys.has(event.key)) {
      event.preventDefault();
      pressKey(event.key);
    }
  });
  typing.addEventListener('input', (event) => {
    if (event.inputType === 'deleteContentBackward') pressKey('Backspace');
    else if (event.inputType === 'insertLineBreak') pressKey('Enter');
    else for (const character of event.data || '') pressKey(character);
    typing.value = '';
  });
}
