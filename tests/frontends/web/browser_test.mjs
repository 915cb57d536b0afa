// The web page in a real browser: headless Chromium driven through puppeteer-core, the built
// folder served on 127.0.0.1. Reads the game's cells back off the canvas by their colours.
//
//   ZARB_WEB_SITE=build/web/site node --test tests/frontends/web/browser_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { VGA, launchChromium, serveSite, storeFile } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const MAGENTA = 5;

let server, browser, base, closeBrowser, lastPage;

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'ZARB_WEB_SITE names the built page folder');
  ({ server, base } = await serveSite(site));
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) server.close();
});

// Every tone the page schedules: the oscillator's type, frequency and start, and the times
// at which its gain is set (0 at the start, the level where the fade-out begins).
function hookAudio() {
  window.zarbTones = [];
  const createOscillator = BaseAudioContext.prototype.createOscillator;
  BaseAudioContext.prototype.createOscillator = function () {
    const osc = createOscillator.call(this);
    const tone = { hz: null, start: null, fadeOut: null, state: null };
    window.zarbTones.push(tone);
    window.zarbAudio = this;
    const setFrequency = osc.frequency.setValueAtTime.bind(osc.frequency);
    osc.frequency.setValueAtTime = (v, t) => { if (tone.hz === null) tone.hz = v; return setFrequency(v, t); };
    const start = osc.start.bind(osc);
    osc.start = (t) => { tone.start = t; tone.type = osc.type; tone.state = this.state; return start(t); };
    const connect = osc.connect.bind(osc);
    osc.connect = (gain) => {
      const set = gain.gain.setValueAtTime.bind(gain.gain);
      gain.gain.setValueAtTime = (v, t) => { if (v > 0 && tone.fadeOut === null) tone.fadeOut = t; return set(v, t); };
      return connect(gain);
    };
    return osc;
  };
}

// The pitch of the PC's tone generator for a tone of `hz`: its clock over a whole divisor.
const timerPitch = (hz) => 1193181 / Math.floor(1193181 / hz);

// A sound device that takes its time to wake: the audio context stays asleep a quarter of a
// second after it is asked to resume.
function slowToWake() {
  const resume = BaseAudioContext.prototype.resume || AudioContext.prototype.resume;
  AudioContext.prototype.resume = function () {
    return new Promise((r) => setTimeout(r, 250)).then(() => resume.call(this));
  };
}

async function openPage(context, file, { hooks = [] } = {}) {
  const page = await context.newPage();
  lastPage = page;
  // What the page reports goes with the test's output, for the reader of a failure.
  page.on('console', (m) => { if (m.type() === 'error') console.error(`page: ${m.text()}`); });
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport({ width: 1300, height: 900 });
  for (const hook of hooks) await page.evaluateOnNewDocument(hook);
  await page.goto(base + file);
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  return page;
}

// How many pixels of each screen colour the cell (column, row) holds, by colour number.
async function cellColours(page, column, row) {
  const counts = await page.evaluate((c, r) => {
    const d = document.getElementById('screen').getContext('2d', { willReadFrequently: true }).getImageData((c - 1) * 8, (r - 1) * 8, 8, 8).data;
    const seen = {};
    for (let i = 0; i < d.length; i += 4) { const k = `${d[i]},${d[i + 1]},${d[i + 2]}`; seen[k] = (seen[k] || 0) + 1; }
    return seen;
  }, column, row);
  const result = {};
  for (const [rgb, n] of Object.entries(counts)) {
    const index = VGA.findIndex((v) => v.join(',') === rgb);
    result[index] = (result[index] || 0) + n;
  }
  return result;
}

async function cellPixels(page, column, row, columns = 1) {
  return page.evaluate((c, r, n) => Array.from(document.getElementById('screen').getContext('2d')
    .getImageData((c - 1) * 8, (r - 1) * 8, 8 * n, 8).data), column, row, columns);
}

async function until(what, check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) {
      if (process.env.ZARB_WEB_SHOTS && lastPage) await lastPage.screenshot({ path: path.join(process.env.ZARB_WEB_SHOTS, 'failure.png') });
      assert.fail(`timed out waiting for ${what}`);
    }
    await new Promise((r) => setTimeout(r, 40));
  }
}

// The menu's cursor, a magenta face in column 30, on `row`; the blinking cursor never
// touches it, so its colour is there in every phase.
const faceOn = async (page, row, column = 30) => ((await cellColours(page, column, row))[MAGENTA] || 0) > 8;

// The column of the worm's head on row 2 (the rightmost magenta cell), 0 when none.
async function headColumn(page) {
  const d = await cellPixels(page, 1, 2, 80);
  let column = 0;
  for (let i = 0; i < d.length; i += 4) {
    if (d[i] === 170 && d[i + 1] === 0 && d[i + 2] === 170) column = Math.max(column, ((i / 4) % 640 >> 3) + 1);
  }
  return column;
}

async function storedFile(page, name) {
  return page.evaluate((n) => new Promise((resolve, reject) => {
    const open = indexedDB.open('zarb', 1);
    open.onsuccess = () => {
      const get = open.result.transaction('files').objectStore('files').get(n);
      get.onsuccess = () => { open.result.close(); resolve(get.result ? Array.from(get.result) : null); };
      get.onerror = () => reject(get.error);
    };
    open.onerror = () => reject(open.error);
  }), name);
}

