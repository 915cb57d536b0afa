// The page as a game on a phone and a laptop, in headless Chromium: the layouts at the sizes
// players have (the picture's fill, targets for a finger, no blended or lost pixels, nothing
// moving when controls come), the pause while nobody sees the game, the touch hint, full
// screen, the buzz at a crash, and the screen kept awake.
//
//   ZARB_WEB_SITE=build/web/site node --test tests/frontends/web/phone_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { VGA, cellHasColour, decodePng, launchChromium, magentaCells, menuOn, rectOf, serveSite, storeFile, swipe, until }
  from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
let server, browser, base, closeBrowser;

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'ZARB_WEB_SITE names the built page folder');
  ({ server, base } = await serveSite(site));
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) server.close();
});

// What the page asks of the device, recorded: vibrations, the screen's wake lock (requests and
// releases) and full screen; and its sound, to see it sleep.
function stubDevice() {
  window.zarbAsked = { vibrate: [], wakeLock: [], fullscreen: 0 };
  const Context = window.AudioContext;
  window.AudioContext = class extends Context {
    constructor(...args) { super(...args); window.zarbSound = this; }
  };
  navigator.vibrate = (pattern) => { window.zarbAsked.vibrate.push(pattern); return true; };
  Object.defineProperty(navigator, 'wakeLock', { configurable: true, value: { request: async (type) => {
    const lock = new EventTarget();
    lock.release = async () => {
      if (lock.released) return;
      lock.released = true;
      window.zarbAsked.wakeLock.push('release');
      lock.dispatchEvent(new Event('release'));
    };
    window.zarbAsked.wakeLock.push(`request ${type}`);
    return lock;
  } } });
  Object.defineProperty(Document.prototype, 'fullscreenEnabled', { configurable: true, get: () => true });
  Element.prototype.requestFullscreen = function () { window.zarbAsked.fullscreen += 1; return Promise.resolve(); };
}
const asked = (page) => page.evaluate(() => window.zarbAsked);

async function openPage(context, viewport, { pace } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(stubDevice);
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  if (pace) {
    await storeFile(page, 'zarbset.dat', pace);
    await page.reload();
    await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  }
  return page;
}

const touch = (width, height, deviceScaleFactor = 3) => ({ width, height, deviceScaleFactor, isMobile: true, hasTouch: true });
const phone = touch(390, 844);

// The column of the worm's head on row 2, 0 when it is not there.
async function headColumn(page) {
  const heads = await magentaCells(page, 1, 50, 2, 2);
  return heads.length ? Math.max(...heads.map(([c]) => c)) : 0;
}

// The picture and every control a finger or a mouse can reach, in CSS pixels.
const layout = (page) => page.evaluate(() => {
  const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
  const controls = [...document.querySelectorAll('#bar button, #bar a, #bar input, #touchkeys button')]
    .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible')
    .map((e) => ({ name: e.id || e.getAttribute('aria-label') || e.textContent.trim(), ...box(e) }));
  return { picture: box(document.getElementById('screen')), controls, ratio: devicePixelRatio,
           width: innerWidth, height: innerHeight };
});

