// The computer as player two in the page: the link `#opponent=computer` and the button, the
// match against it played to a crash, its recording checked by the native zarb without the
// computer, and the next run alone again.
//
//   ZARB_WEB_SITE=build/web/site ZARB_NATIVE_BUILD=build node --test tests/frontends/web/computer_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { launchChromium, magentaCells, menuOn, rectOf, serveSite, swipe, until } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const native = process.env.ZARB_NATIVE_BUILD && path.resolve(process.env.ZARB_NATIVE_BUILD);
let server, base, browser, closeBrowser;

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'ZARB_WEB_SITE names the built page folder');
  assert.ok(native && fs.existsSync(path.join(native, 'zarb')), 'ZARB_NATIVE_BUILD holds zarb');
  ({ server, base } = await serveSite(site));
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) server.close();
});

// A crash buzzes the device: the buzzes are counted here.
function countBuzzes() {
  window.zarbBuzzes = 0;
  navigator.vibrate = () => { window.zarbBuzzes += 1; return true; };
}

async function openPage(context, address, viewport = { width: 1300, height: 900 }) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport(viewport);
  await page.evaluateOnNewDocument(countBuzzes);
  await page.goto(base + address);
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  return page;
}

const heads = (page) => magentaCells(page, 1, 50, 1, 50);
const statusLine = (page) => page.$eval('#status', (e) => (e.hidden ? '' : e.textContent));
const exitCode = (page) => page.evaluate(() => document.body.dataset.exitCode ?? null);

// From the menu's first item to the match, both heads waiting for its first key.
async function toTheMatch(page) {
  await until('the menu', () => menuOn(page, 23), 60000);
  await page.keyboard.press('ArrowDown');
  await until('START VICE ZARBU', () => menuOn(page, 25));
  await page.keyboard.press('Enter');
  await until('both heads waiting', async () => (await heads(page)).length === 2);
}

test('#opponent=computer: the computer steers player two to the match\'s crash, the recording checks without it, ' +
     'and the next run plays alone', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html#opponent=computer');
  assert.match(await statusLine(page), /against the computer/);
  await page.keyboard.press('x');  // starts the program, unread
  await until('the run against the computer', async () => /Player two is the computer/.test(await statusLine(page)));
  assert.equal(await page.$eval('#computer', (e) => e.hidden), true);
  await toTheMatch(page);

  // Player one goes straight along row 2 into the border; player two starts on row 49, going
  // left: a head seen anywhere else is the computer's, turned.
  await page.keyboard.press('x');
  let turned = false;
  await until('a crash', async () => {
    if ((await heads(page)).some(([, r]) => r !== 2 && r !== 49)) turned = true;
    return page.evaluate(() => window.zarbBuzzes > 0);
  }, 30000);
  assert.ok(turned, 'player two never turned');
  await page.keyboard.press('Enter');  // the crash's board waits for a key
  await until('the menu with the session so far', () => page.evaluate(() => document.body.dataset.recordedSoFar !== undefined));
  await page.click('#link');
  await until('the link', () => page.evaluate(() => Boolean(window.zarbLastLink)));
  const link = await page.evaluate(() => window.zarbLastLink);
  const check = spawnSync(path.join(native, 'zarb'), ['--replay', link, '--check'], { encoding: 'utf8' });
  assert.equal(check.status, 0, `zarb --replay --check: ${check.stdout}${check.stderr}`);
  assert.match(check.stdout, /^replay ok: /);

  // KONEC: the address loses its mark, and the next run's w steers player two from the keyboard.
  for (let i = 0; i < 4; ++i) await page.keyboard.press('ArrowDown');
  await until('KONEC', () => menuOn(page, 33));
  await page.keyboard.press('Enter');
  await until('the end', async () => (await exitCode(page)) === '0');
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.equal(await page.$eval('#computer', (e) => e.hidden), false);
  await page.keyboard.press('x');  // starts it again
  await until('a new run', async () => (await exitCode(page)) === null);
  assert.doesNotMatch(await statusLine(page), /computer/);
  await toTheMatch(page);
  await page.keyboard.press('x');
  await page.keyboard.press('w');
  await until('player two going up by the keyboard', async () => (await heads(page)).some(([c, r]) => c >= 44 && r <= 46),
    15000);
  await context.close();
});

test('the button stops the program that runs, as Ctrl+Break, and starts one against the computer', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html');
  await page.keyboard.press('x');
  await until('the menu', () => menuOn(page, 23), 60000);
  await page.click('#computer');
  await until('the run against the computer', async () => /Player two is the computer/.test(await statusLine(page)));
  assert.equal(await exitCode(page), null);
  assert.equal(await page.$eval('#computer', (e) => e.hidden), true);
  await until('the menu of the new run', () => menuOn(page, 23), 60000);
  await context.close();
});

test('a phone against the computer: a swipe on either half steers player one, and the hint names no halves', async () => {
  const context = await browser.createBrowserContext();
  const page = await openPage(context, 'index.html#opponent=computer',
    { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  const picture = await rectOf(page, '#screen');
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('the menu', () => menuOn(page, 23), 60000);
  await swipe(page, 195, picture.top + 40, 0, 60);
  await until('START VICE ZARBU', () => menuOn(page, 25));
  await swipe(page, 195, picture.top + 60, 0, 0);
  await until('both heads waiting', async () => (await heads(page)).length === 2);
  assert.equal(await page.$eval('#hint', (e) => 'match' in e.dataset), false);
  await swipe(page, 330, picture.top + 120, 0, 60);  // the right half: player one down
  await until('player one going down column 2 or 3', async () => (await heads(page)).some(([c, r]) => c <= 3 && r >= 5),
    10000);
  await context.close();
});