// A key of a Czech keyboard, as the browser gets it from the system: a keydown whose key is
// the letter itself (puppeteer's own typing inserts such letters as text, without keys).
// zarbset in the page: past its title, the slowest pace chosen and stored, then Esc to its end.
async function chooseSlowestPace(page) {
  await page.keyboard.press('x');
  for (let i = 0; i < 3; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await until('the end of zarbset', async () => (await exitCode(page)) === '0');
}

async function pressCzechKey(page, letter, code) {
  const client = await page.createCDPSession();
  for (const type of ['keyDown', 'keyUp']) {
    await client.send('Input.dispatchKeyEvent', { type, key: letter, code, text: type === 'keyDown' ? letter : undefined });
  }
  await client.detach();
}

const exitCode = (page) => page.evaluate(() => document.body.dataset.exitCode ?? null);

test('the first visit: a key starts the intro, keys typed in it reach the menu, a menu key beeps 150 Hz for 30 ms', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html', { hooks: [hookAudio] });
  assert.equal(await page.$eval('#notice', (n) => n.hidden), false);
  await page.keyboard.press('x');  // the gesture that lets sound start; the game does not read it
  await new Promise((r) => setTimeout(r, 500));
  await page.keyboard.press('ArrowDown');  // typed during the intro, read by the menu
  await until('the menu after the intro, its cursor moved by the early key', () => faceOn(page, 25), 60000);

  // The designed pace on a first visit, and the delivered table.
  assert.deepEqual(await storedFile(page, 'zarbset.dat'), [10, 0]);
  assert.equal((await storedFile(page, 'zarbdata.dat')).length, 3900);

  // Heard after the page's own handler: whether it kept each key from the browser.
  await page.evaluate(() => {
    window.zarbKeys = [];
    window.addEventListener('keydown', (e) => window.zarbKeys.push([e.key, e.defaultPrevented]));
  });
  const before = await page.evaluate(() => window.zarbTones.length);
  await page.keyboard.press('ArrowDown');
  await until('the cursor on the next item', async () => (await faceOn(page, 27)) && !(await faceOn(page, 25)));
  const tones = await page.evaluate((n) => window.zarbTones.slice(n), before);
  assert.equal(tones.length, 2, 'an arrow key is two key values, two beeps');
  for (const tone of tones) {
    assert.equal(tone.type, 'square');
    assert.equal(tone.hz, timerPitch(150), 'the menu beep at the tone generator\'s pitch');
    assert.ok(Math.abs(tone.fadeOut - tone.start - 0.030) < 0.002, `a tone of ${(tone.fadeOut - tone.start) * 1000} ms`);
  }
  assert.deepEqual(await page.evaluate(() => window.zarbKeys), [['ArrowDown', true]]);
  // The intro's tones too: every pitch is the timer clock over a whole divisor.
  for (const tone of await page.evaluate(() => window.zarbTones)) {
    const divisor = 1193181 / tone.hz;
    assert.ok(Math.abs(divisor - Math.round(divisor)) < 1e-6, `${tone.hz} Hz is no pitch of the tone generator`);
  }

  // A tab whose timers stop (frozen, which hides it) is paused, and goes on after a key at the
  // game's pace: no burst of steps.
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await until('START 1 ZARB', () => faceOn(page, 23));
  await page.keyboard.press('Enter');
  await until('the head waiting', () => faceOn(page, 2, 2));
  await page.keyboard.press('x');
  await until('the worm running', async () => (await headColumn(page)) >= 5, 5000);
  // A smaller tab during play refits the picture, and the worm runs on: 1000 x 600 under the
  // bar, where scale 1 would fill two thirds, takes the largest fill, 960 x 600.
  await page.setViewport({ width: 1000, height: 700 });
  const shownWidth = () => page.$eval('#screen', (c) => c.getBoundingClientRect().width);
  await until('the fill of 1.5', async () => (await shownWidth()) === 960, 5000).catch(async (e) => {
    throw new Error(`${e.message}: ${await shownWidth()} pixels wide`);
  });

  const client = await page.createCDPSession();
  await client.send('Page.setWebLifecycleState', { state: 'frozen' });
  const frozenAt = await headColumn(page);
  await new Promise((r) => setTimeout(r, 1500));
  await client.send('Page.setWebLifecycleState', { state: 'active' });
  const other = await context.newPage();  // the tab left and come back to: shown again
  await other.bringToFront();
  await page.bringToFront();
  await other.close();
  await until('the pause', () => page.$eval('#notice', (n) => !n.hidden && n.textContent.startsWith('Paused')));
  const resumedAt = await headColumn(page);
  assert.ok(resumedAt - frozenAt <= 2, `from column ${frozenAt} to ${resumedAt} at once`);
  await page.keyboard.press('x');
  await until('the worm running on', async () => (await headColumn(page)) > resumedAt, 2000);
  await client.detach();

  // A reload in the middle of the campaign leaves the table as it was, whole.
  const table = await storedFile(page, 'zarbdata.dat');
  await page.reload();
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  assert.deepEqual(await storedFile(page, 'zarbdata.dat'), table);

  await context.close();
});

