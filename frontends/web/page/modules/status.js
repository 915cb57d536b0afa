// The page's words to the player: the line of messages above the picture (what happened, how
// the program ended, with the button that starts it again) and the notice over the picture
// (press a key to start, loading, paused).
const status = document.getElementById('status');
const again = document.getElementById('again');
const notice = document.getElementById('notice');

export function say(text) {
  status.textContent = text;
  status.hidden = false;
}

// How the program ended, and how to start it again.
export function tellEnd(lines) {
  status.textContent = [...lines, 'Press a key or the button to start it again.'].filter(Boolean).join(' ');
  status.hidden = false;
  again.hidden = false;
}

export function clearEnd() {
  status.hidden = true;
  again.hidden = true;
}

// The notice's words, shown or hidden as it is.
export function setNotice(text) { notice.textContent = text; }

export function showNotice(text) {
  notice.textContent = text;
  notice.hidden = false;
}

export function hideNotice() { notice.hidden = true; }

export function onNoticePressed(handler) { notice.addEventListener('pointerdown', handler); }

export function onStartAgain(handler) { again.addEventListener('click', handler); }
