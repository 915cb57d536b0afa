// The page around zarb and zarbset: the canvas fitted to the space, the keys, touch and
// gamepads, the tones in Web Audio with the player's volume and mute, the files in IndexedDB,
// the first key that lets the sound start, the pause while nobody sees the game, the end of
// the program with its message and a new start, the recorded sessions (saved, shared as a
// link, played from a link, a file or a drop), what a phone does for a game (the screen kept
// awake, a buzz at a crash, full screen, the touch hint), the service worker that keeps
// the page's files for visits without the network, the game with a friend on another
// machine through the server that served the page, the computer as player two, and the
// world table (a campaign sent to the server's board, the board, today's challenge).
// Each is a module of its own in modules/; this file only puts them together. The program's
// own devices call in through `Module.zarbPage` (modules/bridge.js).
import { setUpDevice } from './modules/device.js';
import { playing } from './modules/game_events.js';
import { setUpHint } from './modules/hint.js';
import { setUpKeys, setUpStrip } from './modules/keys.js';
import { setUpLayout } from './modules/layout.js';
import { noSessionNext, setUpNetwork } from './modules/network.js';
import { setUpOffline } from './modules/offline.js';
import { noComputerNext, setUpComputer } from './modules/opponent.js';
import { setUpPads } from './modules/pads.js';
import { paused, setUpPause } from './modules/pause.js';
import { firstGesture, loadProgram, playRecording, playerKey, setUpProgram, startAnew, startChosen } from './modules/program.js';
import { largestRecording, setUpRecordings } from './modules/recordings.js';
import { focusGame, setUpScreen } from './modules/screen.js';
import { setUpTouch } from './modules/touch.js';
import { setUpVolume } from './modules/volume.js';
import { setUpWorldTable } from './modules/world_table.js';

setUpLayout();
setUpVolume();
setUpScreen();
setUpPause();
setUpRecordings({ play: playRecording });
setUpProgram();
// A session with a friend and the computer as player two each take the other's place.
setUpNetwork({ start: () => { noComputerNext(); startAnew(); } });
setUpComputer({ start: () => { noSessionNext(); startAnew(); } });
setUpKeys(playerKey);
setUpTouch({ firstGesture });
setUpStrip();
// The screen stays awake while play goes on and nobody has left the game.
setUpDevice({ wanted: () => playing() && !paused() });
setUpHint();
setUpPads();
setUpOffline();
setUpWorldTable({ play: playRecording, startChosen, largest: largestRecording });

loadProgram();
focusGame();
