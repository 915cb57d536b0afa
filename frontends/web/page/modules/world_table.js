// The world table: the server that served the page ranks finished campaigns by playing their
// recordings with the game's own code. After a campaign the page offers to send the session
// to it and says the place it got or why it was refused; the board shows the best runs of all
// time or of a day, each of which plays back in the page; today's challenge plays a campaign
// on the day's seed, which its own board ranks. A page served without the table (a plain
// static server, or no network) says the table is not reachable and plays as before.
//
// Names come from other players and may hold anything: every row is built with textContent,
// never parsed as markup.
import { focusGame } from './screen.js';
import { say } from './status.js';

const program = document.body.dataset.program;
const openButton = document.getElementById('world-open');
const submitButton = document.getElementById('submit');
const panel = document.getElementById('world');
const allButton = document.getElementById('world-all');
const dayButton = document.getElementById('world-day');
const dailyButton = document.getElementById('world-daily');
const closeButton = document.getElementById('world-close');
const said = document.getElementById('world-said');
const title = document.getElementById('world-title');
const rows = document.querySelector('#world-board tbody');

const kUnreachable = 'The world table is not reachable from here.';
const kBoardSize = 50;

// The table's routes, beside the page on the server that served it.
const route = (path) => new URL(path, document.baseURI).href;

class Unreachable extends Error {}
class Refused extends Error {
  constructor(sentence, status, retryAfter) {
    super(sentence);
    this.status = status;
    this.retryAfter = retryAfter;
  }
}

const isJson = (response) => /^application\/json\b/.test(response.headers.get('Content-Type') || '');

// A refusal's sentence, from the table's JSON answer; an answer of anything else (a static
// server's page for a missing file, a proxy's) means the table is not there.
async function refusalOf(response) {
  if (!isJson(response)) return new Unreachable();
  let body;
  try { body = await response.json(); } catch (e) { return new Unreachable(); }
  const seconds = Number.parseInt(response.headers.get('Retry-After') || '', 10);
  const sentence = typeof body?.error === 'string' && body.error ? body.error
                                                                  : `The world table refused it (${response.status}).`;
  return new Refused(sentence, response.status, Number.isFinite(seconds) && seconds >= 0 ? seconds : null);
}

async function ask(path, init = {}) {
  let response;
  try { response = await fetch(route(path), { cache: 'no-store', ...init }); } catch (e) { throw new Unreachable(); }
  if (!response.ok) throw await refusalOf(response);
  if (!isJson(response)) throw new Unreachable();
  try { return await response.json(); } catch (e) { throw new Unreachable(); }
}

// Whether the table answered the last time it was asked: the buttons say so.
function reachable(yes) {
  document.body.dataset.world = yes ? 'reachable' : 'unreachable';
  openButton.textContent = yes ? 'World table' : 'World table (not reachable)';
  submitButton.textContent = yes ? 'Send to the world table' : 'Send to the world table (not reachable)';
  dailyButton.disabled = !yes;
}

// What went wrong, as a sentence for the player; the table's own when it gave one.
function sentenceOf(error) {
  if (error instanceof Unreachable) { reachable(false); return kUnreachable; }
  if (error instanceof Refused) {
    reachable(true);
    return error.retryAfter !== null ? `${error.message} Try again in ${error.retryAfter} s.` : error.message;
  }
  return `The world table's answer could not be read (${error.message}).`;
}

// --- today -----------------------------------------------------------------------------
// The day and its seed by the server's clock, asked once the page opens (which also finds
// out whether the table is there) and again for each challenge.
let today = null;
async function askToday() {
  const daily = await ask('daily');
  if (typeof daily?.day !== 'string' || !Number.isInteger(daily?.seed)) throw new Error('no day and seed');
  today = daily;
  reachable(true);
  dayButton.textContent = `Today (${daily.day})`;
  return daily;
}

