// The program's bridge: `Module.zarbPage`, what the program's own devices call on the page
// (frontends/web/run_in_browser.cpp and page_recording.cpp), each call handed to the part of
// the page that does it.
import { onPlayEnded, onPlayStarted, onWormCrashed } from './game_events.js';
import { life } from './life.js';
import { networkBridge } from './network.js';
import { againstComputer } from './opponent.js';
import { programNow } from './pause.js';
import { recordedSoFar, recordingPlayed, setRecorded, setVerdict } from './recordings.js';
import { blinking, blit, blitBlink } from './screen.js';
import { tone } from './sound.js';
import { lock, lockedFile, store, unlock } from './storage.js';
import { wait } from './waits.js';
import { campaignEnded, dailySeed, recordingHandedOver } from './world_table.js';

// `stored()`: the files as the run finds them; `ended(code, message)`: the run's end.
export function pageBridge({ stored, ended }) {
  return {
    get stored() { return stored(); },
    programNow,
    blit: (rgba, x, y, w, h) => blit(life.module.HEAPU8, rgba, x, y, w, h),
    blitBlink: (rgba, x, y, w, h) => blitBlink(life.module.HEAPU8, rgba, x, y, w, h),
    blinking,
    wait, tone,
    stage: (name, bytes) => store.stage(name, bytes),
    commit: () => store.commit(),
    lock, unlock,
    get lockedFile() { return lockedFile(); },
    ended,
    get replay() { return recordingPlayed(); },
    recorded: (bytes) => { setRecorded(bytes); recordingHandedOver(bytes); },
    recordedSoFar: (bytes) => { recordedSoFar(bytes); recordingHandedOver(bytes); },
    replayVerdict: setVerdict,
    playStarted: (match) => onPlayStarted(match),
    playEnded: () => onPlayEnded(),
    wormCrashed: () => onWormCrashed(),
    network: networkBridge(),
    get againstComputer() { return againstComputer(); },
    // The world table: a campaign entered in the game's table, and today's challenge's seed.
    campaignEnded: () => campaignEnded(Boolean(recordingPlayed())),
    get dailySeed() { return dailySeed(); },
  };
}