// The picture in device pixels at each size of the tab: a whole scale where the space holds
// the picture (a phone's fill aside, unchanged), and scale 1 where it is smaller, which the page
// scrolls to instead of dropping rows and columns of it.
test('the picture never loses a row or a column: whole scales, and scale 1 in a small tab, which scrolls', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html');
  const picture = () => page.$eval('#screen', (c) => {
    const r = c.getBoundingClientRect();
    // In view to the device pixel the canvas is drawn on (the header's lines are fractional).
    return { width: r.width * devicePixelRatio, height: r.height * devicePixelRatio, right: r.right, bottom: r.bottom,
             inView: r.left > -0.5 && r.top > -0.5 && r.right < innerWidth + 0.5 && r.bottom < innerHeight + 0.5 };
  });
  // The tab, the picture's device pixels, and whether the page shows all of it at once.
  const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
  for (const [viewport, width, height, whole] of [[{ width: 1300, height: 900 }, 1280, 800, true],
    [{ width: 700, height: 500 }, 640, 400, true], [{ width: 600, height: 400 }, 640, 400, false],
    [{ width: 1000, height: 700, deviceScaleFactor: 2 }, 1920, 1200, true], [phone, 1170, 731, true]]) {
    await page.setViewport({ deviceScaleFactor: 1, ...viewport });
    await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);  // a phone's viewport reloads
    const size = `${viewport.width} x ${viewport.height} at ${viewport.deviceScaleFactor || 1}`;
    await until(`${width} x ${height} device pixels at ${size}`, async () => {
      const p = await picture();
      return Math.abs(p.width - width) < 0.5 && Math.abs(p.height - height) < 0.5;
    }, 5000).catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await picture())}`); });
    if (whole) assert.ok((await picture()).inView, `the whole picture in view at ${size}: ${JSON.stringify(await picture())}`);
  }
  // The tab narrower and lower than the picture: the page scrolls to its far corner.
  await page.setViewport({ width: 600, height: 400, deviceScaleFactor: 1 });
  await until('scale 1', async () => (await picture()).width === 640, 5000);
  await page.evaluate(() => document.body.scrollTo(10000, 10000));
  const p = await picture();
  assert.ok(p.right < 600.5 && p.bottom < 400.5 && p.right > 0, `the picture's far corner at ${p.right}, ${p.bottom}`);
  await context.close();
});

test('beeps after the sound has slept keep their lengths and spacing however long it takes to wake', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html', { hooks: [hookAudio, slowToWake] });
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23), 60000);
  // A second after the last tone the page lets the sound sleep.
  await page.waitForFunction(() => window.zarbAudio && window.zarbAudio.state === 'suspended', { timeout: 10000 });
  const before = await page.evaluate(() => window.zarbTones.length);
  await page.keyboard.press('ArrowDown');
  await until('the cursor on the next item', () => faceOn(page, 25));
  await page.waitForFunction((n) => window.zarbTones.length >= n + 2 && window.zarbTones[n + 1].fadeOut !== null,
    { timeout: 5000 }, before);
  const [first, second] = await page.evaluate((n) => window.zarbTones.slice(n), before);
  for (const tone of [first, second]) {
    assert.equal(tone.state, 'running', 'a tone is placed on the audio clock only once it runs');
    assert.equal(tone.hz, timerPitch(150));
    assert.ok(Math.abs(tone.fadeOut - tone.start - 0.030) < 0.002, `a tone of ${(tone.fadeOut - tone.start) * 1000} ms`);
  }
  const gap = second.start - first.fadeOut;
  assert.ok(gap >= 0 && gap < 0.010, `the second beep ${gap * 1000} ms after the first`);
  await context.close();
});

test('zarbset stores the slowest pace in the browser and ends with Esc', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html');
  await chooseSlowestPace(page);
  assert.deepEqual(await storedFile(page, 'zarbset.dat'), [1, 0]);
  assert.equal((await storedFile(page, 'zarbdata.dat')).length, 3900);
  await context.close();
});

// zarbset's cursor blinks under its choice; the page lays the screen's shown half over the
// screen on time, the layer differing from the screen in the cursor's cell alone, and shows it
// for half of each blink period of 457 ms.
test('the cursor blinks by the layer over the screen, on its cell and on time', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html');
  await page.keyboard.press('x');
  await new Promise((r) => setTimeout(r, 1500));
  const seen = await page.evaluate(async () => {
    const layer = document.getElementById('blink');
    const samples = [];
    for (const end = performance.now() + 1600; performance.now() < end;) {
      samples.push([performance.now(), layer.style.visibility === 'visible']);
      await new Promise((r) => setTimeout(r, 10));
    }
    const a = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
    const b = layer.getContext('2d').getImageData(0, 0, 640, 400).data;
    const differ = new Set();
    for (let i = 0; i < a.length; i += 4) {
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
        const p = i / 4;
        differ.add(`${((p % 640) >> 3) + 1},${((p / 640 | 0) >> 3) + 1},${(p / 640 | 0) % 8}`);
      }
    }
    const s = document.getElementById('screen').getBoundingClientRect(), o = layer.getBoundingClientRect();
    return { samples, differ: [...differ], over: [s.x - o.x, s.y - o.y, s.width - o.width, s.height - o.height] };
  });
  assert.deepEqual(seen.over, [0, 0, 0, 0], 'the layer lies exactly over the screen');
  // The underline's two pixel rows in the cursor's cell, nothing else.
  const cells = new Set(seen.differ.map((d) => d.split(',').slice(0, 2).join(',')));
  assert.deepEqual([...cells], ['52,27']);
  assert.deepEqual([...new Set(seen.differ.map((d) => d.split(',')[2]))].sort(), ['6', '7']);
  // Each change of the layer comes a half period (228.6 ms) after the one before.
  const changes = [];
  for (let i = 1; i < seen.samples.length; ++i) {
    if (seen.samples[i][1] !== seen.samples[i - 1][1]) changes.push(seen.samples[i][0]);
  }
  assert.ok(changes.length >= 5, `changes at ${changes}`);
  for (let i = 1; i < changes.length; ++i) {
    const half = changes[i] - changes[i - 1];
    assert.ok(Math.abs(half - 16000 / 70) < 30, `a half of ${half.toFixed(1)} ms`);
  }
  await context.close();
});

