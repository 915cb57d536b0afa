// The program's tones in Web Audio: one square-wave oscillator per tone, its gain ramped in
// and out, placed on the audio clock at the moment of the program's time line; all of them
// through one gain at the player's level, which the volume's controls set (volume.js).
const kLevel = 0.25;     // about -12 dBFS, as the desktop speaker plays
const kRamp = 0.001;     // a millisecond of fade at each start and stop: no clicks
const kLead = 0.04;      // tones sound this long after the program starts them
const kPendingLimit = 4096;  // events kept while the sound wakes; a flood must not eat memory
// `pending` is a list while the context wakes: its events wait for the running clock.
// `sleeping` is set once the page has asked the context to sleep, whatever its state says yet.
const audio = { context: null, offset: 0, osc: null, gain: null, last: 0, pending: null, sleeping: false,
                master: null };
// The player's level: muted (or at 0) no oscillator starts at all, and the game's time runs on.
const level = { audible: false, gain: 0 };

export function startAudio() {
  if (audio.context) return;
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return;
  try { audio.context = new Context(); } catch (e) { return; }
  connectVolume();
  audio.pending = [];
  audio.context.resume().then(playPending, playPending);
}

// The audio clock's time for a moment of the program's clock (milliseconds of the page).
// Only a tone that starts from silence may move the time line, never one that sounds, so
// each tone keeps its length; and never before what is already placed.
function audioTimeOf(atMs) {
  const c = audio.context;
  let t = atMs / 1000 + audio.offset;
  if (!audio.osc && (t < c.currentTime || t > c.currentTime + 0.25)) {  // first tone, or the clocks drifted
    audio.offset = Math.max(c.currentTime + kLead, audio.last) - atMs / 1000;
    t = atMs / 1000 + audio.offset;
  }
  return t;
}

// A running audio context keeps its thread busy even in silence: it sleeps a second after
// the last tone and wakes with the next one. Its clock stands still while it sleeps and
// starts again only some time after it is asked to wake, so tones that come meanwhile wait,
// and the whole schedule of them is placed once the clock runs: each keeps its length and
// its distance from the others, however long the waking takes.
let idleTimer = null;
function wakeAudio() {
  clearTimeout(idleTimer);
  idleTimer = null;
  if (audio.pending || (!audio.sleeping && audio.context.state === 'running')) return;
  audio.sleeping = false;
  audio.pending = [];
  audio.context.resume().then(playPending, playPending);
}
function idleAudioSoon() {
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => {
    if (audio.osc || audio.pending) return;
    audio.sleeping = true;
    audio.context.suspend();
  }, 1000);
}
function playPending() {
  const events = audio.pending || [];
  audio.pending = null;
  const c = audio.context;
  if (c.state !== 'running') return;  // it would not wake: silent, as without sound
  if (events.length === 0) return;
  audio.offset = Math.max(c.currentTime + kLead, audio.last) - events[0][1] / 1000;
  for (const [hz, atMs] of events) place(hz, atMs / 1000 + audio.offset);
  if (!audio.osc) idleAudioSoon();
}

export function tone(hz, atMs) {
  const c = audio.context;
  if (!c || !level.audible) return;  // muted: no oscillator at all, the game's time runs on
  if (hz > 0) wakeAudio(); else idleAudioSoon();
  if (audio.pending) {
    // Past the limit a start is dropped, and a stop kept only where it ends a kept start.
    const open = audio.pending.length > 0 && audio.pending[audio.pending.length - 1][0] > 0;
    if (audio.pending.length < kPendingLimit || (hz <= 0 && open)) audio.pending.push([hz, atMs]);
    return;
  }
  place(hz, audioTimeOf(atMs));
}

// Puts a start, a change of pitch or a stop on the audio clock at `t`.
function place(hz, t) {
  const c = audio.context;
  audio.last = t;
  if (hz > 0) {
    if (audio.osc) { audio.osc.frequency.setValueAtTime(hz, t); return; }
    const osc = c.createOscillator();
    const gain = c.createGain();
    osc.type = 'square';
    osc.frequency.setValueAtTime(hz, t);
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(kLevel, t + kRamp);
    osc.connect(gain).connect(audio.master);
    osc.start(t);
    audio.osc = osc;
    audio.gain = gain;
  } else if (audio.osc) {
    audio.gain.gain.setValueAtTime(kLevel, t);
    endTone(t);
  }
}

// The sounding tone fades out from its level at t over a millisecond, and ends.
function endTone(t) {
  audio.gain.gain.linearRampToValueAtTime(0, t + kRamp);
  audio.osc.stop(t + kRamp);
  audio.last = t + kRamp;
  const osc = audio.osc, gain = audio.gain;
  osc.onended = () => { osc.disconnect(); gain.disconnect(); };
  audio.osc = null;
  audio.gain = null;
}

// All tones go through one gain at the player's level.
function connectVolume() {
  audio.master = audio.context.createGain();
  audio.master.gain.value = level.audible ? level.gain : 0;
  audio.master.connect(audio.context.destination);
}

// The player's level as it now stands: whether anything sounds, and the gain it sounds at.
export function setLevel(audible, gain) {
  level.audible = audible;
  level.gain = gain;
  if (audio.master) {
    audio.master.gain.cancelScheduledValues(audio.context.currentTime);
    audio.master.gain.value = audible ? gain : 0;
  }
}

// Silence at once: the sounding tone fades out over its millisecond and ends.
export function hush() {
  if (audio.pending) audio.pending.length = 0;  // tones waiting for the sound to wake: dropped
  if (!audio.context || !audio.osc) return;
  const t = audio.context.currentTime;
  audio.gain.gain.cancelScheduledValues(t);
  audio.gain.gain.setValueAtTime(audio.gain.gain.value, t);
  endTone(t);
}

// The sound sleeps soon, as after any last tone.
export function rest() {
  if (audio.context) idleAudioSoon();
}