// A checkerboard of single pixels, white on black, on the screen's canvas (no program runs
// yet), photographed at the device's pixels: every pixel shown is black or white, and rows
// and columns through it cross 320 and 200 white runs, one for each white pixel of a line.
async function assertEveryPixelShown(page, size) {
  await page.evaluate(() => {
    const image = new ImageData(640, 400);
    for (let i = 0; i < 640 * 400; ++i) {
      const white = ((i % 640) + Math.floor(i / 640)) % 2 === 1 ? 255 : 0;
      image.data.set([white, white, white, 255], i * 4);
    }
    document.getElementById('screen').getContext('2d').putImageData(image, 0, 0);
    document.getElementById('notice').hidden = true;
    document.getElementById('hint').hidden = true;
  });
  const r = await rectOf(page, '#screen');
  const shot = decodePng(await page.screenshot({ clip: { x: r.left, y: r.top, width: r.width, height: r.height } }));
  const at = (x, y) => shot.data[(y * shot.width + x) * shot.channels];
  for (let i = 0; i < shot.data.length; i += shot.channels) {
    const [red, green, blue] = [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
    assert.ok(red === green && green === blue && (red === 0 || red === 255),
      `${size}: a blended pixel ${red},${green},${blue} at ${(i / shot.channels) % shot.width},${Math.floor(i / shot.channels / shot.width)}`);
  }
  const runs = (line) => line.filter((v, i) => v === 255 && (i === 0 || line[i - 1] !== 255)).length;
  for (const f of [0.1, 0.5, 0.9]) {
    const y = Math.floor(f * shot.height), x = Math.floor(f * shot.width);
    assert.equal(runs(Array.from({ length: shot.width }, (_, i) => at(i, y))), 320, `${size}: columns lost on row ${y}`);
    assert.equal(runs(Array.from({ length: shot.height }, (_, i) => at(x, i))), 200, `${size}: rows lost in column ${x}`);
  }
}

// For each size: how much of the screen's (safe) space the picture takes, by the side that
// limits it (upright phones and tablets the width, turned phones the height, a laptop the
// stage under its bar), whether the picture's edges fall on device pixels, every control a
// finger's size and off the picture, the pixels all shown, and the picture still when the
// messages, the buttons of a recording and "Start again" come and the strip goes.
test('the layouts: the picture fills the screen, controls are big enough and off it, nothing moves it, no pixel is lost', async () => {
  const context = await browser.createBrowserContext();
  for (const [size, viewport, side, least] of [
    ['390 x 844', phone, 'width', 0.9], ['844 x 390', touch(844, 390), 'height', 0.9],
    ['360 x 740', touch(360, 740), 'width', 0.9], ['740 x 360', touch(740, 360), 'height', 0.9],
    ['768 x 1024', touch(768, 1024, 2), 'width', 0.9], ['1366 x 768', { width: 1366, height: 768 }, 'stage', 0.75]]) {
    const page = await openPage(context, viewport);
    const seen = await layout(page);
    const { picture } = seen;
    const width = picture.right - picture.left, height = picture.bottom - picture.top;
    const stage = await rectOf(page, '#stage');
    const fill = side === 'width' ? width / seen.width : side === 'height' ? height / seen.height
      : Math.max(width / stage.width, height / stage.height);
    assert.ok(fill >= least, `${size}: the picture (${width} x ${height}) takes ${fill.toFixed(3)} of the ${side}`);
    // To the layout's own unit (1/64 of a CSS pixel): the painter puts the edges on device pixels.
    for (const v of [width, height, picture.left, picture.top]) {
      assert.ok(Math.abs(v * seen.ratio - Math.round(v * seen.ratio)) < seen.ratio / 64, `${size}: ${v} is no whole number of device pixels`);
    }
    for (const c of seen.controls) {
      assert.ok(c.right - c.left >= 44 && c.bottom - c.top >= 44,
        `${size}: ${c.name} is ${(c.right - c.left).toFixed(1)} x ${(c.bottom - c.top).toFixed(1)}`);
      const over = c.left < picture.right && c.right > picture.left && c.top < picture.bottom && c.bottom > picture.top;
      assert.ok(!over, `${size}: ${c.name} lies over the picture`);
    }
    assert.ok(seen.controls.some((c) => c.name === 'fullscreen'), `${size}: no full screen button`);
    for (const name of ['friend', 'computer']) assert.ok(seen.controls.some((c) => c.name === name), `${size}: no ${name} button`);

    await page.evaluate(() => {
      for (const id of ['status', 'again', 'save', 'link', 'submit']) document.getElementById(id).hidden = false;
      document.getElementById('status').textContent = 'The program stopped with exit code 5. Runtime error 005 at ' +
        '0000:0000. Press a key or the button to start it again.';
      document.getElementById('touchkeys').hidden = true;
      document.getElementById('computer').hidden = true;  // as while the computer plays
    });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual((await layout(page)).picture, picture, `${size}: the picture moved`);
    // The world table's panel, in the picture's place: its controls a finger's size, on the screen.
    await page.evaluate(() => { document.getElementById('world').hidden = false; });
    for (const c of await page.$$eval('#world button', (all) => all.map((e) => {
      const r = e.getBoundingClientRect();
      return { name: e.id, width: r.width, height: r.height, right: r.right, bottom: r.bottom };
    }))) {
      assert.ok(c.width >= 44 && c.height >= 44, `${size}: ${c.name} is ${c.width.toFixed(1)} x ${c.height.toFixed(1)}`);
      assert.ok(c.right <= seen.width && c.bottom <= seen.height, `${size}: ${c.name} is off the screen`);
    }
    await page.evaluate(() => { document.getElementById('world').hidden = true; });
    await assertEveryPixelShown(page, size);
    await page.close();
  }
  await context.close();
});

// The tab hidden in the middle of an attempt: no step while hidden, a notice when it shows
// again, the worm standing until a key, which the game does not get (a Down would turn the
// worm), then a cell a step without a burst. The screen is kept awake while the game runs and
// is seen, and let go while hidden and in the menu; no crash is buzzed for the keys read.
test('a hidden tab pauses the game: no step, a notice, and the key that ends it is not the game\'s; the screen kept awake meanwhile', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, { width: 1300, height: 900 });  // 100 ms a step, the first visit's pace
  await page.keyboard.press('x');
  await until('the menu', () => menuOn(page, 23), 60000);
  assert.deepEqual((await asked(page)).wakeLock, [], 'no wake lock in the menu');
  await page.keyboard.press('Enter');
  await until('the head waiting', async () => (await headColumn(page)) === 2);
  assert.deepEqual((await asked(page)).wakeLock, ['request screen']);
  await page.keyboard.press('x');
  await until('the worm running', async () => (await headColumn(page)) >= 4, 5000);

  const other = await context.newPage();
  await other.bringToFront();
  await until('the tab hidden', () => page.evaluate(() => document.hidden));
  const hiddenAt = await headColumn(page);
  await new Promise((r) => setTimeout(r, 1500));
  assert.ok((await headColumn(page)) - hiddenAt <= 1, `the worm ran from ${hiddenAt} to ${await headColumn(page)} while hidden`);
  assert.deepEqual((await asked(page)).wakeLock, ['request screen', 'release']);
  await until('the sound asleep while paused', () => page.evaluate(() => window.zarbSound.state === 'suspended'), 10000);

  await page.bringToFront();
  await until('the tab shown', () => page.evaluate(() => !document.hidden));
  assert.deepEqual(await page.$eval('#notice', (n) => [n.hidden, n.textContent]), [false, 'Paused: tap or press a key']);
  const back = await headColumn(page);
  assert.ok(back - hiddenAt <= 1, `from ${hiddenAt} to ${back} at once`);
  await new Promise((r) => setTimeout(r, 400));
  assert.equal(await headColumn(page), back, 'the worm ran on before a key');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.$eval('#notice', (n) => n.hidden), true);
  const seen = [back];
  await until('three steps on along row 2', async () => {
    const column = await headColumn(page);
    if (column !== seen[seen.length - 1]) seen.push(column);
    return seen.length >= 4;
  }, 5000);
  for (let i = 1; i < seen.length; ++i) assert.equal(seen[i], seen[i - 1] + 1, `steps ${seen.join(' ')}`);
  assert.deepEqual((await asked(page)).wakeLock, ['request screen', 'release', 'request screen']);

  // Play on: a turn, then Esc and the keys that lead back to the menu, where the lock goes.
  await page.keyboard.press('ArrowDown');
  await until('the worm turned down', async () => (await magentaCells(page, 1, 50, 3, 49)).length > 0, 5000);
  await page.keyboard.press('Escape');
  await until('the playfield gone', async () => {
    if (await page.evaluate(() => document.body.dataset.play === undefined)) return true;
    await page.keyboard.press('Enter');  // the box of the lost game, then the table's keys
    await new Promise((r) => setTimeout(r, 200));
    return false;
  }, 30000);
  const { wakeLock, vibrate } = await asked(page);
  assert.deepEqual(wakeLock, ['request screen', 'release', 'request screen', 'release']);
  assert.deepEqual(vibrate, [], 'a buzz with no crash');
  await context.close();
});

