// The web page without a keyboard, in headless Chromium: a phone's touch screen (390 x 844 at
// a device pixel ratio of 3) and scripted gamepads.
//
//   ZARB_WEB_SITE=build/web/site node --test tests/frontends/web/touch_and_pads_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { VGA, decodePng, launchChromium, magentaCells, menuOn, rectOf, serveSite, storeFile, swipe, until } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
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

async function openPage(context, viewport, { hooks = [], pace } = {}) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport(viewport);
  for (const hook of hooks) await page.evaluateOnNewDocument(hook);
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  if (pace) {
    await storeFile(page, 'zarbset.dat', pace);
    await page.reload();
    await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  }
  return page;
}


// The heads on the playfield (columns 1..50): magenta cells.
const heads = (page) => magentaCells(page, 1, 50, 1, 50);

// Every device pixel of the shown picture is one of the 16 colours: none is blended.
async function assertUnblended(page) {
  const r = await rectOf(page, '#screen');
  const shot = decodePng(await page.screenshot({ clip: { x: r.left, y: r.top, width: r.width, height: r.height } }));
  const colours = new Set(VGA.map((c) => c.join(',')));
  const strange = new Map();
  for (let i = 0; i < shot.data.length; i += shot.channels) {
    const rgb = `${shot.data[i]},${shot.data[i + 1]},${shot.data[i + 2]}`;
    if (!colours.has(rgb)) strange.set(rgb, (strange.get(rgb) || 0) + 1);
  }
  assert.equal(strange.size, 0, `blended colours on the screen: ${[...strange.entries()].slice(0, 5).join(' ')}`);
}

test('a phone: the picture fits, a tap starts, swipes move the menu and steer, Esc from the strip, landscape', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, phone);

  // The strip is there, under the picture, and the picture takes 90 % of the width or more.
  assert.equal(await page.$eval('#touchkeys', (s) => s.hidden), false);
  let picture = await rectOf(page, '#screen');
  const strip = await rectOf(page, '#touchkeys');
  assert.ok(picture.width >= 0.9 * 390, `the picture is ${picture.width} CSS pixels wide`);
  assert.ok(Math.abs(picture.width / picture.height - 1.6) < 0.01);
  assert.ok(picture.bottom <= strip.top, 'the strip never covers the picture');
  assert.equal(await page.evaluate(() => [document.scrollingElement.scrollHeight <= innerHeight, scrollY]).then(([fits, y]) => fits && y === 0), true);

  await swipe(page, 195, 20 + (await rectOf(page, '#stage')).top, 0, 0);  // a tap above the picture starts the program, unread
  await until('the menu', () => menuOn(page, 23), 60000);
  await assertUnblended(page);

  // A swipe is one arrow key; too short a swipe and one of two fingers are nothing.
  await swipe(page, 300, picture.top + 60, 0, 60);
  await until('the cursor one item down', () => menuOn(page, 25));
  await swipe(page, 100, picture.top + 60, 0, -18);
  await swipe(page, 100, picture.top + 40, 0, 80, 2);
  await new Promise((r) => setTimeout(r, 400));
  assert.ok(await menuOn(page, 25), 'a short swipe and a two-finger swipe leave the cursor');
  await swipe(page, 100, picture.top + 100, 0, -60);
  await until('the cursor back on START 1 ZARB', () => menuOn(page, 23));

  // A tap is Enter; swipes in the right half steer the campaign's worm with the arrows.
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the head waiting in the top left corner', async () => (await heads(page)).some(([c, r]) => c === 2 && r === 2));
  await swipe(page, 300, picture.top + 40, 0, 60);  // down
  await until('the head going down column 2 or 3', async () => (await heads(page)).some(([c, r]) => c <= 3 && r >= 5));
  await swipe(page, 300, picture.top + 60, 60, 0);  // right
  await until('the head going right', async () => (await heads(page)).some(([c, r]) => c >= 5 && r >= 5));
  await page.$$eval('#touchkeys button[data-key="Escape"]', ([b]) => b.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
  await new Promise((r) => setTimeout(r, 400));  // the step that takes the Esc
  const stopped = await heads(page);
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await heads(page), stopped, 'after Esc the worm stands');

  // Landscape: the picture refits at once to the screen's height, the strip beside it.
  await page.setViewport({ ...phone, width: 844, height: 390 });
  await until('the landscape fit', async () => {
    const p = await rectOf(page, '#screen'), stage = await rectOf(page, '#stage');
    return p.height >= 0.9 * 390 && p.height <= stage.height && p.right <= stage.right;
  }, 5000);
  picture = await rectOf(page, '#screen');
  assert.ok(picture.right <= (await rectOf(page, '#touchkeys')).left, 'the strip never covers the picture');
  await assertUnblended(page);
  await context.close();
});

