// What the browser scripts share: the built page folder served on 127.0.0.1, and Debian's
// Chromium started headless with a fresh profile (without the sandbox only as root, where
// it cannot start with one).
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

// Serves `folder` on a free port of 127.0.0.1; resolves to { server, base } (base ends in /).
export async function serveSite(folder) {
  const root = path.resolve(folder);
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, 'http://x').pathname.replace(/^\/$/, '/index.html');
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file)) { response.writeHead(404); response.end(); return; }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}

// Starts Chromium; `close()` ends it and removes its profile.
export async function launchChromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-chromium-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: process.env.ZARB_CHROMIUM || '/usr/bin/chromium',
    headless: true, userDataDir: profile, args });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// The 16 colours of the screen, by colour number.
export const VGA = [[0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255]];

// In the page: whether the cell (column, row) of the canvas holds a pixel of this colour.
export function cellHasColour(column, row, rgb) {
  const d = document.getElementById('screen').getContext('2d').getImageData((column - 1) * 8, (row - 1) * 8, 8, 8).data;
  for (let i = 0; i < d.length; i += 4) if (d[i] === rgb[0] && d[i + 1] === rgb[1] && d[i + 2] === rgb[2]) return true;
  return false;
}

// What the touch, pad and offline tests share with the keyboard's.

// Waits until `check` holds, or fails naming `what`.
export async function until(what, check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 40));
  }
}

// The cells (column, row) of the canvas holding magenta pixels, in the columns and rows
// given: the heads of the worms and the menu's cursor.
export async function magentaCells(page, firstColumn, lastColumn, firstRow, lastRow) {
  return page.evaluate((c0, c1, r0, r1) => {
    const w = (c1 - c0 + 1) * 8, h = (r1 - r0 + 1) * 8;
    const d = document.getElementById('screen').getContext('2d').getImageData((c0 - 1) * 8, (r0 - 1) * 8, w, h).data;
    const cells = new Map();
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] !== 170 || d[i + 1] !== 0 || d[i + 2] !== 170) continue;
      const p = i / 4, column = c0 + ((p % w) >> 3), row = r0 + ((p / w | 0) >> 3);
      cells.set(`${column},${row}`, [column, row]);
    }
    return [...cells.values()];
  }, firstColumn, lastColumn, firstRow, lastRow);
}

// The menu's cursor (a magenta face in column 30) on `row`.
export const menuOn = async (page, row) => (await magentaCells(page, 30, 30, row, row)).length > 0;

// A finger (or several side by side) put down at (x, y) in CSS pixels, moved by (dx, dy) in
// a few steps and lifted; no move is a tap.
export async function swipe(page, x, y, dx, dy, fingers = 1) {
  const client = await page.createCDPSession();
  const points = (f) => Array.from({ length: fingers }, (_, i) => ({ x: x + f * dx + 30 * i, y: y + f * dy, id: i }));
  await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(0) });
  if (dx || dy) for (const f of [0.25, 0.5, 0.75, 1]) await client.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(f) });
  await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await client.detach();
}

// Where an element of the page is, in CSS pixels.
export const rectOf = (page, selector) => page.$eval(selector, (e) => { const r = e.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, bottom: r.bottom, right: r.right }; });

// Puts a file into the page's storage, as a visit before this one left it.
export async function storeFile(page, name, bytes) {
  await page.evaluate((n, b) => new Promise((resolve, reject) => {
    const open = indexedDB.open('zarb', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('files');
    open.onsuccess = () => {
      const tx = open.result.transaction('files', 'readwrite');
      tx.objectStore('files').put(new Uint8Array(b), n);
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onabort = () => reject(tx.error);
    };
  }), name, bytes);
}

// The pixels of a PNG of 8-bit RGB or RGBA (what Chromium's screenshots are): { width, height,
// channels, data }.
export function decodePng(png) {
  const bytes = Buffer.from(png);
  let at = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('ascii', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0 || (body[9] !== 2 && body[9] !== 6)) throw new Error('not an 8-bit RGB(A) PNG');
      channels = body[9] === 6 ? 4 : 3;
    }
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? data[y * stride + x - channels] : 0, b = y > 0 ? data[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? data[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const predicted = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      data[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { width, height, channels, data };
}