// Fifteen records of 260 bytes, the last one below zero, so that any finished game ranks.
function tableEndingBelowZero() {
  const bytes = [];
  for (let k = 1; k <= 15; ++k) {
    const name = k < 15 ? `HRAC ${String.fromCharCode(64 + k)}` : 'POSLEDNI';
    const score = k < 15 ? (15 - k) * 10 : -5;
    const record = new Array(260).fill(0);
    record[0] = name.length;
    for (let i = 0; i < name.length; ++i) record[1 + i] = name.charCodeAt(i);
    record[256] = score & 0xff;
    record[257] = (score >> 8) & 0xff;
    record[258] = 3;
    bytes.push(...record);
  }
  return bytes;
}

test('a name with á, a campaign step and a result that survives a reload', async () => {
  const context = await browser.createBrowserContext();
  let page = await openPage(context, 'index.html');
  await storeFile(page, 'zarbset.dat', [1, 0]);  // ten milliseconds a step
  await storeFile(page, 'zarbdata.dat', tableEndingBelowZero());
  await page.reload();
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23));

  // A flood of keys: 302 Downs, each read in turn (six items: two rows on from the first).
  for (let i = 0; i < 302; ++i) await page.keyboard.press('ArrowDown');
  await until('VOLBA ZARBU after the flood', () => faceOn(page, 27), 60000);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');  // 1 HRAC
  await page.keyboard.press('Z');
  await pressCzechKey(page, 'á', 'Digit9');
  await until('the á echoed', async () => Object.keys(await cellColours(page, 45, 27)).length > 1);
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');  // the colour as it stands
  await until('the menu on VOLBA ZARBU', () => faceOn(page, 27));

  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowUp');
  await until('START 1 ZARB', () => faceOn(page, 23));
  await page.keyboard.press('Enter');
  await until('the head waiting in the top left corner', () => faceOn(page, 2, 2));
  // One key starts the worm and Esc gives the game up at its next step: the head has moved
  // on along row 2, and the box of the lost game waits.
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');
  await until('the head a step or two on', async () => !(await faceOn(page, 2, 2)) &&
    ((await faceOn(page, 2, 3)) || (await faceOn(page, 2, 4))));
  await page.keyboard.press('Enter');
  await page.keyboard.press('x');
  await until('the result stored', async () => {
    const table = await storedFile(page, 'zarbdata.dat');
    return table && table[14 * 260] === 2 && table[14 * 260 + 1] === 90 && table[14 * 260 + 2] === 160;
  });
  const shown = await cellPixels(page, 1, 44, 80);

  // The same table after a reload, on NEJLEPSI ZARBI.
  await page.reload();
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23));
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowDown');
  await until('NEJLEPSI ZARBI', () => faceOn(page, 31));
  await page.keyboard.press('Enter');
  await until('the table with the result', async () => {
    const row = await cellPixels(page, 1, 44, 80);
    return row.every((v, i) => v === shown[i]);
  });
  await context.close();
});

test('blocked storage stops the program with the error of a file that cannot be written', async () => {
  const context = await browser.createBrowserContext();
  const block = () => { Object.defineProperty(window, 'indexedDB', { get() { throw new DOMException('blocked', 'SecurityError'); } }); };
  const page = await openPage(context, 'index.html', { hooks: [block] });
  await page.keyboard.press('x');
  await until('the error stop', async () => (await exitCode(page)) !== null);
  assert.equal(await exitCode(page), '5');
  assert.match(await page.$eval('#status', (s) => s.textContent), /Runtime error 005 at /);
  await context.close();
});

test('Ctrl+C is Ctrl+Break, and a key starts the program again', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html');
  await page.keyboard.press('x');
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  await until('the break', async () => (await exitCode(page)) === '255');
  await page.keyboard.press('x');
  await until('a new start', async () => (await exitCode(page)) === null);

  // The new run is one whole program: it takes the keys and stores the choice.
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await until('the end of the new run', async () => (await exitCode(page)) === '0');
  assert.deepEqual(await storedFile(page, 'zarbset.dat'), [100, 0]);
  await context.close();
});

// Recorded sessions in the page: the native programs of the same build check what the page
// recorded, and the page plays what they recorded.
const native = process.env.ZARB_NATIVE_BUILD && path.resolve(process.env.ZARB_NATIVE_BUILD);
const verdict = (page) => page.evaluate(() => document.body.dataset.replayVerdict ?? null);

