// The player's volume and mute: the button, the slider and the number beside it, kept for
// the site in its local storage (not among the game's files), and the level they give the
// tones (sound.js). The volume runs as loud as the ear hears it, on the program's own curve
// (frontends/sound/volume.h), which the page takes from the program when it loads.
import { life } from './life.js';
import { focusGame } from './screen.js';
import { hush, rest, setLevel, startAudio } from './sound.js';

const muteButton = document.getElementById('mute');
const volumeSlider = document.getElementById('volume');
const volumeShown = document.getElementById('volume-shown');
const sound = { volume: 100, muted: false };
const kStoredVolume = 'zarb.volume';
const kStoredMuted = 'zarb.muted';
let gains = [];  // the program's gain for each volume of the slider; none before it loads

export const audible = () => !sound.muted && sound.volume > 0;
export const muted = () => sound.muted;
const volumeGain = (volume) => gains[volume] ?? 0;

// `gainOf(volume)`: the program's curve.
export function useVolumeCurve(gainOf) {
  gains = [];
  for (let volume = Number(volumeSlider.min); volume <= Number(volumeSlider.max); ++volume) gains[volume] = gainOf(volume);
  setLevel(audible(), volumeGain(sound.volume));
}

// A whole number from `low` to `high` stored under `name`, or null for anything else (no
// storage, nothing stored, a value that is not such a number).
function storedNumber(name, low, high) {
  let text = null;
  try { text = window.localStorage.getItem(name); } catch (e) { return null; }
  if (typeof text !== 'string' || !/^[0-9]{1,3}$/.test(text)) return null;
  const value = Number(text);
  return value >= low && value <= high ? value : null;
}
function keep(name, value) {
  try { window.localStorage.setItem(name, String(value)); } catch (e) { /* kept for this visit */ }
}

function showSound() {
  muteButton.textContent = sound.muted ? 'Sound off' : 'Sound on';
  muteButton.setAttribute('aria-pressed', String(sound.muted));
  muteButton.title = sound.muted ? 'Turn the sound on' : 'Mute the sound';
  volumeSlider.value = String(sound.volume);
  volumeShown.textContent = String(sound.volume);
  volumeSlider.setAttribute('aria-valuetext', sound.muted ? `${sound.volume}, muted` : String(sound.volume));
  document.body.dataset.sound = audible() ? 'on' : 'off';
}

// The level as it now stands; a page that has not made a sound yet makes its audio context
// only once the sound is wanted.
function applySound() {
  showSound();
  setLevel(audible(), volumeGain(sound.volume));
  if (!audible()) {
    hush();
    rest();
  } else if (life.gesture) {
    startAudio();
  }
}

export function setUpVolume() {
  const volume = storedNumber(kStoredVolume, 0, 100);
  if (volume !== null) sound.volume = volume;
  sound.muted = storedNumber(kStoredMuted, 0, 1) === 1;
  showSound();
  setLevel(audible(), volumeGain(sound.volume));
  muteButton.addEventListener('click', () => {
    sound.muted = !sound.muted;
    keep(kStoredMuted, sound.muted ? 1 : 0);
    applySound();
    focusGame();  // the next key is the game's again
  });
  volumeSlider.addEventListener('input', () => {
    sound.volume = Number(volumeSlider.value);
    keep(kStoredVolume, sound.volume);
    applySound();
  });
  // Dragged or tapped, the slider gives the keys back to the game when let go.
  volumeSlider.addEventListener('pointerup', () => focusGame());
}