// The campaign's worm left to run into the wall at the fastest pace: a buzz; again with the
// sound muted: none. And the page's side of the game's moments called as the game will.
test('a crash buzzes the phone, not with the sound muted', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, { width: 1300, height: 900 }, { pace: [1, 0] });
  await page.keyboard.press('x');
  await until('the menu', () => menuOn(page, 23), 60000);
  await page.keyboard.press('Enter');
  await until('the head waiting', async () => (await headColumn(page)) === 2);
  await page.keyboard.press('x');
  await until('the buzz of the crash', async () => (await asked(page)).vibrate.length > 0, 10000);
  assert.deepEqual((await asked(page)).vibrate, [120]);

  await page.click('#mute');
  await page.keyboard.press('x');  // the key the crash waits for, then the box's Enter and one more
  const lifeBox = () => page.evaluate(cellHasColour, 20, 23, [170, 0, 0]);
  await until('the box of the lost life', lifeBox);
  await page.keyboard.press('Enter');
  await page.keyboard.press('x');
  await until('the next attempt', async () => (await headColumn(page)) === 2 && !(await lifeBox()));
  await page.keyboard.press('x');
  await until('the crash into the border', async () => (await headColumn(page)) === 50, 10000);
  await page.keyboard.press('x');
  await until('the box of the second lost life', lifeBox);
  assert.deepEqual((await asked(page)).vibrate, [120], 'a buzz while muted');

  // The game's moments as its events will tell them.
  await page.evaluate(() => {
    window.zarbGameEvents.onWormCrashed();  // still muted
    document.getElementById('mute').click();
    window.zarbGameEvents.onWormCrashed();
  });
  assert.deepEqual((await asked(page)).vibrate, [120, 120]);
  await context.close();
});