test('a session recorded in the page passes the native check and plays again from its link', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html');
  await chooseSlowestPace(page);
  assert.equal(await page.$eval('#save', (b) => b.hidden), false);
  await page.click('#link');
  await until('the link', () => page.evaluate(() => Boolean(window.zarbLastLink)));
  const link = await page.evaluate(() => window.zarbLastLink);
  assert.match(link, /zarbset\.html#replay=[A-Za-z0-9_-]+$/);

  const { execFileSync } = await import('node:child_process');
  const line = execFileSync(path.join(native, 'zarbset'), ['--replay', link, '--check'], { encoding: 'utf8' });
  assert.match(line, /^replay ok: \d+ steps\n$/);
  // Its header names the game's version as the native programs record it.
  const version = execFileSync(path.join(native, 'zarbset'), ['--version'], { encoding: 'utf8' }).trim().split(' ').pop();
  const header = zlib.inflateRawSync(Buffer.from(link.split('#replay=')[1], 'base64url')).subarray(0, 64);
  assert.ok(header.includes(Buffer.from([version.length, ...Buffer.from(version)])),
    `no version ${version} in the header ${JSON.stringify(header.toString('latin1'))}`);

  const again = await openPage(context, link.slice(link.indexOf('zarbset.html')));
  await again.keyboard.press('x');  // the first key starts the playback; the viewer's keys stay out of it
  await until('the playback', async () => (await exitCode(again)) !== null);
  assert.match(await verdict(again), /^Replay ok: \d+ steps\.$/);
  assert.equal(await exitCode(again), '0');
  await context.close();
});

test('after a campaign and after a match the page offers the session so far while the game goes on; its link plays to the menu', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html');
  const offered = () => page.evaluate(() => document.body.dataset.recordedSoFar !== undefined);
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23));
  await page.keyboard.press('Enter');
  await until('the head waiting in the top left corner', () => faceOn(page, 2, 2));
  assert.equal(await page.$eval('#save', (b) => b.hidden), true);
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');  // the game given up at the next step: its box waits
  await until('the head a step on', async () => !(await faceOn(page, 2, 2)));
  // The box, then the high scores: a key each until the menu is back.
  await until('the menu after the campaign', async () => {
    if (await offered()) return true;
    await page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 300));
    return false;
  });
  assert.equal(await exitCode(page), null);  // the program goes on
  assert.equal(await page.$eval('#save', (b) => b.hidden), false);
  assert.equal(await page.$eval('#link', (b) => b.hidden), false);
  await until('the cursor on NEJLEPSI ZARBI', () => faceOn(page, 31));
  await page.click('#link');
  await until('the link', () => page.evaluate(() => Boolean(window.zarbLastLink)));
  const link = await page.evaluate(() => window.zarbLastLink);
  await page.keyboard.press('ArrowDown');  // the keys are the game's again
  await until('the cursor on KONEC', () => faceOn(page, 33));
  assert.equal(await exitCode(page), null);

  // A match given up at its first step brings the menu back with the session so far again;
  // moving about the menu does not.
  const soFar = () => page.evaluate(() => Number(document.body.dataset.recordedSoFar));
  const afterCampaign = await soFar();
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowUp');
  await until('START VICE ZARBU', () => faceOn(page, 25));
  assert.equal(await soFar(), afterCampaign);
  await page.keyboard.press('Enter');
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');
  await until('the menu after the match', async () => (await soFar()) > afterCampaign);
  assert.equal(await exitCode(page), null);
  await page.evaluate(() => { window.zarbLastLink = null; });
  await page.click('#link');
  await until('the link after the match', () => page.evaluate(() => Boolean(window.zarbLastLink)));
  const matchLink = await page.evaluate(() => window.zarbLastLink);

  const { execFileSync } = await import('node:child_process');
  const line = execFileSync(path.join(native, 'zarb'), ['--replay', link, '--check'], { encoding: 'utf8' });
  assert.match(line, /^replay ok: 1 attempt, level 1, score \d+, \d+ steps\n$/);
  const matchLine = execFileSync(path.join(native, 'zarb'), ['--replay', matchLink, '--check'], { encoding: 'utf8' });
  assert.match(matchLine, /^replay ok: 1 attempt, level 1, score \d+, \d+ steps\n$/);
  assert.notEqual(matchLine, line);

  const again = await openPage(context, link.slice(link.indexOf('index.html')));
  await again.keyboard.press('x');
  await until('the playback', async () => (await exitCode(again)) !== null, 60000);
  assert.match(await verdict(again), /^Replay ok: \d+ steps\.$/);
  assert.ok(await faceOn(again, 31), 'the playback ends on the menu as it was offered');
  assert.ok(!(await faceOn(again, 23)));
  await context.close();
});