// --- sending a campaign ----------------------------------------------------------------
// A run that is not a playback offers its session once a campaign has ended in it: the
// latest recording it handed over (the session so far at the menu, or the whole session at
// its end) until it is sent, and again after the next campaign.
const run = { daily: null, campaignEnded: false, toSend: null };
let dailyNext = null;  // today's challenge, chosen for the next run

// `playback`: this run plays a recording, which has seeds of its own; the challenge waits for
// the run after it.
export function worldRunStarts(playback) {
  run.daily = playback ? null : dailyNext;
  if (!playback) dailyNext = null;
  run.campaignEnded = false;
  run.toSend = null;
  submitButton.hidden = true;
  if (run.daily) say(`Today's challenge (${run.daily.day}): START 1 ZARB plays the day's campaign.`);
}

// This run's seed for today's challenge, or null (bridge.js hands it to the program).
export const dailySeed = () => (run.daily ? run.daily.seed : null);

// Told by the program (bridge.js): a campaign was entered in the game's table; `playback`
// when the run plays a recording, which is never sent.
export function campaignEnded(playback) {
  if (playback) return;
  run.campaignEnded = true;
}

// Told for every recording the run hands over (bridge.js).
export function recordingHandedOver(bytes) {
  if (!run.campaignEnded) return;
  run.toSend = bytes;
  submitButton.hidden = false;
  submitButton.disabled = false;
}

function placeSentence(answer) {
  const where = answer.already ? 'This run is on the world table already' : 'Sent';
  let text = `${where}: place ${answer.place} of the world`;
  if (answer.day) text += `, place ${answer.dayPlace} of ${answer.day}`;
  return `${text} (level ${answer.level}, score ${answer.score}).`;
}

async function send() {
  const bytes = run.toSend;
  if (!bytes) return;
  const day = run.daily?.day;
  submitButton.disabled = true;
  say('Sending the run to the world table...');
  try {
    const answer = await ask(day ? `submit?day=${encodeURIComponent(day)}` : 'submit', {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes });
    reachable(true);
    say(placeSentence(answer));
    // Sent: the next campaign offers its session again.
    if (run.toSend === bytes) { run.toSend = null; run.campaignEnded = false; submitButton.hidden = true; }
    if (!panel.hidden) showBoard(day ? 'day' : 'all');
  } catch (error) {
    say(sentenceOf(error));
    // A refusal of the run itself stays one; a busy or unreachable table may take it later.
    const later = !(error instanceof Refused) || error.status === 429 || error.status === 503 || error.status >= 500;
    if (later) submitButton.disabled = false;
    else submitButton.hidden = true;
  }
  focusGame();  // a hidden button would keep the keys
}

// --- the board -------------------------------------------------------------------------
let shown = 'all';
let asked = 0;  // the latest board asked for: an older answer that comes late is dropped

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

// "2027-01-04T19:50:02Z" as "2027-01-04 19:50", the time apart (a phone's width leaves it out).
function dateCell(row, date) {
  const td = row.insertCell();
  td.className = 'date';
  if (typeof date !== 'string') return;
  const time = document.createElement('time');
  time.dateTime = date;
  const clock = document.createElement('span');
  clock.className = 'time';
  clock.textContent = ' ' + date.slice(11, 16);
  time.append(date.slice(0, 10), clock);
  td.append(time);
}

function playLink(entry) {
  const a = document.createElement('a');
  a.href = route(`recording/${encodeURIComponent(entry.id)}`);
  a.textContent = 'Play';
  a.setAttribute('aria-label', `Play place ${entry.place}`);
  a.addEventListener('click', (event) => {
    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;  // the browser's own
    event.preventDefault();
    playEntry(entry.id);
  });
  return a;
}