// On a phone: the hint at the start, until the first swipe; the pause ended by a tap, which
// is no Enter; in the match the halves named for their players until a swipe; the full
// screen button.
test('the touch hint until the first swipe, the match\'s halves, a tap that ends a pause, full screen', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, phone);
  const hint = () => page.$eval('#hint', (h) => ({ shown: !h.hidden, match: h.dataset.match !== undefined,
    parts: [...h.querySelectorAll('p')].filter((p) => p.getClientRects().length > 0).map((p) => {
      const r = p.getBoundingClientRect();
      return { text: p.textContent, left: r.left, right: r.right };
    }) }));
  let shown = await hint();
  assert.deepEqual([shown.shown, shown.match, shown.parts.length], [true, false, 1]);
  assert.match(shown.parts[0].text, /Swipe to steer, tap for Enter/);
  const picture = await rectOf(page, '#screen');
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the menu', () => menuOn(page, 23), 60000);
  assert.equal((await hint()).shown, true, 'the hint goes with the first swipe, not with the tap');
  await swipe(page, 195, picture.top + 40, 0, 60);
  await until('START VICE ZARBU', () => menuOn(page, 25));
  assert.equal((await hint()).shown, false);

  // Hidden and shown again at the menu: a tap ends the pause and is no Enter.
  const other = await context.newPage();
  await other.bringToFront();
  await until('the tab hidden', () => page.evaluate(() => document.hidden));
  await page.bringToFront();
  await until('the pause notice', () => page.$eval('#notice', (n) => !n.hidden && n.textContent === 'Paused: tap or press a key'));
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the pause over', () => page.$eval('#notice', (n) => n.hidden));
  await new Promise((r) => setTimeout(r, 400));
  assert.ok(await menuOn(page, 25), 'the tap that ended the pause was taken as Enter');

  await swipe(page, 195, picture.top + 60, 0, 0);  // Enter: the match
  await until('both heads waiting', async () => (await magentaCells(page, 1, 50, 1, 50)).length === 2);
  shown = await hint();
  assert.deepEqual([shown.shown, shown.match, shown.parts.length], [true, true, 2]);
  assert.match(shown.parts[0].text, /player one/);
  assert.ok(shown.parts[0].right <= 195 && shown.parts[1].left >= 195, JSON.stringify(shown.parts));
  await swipe(page, 60, picture.top + 40, 0, 60);
  await until('the hint gone', async () => !(await hint()).shown);

  await page.tap('#fullscreen');
  assert.equal((await asked(page)).fullscreen, 1);
  await context.close();
});