test('a recording made natively plays to its recorded end in the page, and a bad link is refused', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html');
  const input = await page.$('#file');
  await input.uploadFile(path.join(process.env.ZARB_SOURCE_DIR, 'tests/golden/data/zarbset.zarbreplay'));
  await until('the playback', async () => (await exitCode(page)) !== null);
  assert.equal(await verdict(page), 'Replay ok: 3 steps.');  // the final frame's check included
  assert.equal(await storedFile(page, 'zarbset.dat'), null);   // a playback stores nothing

  // Not base64, and a recording of no bytes at all (which would be no link).
  for (const payload of ['not*base64', zlib.deflateRawSync(Buffer.alloc(0)).toString('base64url')]) {
    const bad = await openPage(context, `index.html#replay=${payload}`);
    await until(`the refusal of ${payload}`, async () => (await verdict(bad)) === 'undecodable');
    assert.match(await bad.$eval('#status', (s) => s.textContent), /does not decode/);
  }

  // A link that inflates past the largest session a reader takes (16 MiB, as natively) is
  // refused, and the program never gets it; a file as large is not even read. One at the
  // bound goes to the program, which has no memory for it and says so on the page.
  const largest = 16 << 20;
  const zeros = (size) => zlib.deflateRawSync(Buffer.alloc(size)).toString('base64url');
  const large = await openPage(context, `index.html#replay=${zeros(largest + 1)}`);
  await until('the refusal of the large link', async () => (await verdict(large)) === 'too large');
  assert.match(await large.$eval('#status', (s) => s.textContent), /larger than any recorded session/);
  assert.doesNotMatch(await large.$eval('#notice', (n) => n.textContent), /play the recording/);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-large-')), 'large.zarbreplay');
  fs.writeFileSync(file, '');
  fs.truncateSync(file, largest + 1);
  await (await large.$('#file')).uploadFile(file);
  await until('the refusal of the large file', () => large.$eval('#status', (s) => /file is not played: it is larger/.test(s.textContent)));
  fs.rmSync(path.dirname(file), { recursive: true });

  const atBound = await openPage(context, `index.html#replay=${zeros(largest)}`);
  await until('the link read', () => atBound.$eval('#notice', (n) => n.textContent === 'Press any key to play the recording'));
  await atBound.keyboard.press('x');
  await until('the failure', () => atBound.evaluate(() => document.body.dataset.failed !== undefined));
  assert.match(await atBound.$eval('#status', (s) => s.textContent),
    /^The program failed: it ran out of memory\. Press a key or the button to start it again\.$/);
  await context.close();
});

// A playback in the page ends as it does natively: Esc with 75 and the step, Ctrl+C with the
// code of a game ended so and no verdict on the recording, and a partial session is refused
// with 69 before it plays.
test('a playback ended with Esc or Ctrl+C, and a partial recording, end with the codes of the native programs', async () => {
  const context = await browser.createBrowserContext();
  const recording = (name) => path.join(process.env.ZARB_SOURCE_DIR, 'tests/golden/data', name);

  const partial = await openPage(context, 'index.html');
  await (await partial.$('#file')).uploadFile(recording('match_until_crash.partial.zarbreplay'));
  await until('the refusal', async () => (await exitCode(partial)) !== null);
  assert.equal(await exitCode(partial), '69');
  assert.match(await verdict(partial), /^Not played: this recording holds part of a session, begun inside the program by a test/);

  const ended = await openPage(context, 'index.html');
  await (await ended.$('#file')).uploadFile(recording('main_menu.zarbreplay'));
  await until('the playback', () => ended.evaluate(() => document.body.dataset.exitCode === undefined &&
                                                         document.getElementById('notice').hidden));
  await ended.keyboard.press('Escape');
  await until('the end by the viewer', async () => (await exitCode(ended)) !== null);
  assert.equal(await exitCode(ended), '75');
  assert.match(await verdict(ended), /^The viewer ended the playback at step \d+\.$/);

  const stopped = await openPage(context, 'index.html');
  await (await stopped.$('#file')).uploadFile(recording('main_menu.zarbreplay'));
  await until('the playback', () => stopped.evaluate(() => document.body.dataset.exitCode === undefined &&
                                                           document.getElementById('notice').hidden));
  await stopped.keyboard.down('Control');
  await stopped.keyboard.press('c');
  await stopped.keyboard.up('Control');
  await until('the break', async () => (await exitCode(stopped)) !== null);
  assert.equal(await exitCode(stopped), '255');
  assert.equal(await verdict(stopped), 'The playback was stopped.');
  await context.close();
});

// A test's way to make the program fail: the next tone after `window.zarbFailTone` is set
// throws, as a fault of the module's code does, under the program's step.
function failingTone() {
  let factory;
  Object.defineProperty(window, 'createZarb', { configurable: true, get: () => factory, set: (made) => {
    factory = (options) => {
      const tone = options.zarbPage.tone;
      options.zarbPage.tone = (...args) => {
        if (window.zarbFailTone) { window.zarbFailTone = false; throw new WebAssembly.RuntimeError('unreachable'); }
        return tone(...args);
      };
      return made(options);
    };
  } });
}