test('a phone: a flood of swipes, and a name typed through the keyboard button, in code page 437', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, phone);
  const picture = await rectOf(page, '#screen');
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the menu', () => menuOn(page, 23), 60000);
  // A flood of swipes, none lost: eight Downs on the six items are two on from the first.
  for (let i = 0; i < 8; ++i) await swipe(page, 195, picture.top + 40, 0, 60);
  await until('VOLBA ZARBU after the flood', () => menuOn(page, 27));
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(await menuOn(page, 27), 'the cursor stays on VOLBA ZARBU');
  await swipe(page, 195, picture.top + 60, 0, 0);
  await new Promise((r) => setTimeout(r, 300));
  await swipe(page, 195, picture.top + 60, 0, 0);  // 1 HRAC
  await page.tap('#typing-button');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
  await page.keyboard.type('Zá');
  const cellShown = async (column, row) => (await page.evaluate((c, r) => {
    const d = document.getElementById('screen').getContext('2d').getImageData((c - 1) * 8, (r - 1) * 8, 8, 8).data;
    return new Set(Array.from({ length: 64 }, (_, i) => `${d[4 * i]},${d[4 * i + 1]},${d[4 * i + 2]}`)).size;
  }, column, row)) > 1;
  await until('Z and á echoed', async () => (await cellShown(44, 27)) && (await cellShown(45, 27)));
  await page.keyboard.press('Backspace');
  await until('the á taken back', async () => !(await cellShown(45, 27)));
  assert.equal(await page.$eval('#touchkeys', (s) => s.hidden), false, 'the phone\'s keyboard keeps the strip');
  await context.close();
});

test('a phone: in the match the left half steers player one, the right half player two', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, phone);
  const picture = await rectOf(page, '#screen');
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the menu', () => menuOn(page, 23), 60000);
  await swipe(page, 195, picture.top + 40, 0, 60);
  await until('START VICE ZARBU', () => menuOn(page, 25));
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('both heads waiting', async () => (await heads(page)).length === 2);
  await swipe(page, 60, picture.top + 40, 0, 60);    // left half: player one down
  await swipe(page, 330, picture.top + 120, 0, -60);  // right half: player two up
  await until('player one down column 2 or 3 and player two going up', async () => {
    const h = await heads(page);
    return h.some(([c, r]) => c <= 3 && r >= 5) && h.some(([c, r]) => c >= 30 && r <= 46);
  }, 10000);
  await context.close();
});

// Pads the test holds in its hands: navigator.getGamepads gives them, and connecting one
// sends the page its event.
function scriptedPads() {
  window.zarbPads = [];
  window.zarbPadLooks = 0;
  navigator.getGamepads = () => { window.zarbPadLooks += 1; return window.zarbPads.slice(); };
  const released = () => Array.from({ length: 17 }, () => ({ pressed: false, value: 0 }));
  window.zarbConnect = (mapping = 'standard') => {
    const pad = { id: `pad ${window.zarbPads.length}`, index: window.zarbPads.length, connected: true, mapping,
      buttons: released(), axes: [0, 0, 0, 0], timestamp: 0 };
    window.zarbPads.push(pad);
    const event = new Event('gamepadconnected');
    event.gamepad = pad;
    window.dispatchEvent(event);
  };
  window.zarbRemove = (index) => {
    const [pad] = window.zarbPads.splice(index, 1);
    pad.connected = false;
    const event = new Event('gamepaddisconnected');
    event.gamepad = pad;
    window.dispatchEvent(event);
  };
  // A button (by its number) or the left stick pushed for a moment and let go.
  window.zarbPush = async (index, button, axis) => {
    const pad = window.zarbPads.find((p) => p.index === index);
    if (button !== undefined) pad.buttons[button] = { pressed: true, value: 1 };
    if (axis) pad.axes[axis[0]] = axis[1];
    await new Promise((r) => setTimeout(r, 80));
    pad.buttons = released();
    pad.axes = [0, 0, 0, 0];
    await new Promise((r) => setTimeout(r, 80));
  };
}