function fill(entries) {
  rows.replaceChildren();
  for (const entry of entries) {
    const row = rows.insertRow();
    cell(row, String(entry.place), 'number');
    cell(row, String(entry.name ?? ''), 'name');
    cell(row, String(entry.level), 'number');
    cell(row, String(entry.score), 'number');
    cell(row, String(entry.pace), 'number');
    dateCell(row, entry.date);
    row.insertCell().append(playLink(entry));
  }
}

async function showBoard(which) {
  shown = which;
  allButton.setAttribute('aria-pressed', String(which === 'all'));
  dayButton.setAttribute('aria-pressed', String(which === 'day'));
  const mine = ++asked;
  said.textContent = 'Asking the world table...';
  try {
    const day = which === 'day' ? (today ?? await askToday()).day : null;
    const board = await ask(day ? `board?day=${encodeURIComponent(day)}&limit=${kBoardSize}` : `board?limit=${kBoardSize}`);
    if (mine !== asked) return;
    const entries = Array.isArray(board?.entries) ? board.entries : [];
    reachable(true);
    title.textContent = day ? `The world table of ${day}` : 'The world table';
    fill(entries);
    said.textContent = entries.length ? '' : day ? 'Nobody has played this day\'s challenge yet.' : 'The table is empty.';
  } catch (error) {
    if (mine !== asked) return;
    rows.replaceChildren();
    said.textContent = sentenceOf(error);
  }
}

function openPanel() {
  panel.hidden = false;
  document.body.dataset.worldShown = '';
  closeButton.focus();
  showBoard(shown);
}

function closePanel() {
  panel.hidden = true;
  delete document.body.dataset.worldShown;
  focusGame();  // the panel's hidden buttons would keep the keys
}

// --- playing from the board, and today's challenge -------------------------------------
// `play(bytes, byHand)` plays a recording in the next run (program.js); `startChosen` starts
// the next run as a recording's would be (program.js).
let play = () => {};
let startChosen = () => false;
let largest = async () => Infinity;

async function playEntry(id) {
  said.textContent = 'Fetching the run...';
  let response;
  try { response = await fetch(route(`recording/${encodeURIComponent(id)}`), { cache: 'no-store' }); } catch (e) {
    said.textContent = sentenceOf(new Unreachable());
    return;
  }
  try {
    if (!response.ok) throw await refusalOf(response);
    const limit = await largest();
    if (Number(response.headers.get('Content-Length')) > limit) throw new Error('larger than any recorded session');
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > limit) throw new Error('larger than any recorded session');
    if (bytes.length === 0) throw new Error('no recording');
    said.textContent = '';
    closePanel();
    play(bytes, true);
  } catch (error) {
    said.textContent = error instanceof Unreachable || error instanceof Refused ? sentenceOf(error)
                                                                                : `The run is not played: ${error.message}.`;
  }
}

async function playToday() {
  try {
    const daily = await askToday();
    dailyNext = daily;
    closePanel();
    startChosen({ byHand: true,
                  busy: "Today's challenge starts once the program has ended (KONEC, or Ctrl+C ends it).",
                  notice: "Press any key to play today's challenge" });
  } catch (error) {
    said.textContent = sentenceOf(error);
  }
}

export function setUpWorldTable({ play: playRecording, startChosen: start, largest: largestRecording }) {
  if (program !== 'zarb') return;  // the setup has no campaigns
  play = playRecording;
  startChosen = start;
  largest = largestRecording;
  openButton.hidden = false;
  openButton.addEventListener('click', () => (panel.hidden ? openPanel() : closePanel()));
  closeButton.addEventListener('click', closePanel);
  allButton.addEventListener('click', () => showBoard('all'));
  dayButton.addEventListener('click', () => showBoard('day'));
  dailyButton.addEventListener('click', playToday);
  submitButton.addEventListener('click', send);
  // The panel keeps its keys from the game; Esc closes it.
  panel.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') { event.preventDefault(); event.stopPropagation(); closePanel(); }
  });
  askToday().catch((error) => { if (!(error instanceof Refused)) reachable(false); });
}