test('a program that fails leaves its screen and a message, not a still page, and a key starts it again', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html', { hooks: [failingTone] });
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23), 60000);
  await page.evaluate(() => { window.zarbFailTone = true; });
  await page.keyboard.press('ArrowDown');  // its beep fails the program after the wait for the key
  await until('the failure', () => page.evaluate(() => document.body.dataset.failed !== undefined));
  assert.equal(await page.$eval('#status', (s) => s.textContent),
    'The program failed: a fault of its code (unreachable). Press a key or the button to start it again.');
  assert.equal(await page.$eval('#again', (b) => b.hidden), false);
  assert.ok(await faceOn(page, 23), 'the last screen stays');
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(await faceOn(page, 23) && !(await faceOn(page, 25)), 'the failed program never goes on');

  await page.keyboard.press('x');
  await until('a new start', () => page.evaluate(() => document.body.dataset.failed === undefined));
  await page.keyboard.press('x');  // past the intro
  await until('the menu of the new run', () => faceOn(page, 23), 60000);
  await page.keyboard.press('ArrowDown');
  await until('the cursor moved', () => faceOn(page, 25));
  assert.equal(await page.$eval('#status', (s) => s.hidden), true);
  await context.close();
});

// How many audio contexts the page makes, and the gain that every tone passes last on its way
// to the speakers (the player's level).
function hookVolume() {
  window.zarbContexts = 0;
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) { super(...args); window.zarbContexts += 1; }
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode) window.zarbMaster = this;
    return connect.call(this, target, ...rest);
  };
}

const soundState = (page) => page.evaluate(() => ({
  shown: document.body.dataset.sound,
  button: document.getElementById('mute').textContent,
  pressed: document.getElementById('mute').getAttribute('aria-pressed'),
  volume: Number(document.getElementById('volume').value),
  focus: document.activeElement.id,
  contexts: window.zarbContexts,
  gain: window.zarbMaster ? window.zarbMaster.gain.value : null,
  tones: window.zarbTones ? window.zarbTones.length : null,
  stored: [localStorage.getItem('zarb.volume'), localStorage.getItem('zarb.muted')],
}));

// The keyboard's way to the controls: from the setup link, where the browser's own focus
// cycle (from its address bar) arrives first, on with Tab.
async function tabTo(page, id) {
  await page.focus('#other');
  for (let i = 0; i < 3 && (await page.evaluate(() => document.activeElement.id)) !== id; ++i) {
    await page.keyboard.press('Tab');
  }
  assert.equal(await page.evaluate(() => document.activeElement.id), id);
}

test('the mute button and the volume slider: heard as set, kept from the game, remembered', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html', { hooks: [hookAudio, hookVolume] });
  await page.keyboard.press('x');
  await until('the menu', () => faceOn(page, 23), 60000);
  let state = await soundState(page);
  assert.deepEqual([state.shown, state.button, state.volume, state.contexts, state.gain], ['on', 'Sound on', 100, 1, 1]);

  // The button mutes: the game goes on, no oscillator starts, and the keys are the game's again.
  await page.click('#mute');
  state = await soundState(page);
  assert.deepEqual([state.shown, state.button, state.pressed, state.focus], ['off', 'Sound off', 'true', 'screen']);
  await page.keyboard.press('ArrowDown');
  await until('the cursor moved while muted', () => faceOn(page, 25));
  await new Promise((r) => setTimeout(r, 200));  // both values' beeps are over
  assert.equal((await soundState(page)).tones, state.tones, 'an oscillator started while muted');

  // The slider, reached from the keyboard, takes its own keys; the game never sees them. Any
  // other key goes on to the game, and the focus with it.
  await tabTo(page, 'mute');
  await page.keyboard.down('Shift');  // Shift+Tab and back: Shift alone moves nothing
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  assert.equal((await soundState(page)).focus, 'other');  // the link to the other program
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal((await soundState(page)).focus, 'volume');
  await page.keyboard.press('End');
  for (let i = 0; i < 50; ++i) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('P');  // the menu's Down
  await until('the cursor moved by P alone', () => faceOn(page, 27));
  assert.equal(await faceOn(page, 25), false);
  state = await soundState(page);
  assert.deepEqual([state.volume, state.focus, state.stored[0]], [50, 'screen', '50']);

  // A tap brings the sound back, at half as loud: -10 dB.
  const box = await (await page.$('#mute')).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  state = await soundState(page);
  assert.deepEqual([state.shown, state.focus, state.stored[1]], ['on', 'screen', '0']);
  assert.ok(Math.abs(state.gain - 0.3162) < 0.001, `a gain of ${state.gain}`);
  await page.keyboard.press('ArrowDown');
  await until('two beeps heard', async () => (await soundState(page)).tones === state.tones + 2);
  await until('the cursor on INFORMACE', () => faceOn(page, 29));
  // The game's keys never reach the controls: the menu beeps for each of their values (two
  // for a cursor key), and the controls stay as they were.
  for (const key of ['ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown', ' ']) {
    await page.keyboard.press(key);
  }
  await until('thirteen more beeps', async () => (await soundState(page)).tones === state.tones + 2 + 13);
  assert.equal(await faceOn(page, 29), true);
  state = await soundState(page);
  assert.deepEqual([state.volume, state.shown, state.focus], [50, 'on', 'screen']);
  // The button from the keyboard: Space mutes, and the keys are the game's again.
  await tabTo(page, 'mute');
  await page.keyboard.press(' ');
  state = await soundState(page);
  assert.deepEqual([state.volume, state.shown, state.focus, state.stored], [50, 'off', 'screen', ['50', '1']]);

  // After a reload: muted at 50, and no audio context at all until the sound is wanted.
  await page.reload();
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  await page.keyboard.press('x');
  await until('the menu after the intro', () => faceOn(page, 23), 60000);
  state = await soundState(page);
  assert.deepEqual([state.shown, state.button, state.volume, state.contexts, state.tones], ['off', 'Sound off', 50, 0, 0]);
  await page.click('#mute');
  state = await soundState(page);
  assert.equal(state.contexts, 1);
  assert.ok(Math.abs(state.gain - 0.3162) < 0.001, `a gain of ${state.gain}`);
  await page.keyboard.press('ArrowDown');
  await until('two beeps heard', async () => (await soundState(page)).tones === 2);
  await context.close();
});

