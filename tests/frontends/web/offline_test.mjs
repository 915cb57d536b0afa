// The web page installed and without the network, in headless Chromium: the manifest, the
// service worker's cache of one build, a new build that replaces it whole, storage cleared
// under it, and a browser that refuses service workers.
//
//   ZARB_WEB_SITE=build/web/site node --test tests/frontends/web/offline_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { launchChromium, menuOn, serveSite, until } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const pageSource = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../frontends/web/page');
let browser, closeBrowser;
const copies = [];

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'service_worker.js')), 'ZARB_WEB_SITE names the built page folder');
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  for (const { server, folder } of copies) { server.close(); fs.rmSync(folder, { recursive: true, force: true }); }
});

// A copy of the built site of its own, served, that a test may change as a new build would.
async function servedCopy() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-site-'));
  fs.cpSync(site, folder, { recursive: true });
  const { server, base } = await serveSite(folder);
  copies.push({ server, folder });
  return { folder, base };
}

// A new build: page.css changed, and the service worker written again for it, as the build does.
function rebuild(folder, note) {
  fs.appendFileSync(path.join(folder, 'page.css'), `/* ${note} */\n`);
  execFileSync('cmake', [`-DSITE=${folder}`, `-DTEMPLATE=${pageSource}/service_worker.js.in`, '-P',
    `${pageSource}/write_service_worker.cmake`]);
}
const versionOf = (folder) => fs.readFileSync(path.join(folder, 'service_worker.js'), 'utf8').match(/const version = '(\w+)'/)[1];
// How many files the build's worker keeps: those it names with their hashes.
const filesOf = (folder) => fs.readFileSync(path.join(folder, 'service_worker.js'), 'utf8').match(/^  '[^']+': '[0-9a-f]{64}',$/gm).length;

const ready = (page) => page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });

// The first visit to a copy of the site of its own, in a fresh browser context.
async function firstVisit(hooks = []) {
  const { folder, base } = await servedCopy();
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  for (const hook of hooks) await page.evaluateOnNewDocument(hook);
  await page.goto(base + 'index.html');
  await ready(page);
  return { folder, context, page };
}

// Loads the page again and plays up to the menu.
async function playsAgain(page, what) {
  await page.reload();
  await ready(page);
  await page.keyboard.press('x');
  await until(what, () => menuOn(page, 23), 60000);
}
const cacheNames = (page) => page.evaluate(() => caches.keys());
// Once the worker runs and its cache holds every file of the build.
async function kept(page, folder) {
  await until('the build kept for offline visits', () => page.evaluate(async (name, count) => {
    const registration = await navigator.serviceWorker.getRegistration();
    if (!registration || !registration.active || registration.active.state !== 'activated') return false;
    const names = await caches.keys();
    return names.length === 1 && names[0] === name && (await (await caches.open(name)).keys()).length === count;
  }, `zarb-${versionOf(folder)}`, filesOf(folder)).catch(() => false), 20000);  // the page may load again meanwhile
}

// The icons a phone may crop to a shape of its own (maskable) are opaque, with the apple inside
// the middle circle of 80 % of the side that every such shape keeps.
test('installable: the manifest names the page and the apple\'s icons, the maskable ones with the apple in their safe zone', async () => {
  const { context, page } = await firstVisit();
  const client = await page.createCDPSession();
  const manifest = await client.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  const parsed = JSON.parse(manifest.data);
  assert.equal(parsed.display, 'standalone');
  assert.equal(parsed.theme_color, '#000000');
  assert.ok(parsed.icons.some((icon) => icon.purpose === 'maskable'), JSON.stringify(parsed.icons));
  for (const icon of parsed.icons) {
    const seen = await page.evaluate(async (src) => {
      const bitmap = await createImageBitmap(await (await fetch(src)).blob());
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = c.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      let seeThrough = 0, outside = 0, apple = 0;
      for (let y = 0; y < c.height; ++y) {
        for (let x = 0; x < c.width; ++x) {
          const i = (y * c.width + x) * 4;
          if (d[i + 3] !== 255) ++seeThrough;
          if (d[i] + d[i + 1] + d[i + 2] === 0) continue;
          ++apple;
          if (Math.hypot(x + 0.5 - c.width / 2, y + 0.5 - c.height / 2) > 0.4 * c.width) ++outside;
        }
      }
      return { size: `${c.width}x${c.height}`, seeThrough, outside, apple: apple / (c.width * c.height) };
    }, icon.src);
    assert.equal(seen.size, icon.sizes);
    if (icon.purpose !== 'maskable') continue;
    assert.deepEqual([seen.seeThrough, seen.outside], [0, 0], `${icon.src}: ${JSON.stringify(seen)}`);
    assert.ok(seen.apple > 0.1, `${icon.src}: the apple is too small: ${JSON.stringify(seen)}`);
  }
  await context.close();
});

test('offline: loaded once, the page opens and plays without the network; storage cleared while offline', async () => {
  const { folder, context, page } = await firstVisit();
  await kept(page, folder);
  await page.setOfflineMode(true);
  await playsAgain(page, 'the menu, offline');

  // Storage cleared under the running page: the program goes on; back online, a visit loads again.
  await page.evaluate(async () => { for (const name of await caches.keys()) await caches.delete(name); });
  await page.keyboard.press('ArrowDown');
  await until('the menu moved', () => menuOn(page, 25));
  await page.setOfflineMode(false);
  await playsAgain(page, 'the menu, online again');
  await context.close();
});

test('a new build replaces the cache whole; files of another build are never kept', async () => {
  const { folder, context, page } = await firstVisit();
  await kept(page, folder);
  const first = versionOf(folder);

  // A half-copied build: the worker names page.css of one build, the server holds another.
  rebuild(folder, 'build two');
  fs.appendFileSync(path.join(folder, 'page.css'), '/* build three, not yet described */\n');
  await page.reload();
  await ready(page);
  await new Promise((r) => setTimeout(r, 1500));
  assert.deepEqual(await cacheNames(page), [`zarb-${first}`], 'the first build stays, whole');

  // The whole new build: the page, before its program starts, loads again from it.
  fs.writeFileSync(path.join(folder, 'page.css'), fs.readFileSync(path.join(site, 'page.css')));
  rebuild(folder, 'build four');
  await page.reload();
  await kept(page, folder);
  await page.reload();
  await ready(page);
  assert.notEqual(versionOf(folder), first);
  assert.match(await page.evaluate(async () => (await fetch('page.css')).text()), /build four/);
  await page.setOfflineMode(true);
  await playsAgain(page, 'the menu of the new build, offline');
  await context.close();
});

test('a browser that refuses service workers (a private window) plays online as before', async () => {
  const refuse = () => {
    navigator.serviceWorker.register = () => Promise.reject(new DOMException('refused', 'SecurityError'));
  };
  const { context, page } = await firstVisit([refuse]);
  await playsAgain(page, 'the menu');
  assert.deepEqual(await cacheNames(page), []);
  await context.close();
});