test('gamepads: the menu and the campaign from one pad, the match with two, pads without a layout and pads removed', async () => {
  const context = await browser.createBrowserContext();
  const warnings = [];
  const page = await context.newPage();
  page.on('console', (m) => { if (m.type() === 'warn') warnings.push(m.text()); });
  await page.setViewport({ width: 1300, height: 900 });
  await page.evaluateOnNewDocument(scriptedPads);
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.evaluate(() => window.zarbPadLooks), 0, 'no pad, no looking for one');

  const push = (index, button, axis) => page.evaluate((i, b, a) => window.zarbPush(i, b, a), index, button, axis);
  // A pad of no known layout is not read, and says so once.
  await page.evaluate(() => window.zarbConnect(''));
  await push(0, 0);
  await push(0, 0);
  assert.equal(await page.$eval('#notice', (n) => n.hidden), false, 'the unknown pad started nothing');
  assert.equal(warnings.filter((w) => w.includes('pad 0')).length, 1, warnings.join('\n'));

  await page.evaluate(() => window.zarbConnect());
  await push(1, 0);  // A starts the program
  await until('the menu', () => menuOn(page, 23), 60000);
  await push(1, 13);  // the D-pad down
  await until('the cursor one item down', () => menuOn(page, 25));
  await push(1, undefined, [1, -1]);  // the stick up
  await until('the cursor back up', () => menuOn(page, 23));
  await push(1, 9);  // Start is Enter: the campaign
  await until('the head waiting', async () => (await heads(page)).some(([c, r]) => c === 2 && r === 2));
  await push(1, 13);
  await until('the head going down column 2 or 3', async () => (await heads(page)).some(([c, r]) => c <= 3 && r >= 5));
  // The pad goes; the keyboard steers on.
  await page.evaluate(() => { window.zarbRemove(1); window.zarbRemove(0); });
  await new Promise((r) => setTimeout(r, 100));
  const looks = await page.evaluate(() => window.zarbPadLooks);
  await page.keyboard.press('ArrowRight');
  await until('the head going right', async () => (await heads(page)).some(([c, r]) => c >= 5 && r >= 5));
  assert.ok(await page.evaluate(() => window.zarbPadLooks) - looks <= 1, 'no looking for pads once none is left');
  await context.close();
});

test('gamepads: two pads play the match, the second with player two\'s keys', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1300, height: 900 });
  await page.evaluateOnNewDocument(scriptedPads);
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  const push = (index, button, axis) => page.evaluate((i, b, a) => window.zarbPush(i, b, a), index, button, axis);
  await page.evaluate(() => { window.zarbConnect(); window.zarbConnect(); });
  await push(1, 0);  // either pad starts the program
  await until('the menu', () => menuOn(page, 23), 60000);
  await push(0, 13);
  await until('START VICE ZARBU', () => menuOn(page, 25));
  await push(0, 0);
  await until('both heads waiting', async () => (await heads(page)).length === 2);
  await push(0, 13);  // player one down
  await push(1, 12);  // player two up
  await until('player one down column 2 or 3 and player two going up', async () => {
    const h = await heads(page);
    return h.some(([c, r]) => c <= 3 && r >= 5) && h.some(([c, r]) => c >= 30 && r <= 46);
  }, 10000);
  await context.close();
});