test('a stored volume or mute that is not a number is ignored, and a click on the slider sets one', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html', { hooks: [hookVolume] });
  for (const [volume, muted] of [['loud', 'yes'], ['150', '2'], ['-5', 'true'], ['1e2', ' 1'], ['', '']]) {
    await page.evaluate((v, m) => { localStorage.setItem('zarb.volume', v); localStorage.setItem('zarb.muted', m); },
      volume, muted);
    await page.reload();
    await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
    const state = await soundState(page);
    assert.deepEqual([state.volume, state.shown], [100, 'on'], `stored ${JSON.stringify([volume, muted])}`);
  }
  await page.keyboard.press('x');
  await until('an audio context at full volume', async () => (await soundState(page)).gain === 1);

  // A click on the slider's track sets the volume there, and the keys go back to the game.
  const track = await (await page.$('#volume')).boundingBox();
  await page.mouse.click(track.x + track.width / 4, track.y + track.height / 2);
  const state = await soundState(page);
  assert.ok(state.volume > 15 && state.volume < 35, `the volume at ${state.volume}`);
  assert.equal(state.focus, 'screen');
  assert.ok(Math.abs(state.gain - Math.pow(state.volume / 100, 1 / (2 * Math.log10(2)))) < 1e-6, `a gain of ${state.gain}`);
  assert.equal(state.stored[0], String(state.volume));
  await context.close();
});

// The program's module, kept as `window.zarbProgram`; where `window.zarbBlinkHalfUs` is set,
// the program's blink half period is that instead.
function keepProgram() {
  let factory;
  Object.defineProperty(window, 'createZarbset', { configurable: true, get: () => factory, set: (made) => {
    factory = async (options) => {
      const program = await made(options);
      if (window.zarbBlinkHalfUs) program._zarb_web_blink_half_period_us = () => window.zarbBlinkHalfUs;
      window.zarbProgram = program;
      return program;
    };
  } });
}

// The blink layer's changes of visibility for `ms`, as times on the page's clock.
const blinkChanges = (page, ms) => page.evaluate(async (duration) => {
  const layer = document.getElementById('blink');
  const changes = [];
  let shown = layer.style.visibility;
  for (const end = performance.now() + duration; performance.now() < end;) {
    await new Promise((r) => setTimeout(r, 10));
    if (layer.style.visibility !== shown) { shown = layer.style.visibility; changes.push(performance.now()); }
  }
  return changes;
}, ms);

test('the volume curve and the blink are the program\'s: the native figures, and the page follows them', async () => {
  const { execFileSync } = await import('node:child_process');
  const native = JSON.parse(execFileSync(path.join(process.env.ZARB_NATIVE_BUILD, 'tests', 'page_figures'), { encoding: 'utf8' }));
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'zarbset.html', { hooks: [hookVolume, keepProgram] });
  const exported = await page.evaluate(() => ({ half: window.zarbProgram._zarb_web_blink_half_period_us(),
    gains: Array.from({ length: 101 }, (_, v) => window.zarbProgram._zarb_web_volume_gain(v)) }));
  assert.equal(exported.half, native.blinkHalfPeriodUs);
  assert.equal(native.volumeGain.length, 101);
  exported.gains.forEach((gain, v) => assert.ok(Math.abs(gain - native.volumeGain[v]) < 1e-12,
    `volume ${v}: ${gain} in the page's program, ${native.volumeGain[v]} natively`));

  // The gain every tone passes last, at a few volumes of the slider.
  await page.keyboard.press('x');
  await until('the sound', () => page.evaluate(() => Boolean(window.zarbMaster)));
  for (const volume of [100, 99, 50, 25, 12, 1, 0]) {
    const gain = await page.evaluate((v) => {
      const slider = document.getElementById('volume');
      slider.value = String(v);
      slider.dispatchEvent(new Event('input'));
      return window.zarbMaster.gain.value;
    }, volume);
    assert.equal(gain, Math.fround(native.volumeGain[volume]), `the page's gain at volume ${volume}`);
  }

  // A program whose blink had another half period: the page blinks at that one.
  const slow = await openPage(context, 'zarbset.html', { hooks: [() => { window.zarbBlinkHalfUs = 600000; }, keepProgram] });
  await slow.keyboard.press('x');
  await until('the cursor blinking', async () => (await blinkChanges(slow, 700)).length > 0, 10000);
  const changes = await blinkChanges(slow, 2500);
  assert.ok(changes.length >= 3, `changes at ${changes}`);
  for (let i = 1; i < changes.length; ++i) {
    const half = changes[i] - changes[i - 1];
    assert.ok(Math.abs(half - 600) < 150, `a half of ${half.toFixed(1)} ms`);
  }
  await context.close();
});
