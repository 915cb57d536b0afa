// Playing with a friend on another machine, through the server that served the page: "Play
// with a friend" hosts a session and shows the link that joins it (copied, or shared where the
// device can share); `#join=CODE` joins one, `#watch=CODE` watches one. The program connects
// and plays (its session layer); this part says which session the next run plays and keeps
// the line that says how it goes. The game itself knows nothing of it.
import { backToTheGame } from './screen.js';

const program = document.body.dataset.program;
const button = document.getElementById('friend');
const line = document.getElementById('friend-status');
const linkShown = document.getElementById('friend-link');
const copyButton = document.getElementById('friend-copy');
const shareButton = document.getElementById('friend-share');

// A code as the server writes it, or as typed: letters, digits and dashes.
const kCode = /^[0-9A-Za-z-]{1,24}$/;
// The session the next run plays, if any: { role: 'host' | 'join' | 'watch', code }.
let next = null;
// The session the program plays now, as the program sees it (Module.zarbPage.network).
let current = null;

export function sessionOfHash(hash) {
  const m = /^#(join|watch)=(.*)$/.exec(hash);
  if (!m || !kCode.test(m[2])) return null;
  return { role: m[1], code: m[2] };
}

const joinLink = (code) => `${location.href.split('#')[0]}#join=${code}`;

function show(text) {
  line.textContent = text;
  line.hidden = !text;
}

function showLink(code) {
  const link = code ? joinLink(code) : '';
  linkShown.value = link;
  copyButton.textContent = 'Copy the link';
  linkShown.hidden = copyButton.hidden = !link;
  shareButton.hidden = !link || !navigator.share;
  document.body.dataset.friendLink = link;
  if (!link) delete document.body.dataset.friendLink;
}

// What the program's session layer says (net/web/page_session.cpp), in the page's words.
function status(kind, text) {
  const role = current ? current.role : 'host';
  const words = {
    connecting: role === 'host' ? 'Making a session on the server...' : 'Connecting to the session...',
    waiting: 'Waiting for your friend: send them this link (Esc gives up).',
    connected: role === 'host' ? 'Your friend is here: you are player one.'
                               : 'You are player two: your arrows steer the second worm.',
    watching: 'Watching the game (Esc stops).',
    'catching-up': 'Catching up with the game...',
    slow: 'Waiting for the other machine...',
    dropped: `The other player's connection dropped: the game waits; a rejoin within ${text} s goes on.`,
    gone: 'The other player has left the session.',
    reconnecting: 'The connection to the server broke: trying again...',
    desync: text,
    lost: `The session is lost: ${text}`,
    over: text || 'The session is over.',
    left: role === 'watch' ? 'You stopped watching.' : 'You left the session.',
    cancelled: 'The session was given up.',
  };

  document.body.dataset.friend = kind;
  if (kind === 'waiting') {
    showLink(text);
  } else if (kind !== 'connecting') {
    showLink(null);
  }
  show(words[kind] ?? text);
  if (['desync', 'lost', 'over', 'left', 'cancelled'].includes(kind)) {
    // The next run plays on its own again, and the address says so.
    current = null;
    if (sessionOfHash(location.hash)) history.replaceState(null, '', location.href.split('#')[0]);
    button.hidden = false;
  }
}

// For the program's bridge (bridge.js): the session of this run.
export const networkBridge = () => ({
  get role() { return current ? current.role : ''; },
  get code() { return current ? current.code : ''; },
  status,
});

// A run starts: it plays the session asked for, if any.
export function sessionStarts() {
  current = next;
  next = null;
  if (current) {
    button.hidden = true;
    document.body.dataset.friend = 'connecting';
  }
}

export const inSession = () => current !== null;

// Another run was chosen in place of the one the address or the button asked for.
export function noSessionNext() {
  if (!next) return;
  next = null;
  show('');
  if (!current && sessionOfHash(location.hash)) history.replaceState(null, '', location.href.split('#')[0]);
}

// `start(session)`: ends the run that goes on, if any, and starts one that plays `session`.
export function setUpNetwork({ start }) {
  if (program !== 'zarb') {
    button.remove();
    return;
  }
  next = sessionOfHash(location.hash);
  if (next) show(next.role === 'join' ? "Press any key to join your friend's game." : 'Press any key to watch the game.');
  button.addEventListener('click', () => {
    next = { role: 'host', code: '' };
    show('');
    start();
  });
  window.addEventListener('hashchange', () => {
    const asked = sessionOfHash(location.hash);
    if (!asked || (current && current.code === asked.code)) return;
    next = asked;
    start();
  });
  copyButton.addEventListener('click', async () => {
    const link = linkShown.value;
    try {
      await navigator.clipboard.writeText(link);
      copyButton.textContent = 'Copied';
      backToTheGame();
    } catch (e) {
      linkShown.select();  // for copying by hand
    }
  });
  shareButton.addEventListener('click', () => {
    navigator.share({ title: 'ZARB', text: 'Play ZARB with me', url: linkShown.value }).catch(() => {});
    backToTheGame();
  });
  linkShown.addEventListener('focus', () => linkShown.select());
}
