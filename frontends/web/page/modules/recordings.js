// Recordings: every session is recorded in memory, and can be saved as a file or copied as a
// link; a link, a chosen file or a dropped one plays a recording in the next run.
import { backToTheGame } from './screen.js';
import { say } from './status.js';

const program = document.body.dataset.program;
const playButton = document.getElementById('play');
const fileInput = document.getElementById('file');
const saveButton = document.getElementById('save');
const linkButton = document.getElementById('link');
let recorded = null;  // the last session's recording
let replay = null;    // the recording the next run plays
let playing = null;   // the recording this run plays
let verdict = '';     // what the playback found
// Plays a recording read here (program.js: playRecording); `byHand`: the player chose it.
let play = () => {};

const kAlphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
function base64url(bytes) {
  let out = '', bits = 0, count = 0;
  for (const b of bytes) {
    bits = (bits << 8) | b; count += 8;
    while (count >= 6) { count -= 6; out += kAlphabet[(bits >> count) & 63]; }
    bits &= 0xff;
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  return out;
}
function fromBase64url(text) {
  const out = [];
  let bits = 0, count = 0;
  for (const c of text) {
    const v = kAlphabet.indexOf(c);
    if (v < 0) throw new Error('not URL-safe base64');
    bits = ((bits << 6) | v) & 0xffff; count += 6;
    if (count >= 8) { count -= 8; out.push((bits >> count) & 0xff); }
  }
  if (count >= 6 || out.length === 0) throw new Error('not URL-safe base64');
  return new Uint8Array(out);
}
const through = async (bytes, stream) =>
  new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
async function linkOf(bytes) {
  return location.href.split('#')[0] + '#replay=' + base64url(await through(bytes, new CompressionStream('deflate-raw')));
}

// A link of a few hundred kilobytes can inflate to gigabytes: it is inflated a little of it
// at a time and refused as soon as it grows past the largest session a reader takes (the
// program says how large that is), as the native reader refuses it.
const kInflateStep = 1024;  // bytes of the link at a time: a megabyte at most comes out of it
class TooLarge extends Error {}
let largestIs;
const largestKnown = new Promise((resolve) => { largestIs = resolve; });
export function knowLargest(bytes) { largestIs(bytes); }
export const largestRecording = () => largestKnown;

async function recordingOfLink(hash) {
  const deflated = fromBase64url(hash.slice('#replay='.length));
  const largest = await largestKnown;
  const inflating = new DecompressionStream('deflate-raw');
  const writer = inflating.writable.getWriter();
  const reader = inflating.readable.getReader();
  const feeding = (async () => {
    for (let at = 0; at < deflated.length; at += kInflateStep) await writer.write(deflated.subarray(at, at + kInflateStep));
    await writer.close();
  })();
  feeding.catch(() => {});  // a link that does not inflate fails the reading as well
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > largest) {
      reader.cancel().catch(() => {});
      throw new TooLarge();
    }
    parts.push(value);
  }
  await feeding;
  if (size === 0) throw new Error('an empty recording');  // else it would be no link at all
  const bytes = new Uint8Array(size);
  for (let part = 0, at = 0; part < parts.length; at += parts[part++].length) bytes.set(parts[part], at);
  return bytes;
}

export async function readLink(hash) {
  try {
    play(await recordingOfLink(hash), false);
  } catch (e) {
    const tooLarge = e instanceof TooLarge;
    say(tooLarge ? "The link's recording is not played: it is larger than any recorded session."
                 : "The link's recording does not decode.");
    document.body.dataset.replayVerdict = tooLarge ? 'too large' : 'undecodable';
  }
}

// A chosen or dropped file, unless it is larger than any recorded session.
async function playFile(file) {
  if (file.size > await largestKnown) {
    say('The file is not played: it is larger than any recorded session.');
    return;
  }
  let bytes;
  try { bytes = new Uint8Array(await file.arrayBuffer()); } catch (e) {
    say('The file could not be read.');
    return;
  }
  play(bytes, true);
}

// --- what the program's runs do with them ---------------------------------------------
export function playNext(bytes) { replay = bytes; }

// A run plays the recording chosen for it, if any, and offers nothing to save until it has
// recorded something.
export function runStarts() {
  playing = replay;
  replay = null;
  verdict = '';
  delete document.body.dataset.replayVerdict;
  saveButton.hidden = linkButton.hidden = true;
}

// A recording played is the one to save or link next.
export function runEnded() {
  if (playing) recorded = playing;
  playing = null;
  saveButton.hidden = linkButton.hidden = !recorded;
}

export const playbackVerdict = () => verdict;

// --- what the program tells (bridge.js) -----------------------------------------------
export const recordingPlayed = () => playing;
export function setRecorded(bytes) { recorded = bytes; }
// After a campaign or a match the program hands over the session so far and goes on: it can
// be saved or linked while the menu waits, and the game's keys stay the game's.
export function recordedSoFar(bytes) {
  recorded = bytes;
  saveButton.hidden = linkButton.hidden = false;
  document.body.dataset.recordedSoFar = String(bytes.length);
}
export function setVerdict(text) {
  verdict = text;
  document.body.dataset.replayVerdict = text;
}

// `play`: see above.
export function setUpRecordings({ play: playRecording }) {
  play = playRecording;
  saveButton.addEventListener('click', () => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([recorded], { type: 'application/octet-stream' }));
    a.download = `${program}-${new Date().toISOString().slice(0, 19).replace(/:/g, '-')}.zarbreplay`;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    backToTheGame();
  });
  linkButton.addEventListener('click', async () => {
    const link = await linkOf(recorded);
    window.zarbLastLink = link;
    try {
      await navigator.clipboard.writeText(link);
      say(`A link of ${link.length} characters is on the clipboard.`);
    } catch (e) {
      say(`The link: ${link}`);
    }
    backToTheGame();
  });
  playButton.addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', () => {
    const file = fileInput.files[0];
    fileInput.value = '';
    if (file) playFile(file);
  });
  const stage = document.getElementById('stage');
  stage.addEventListener('dragover', (event) => event.preventDefault());
  stage.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file) playFile(file);
  });
}
