// Photographs the web page in headless Chromium for the README: the main menu after the
// intro, in a tab of 1400 x 920.
//
//   ZARB_WEB_SITE=build/web/site node tests/web/page_picture.mjs OUT.png
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const site = path.resolve(process.env.ZARB_WEB_SITE);
const out = process.argv[2];
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const file = path.join(site, path.normalize(new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html')));
  if (!file.startsWith(site) || !fs.existsSync(file)) { response.writeHead(404); response.end(); return; }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-picture-'));
const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--disable-quic'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.ZARB_CHROMIUM || '/usr/bin/chromium',
  headless: true, userDataDir: profile, args });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 920 });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  await page.keyboard.press('x');
  // The menu stands once its cursor, the magenta face in column 30, is on START 1 ZARB.
  await page.waitForFunction(() => {
    const d = document.getElementById('screen').getContext('2d').getImageData(29 * 8, 22 * 8, 8, 8).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 170 && d[i + 1] === 0 && d[i + 2] === 170) return true;
    return false;
  }, { timeout: 60000, polling: 100 });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
