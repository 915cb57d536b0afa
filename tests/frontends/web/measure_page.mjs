// Measures the web page in headless Chromium: the size of the served files, gzip-compressed;
// the time from the page's load to the program being ready and from the first key to the
// first frame; the processor time of the page's renderer process while the menu waits (10 s)
// and while the worm runs at delay unit 10.
//
//   ZARB_WEB_SITE=build/web/site node tests/frontends/web/measure_page.mjs
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { execFileSync } from 'node:child_process';
import { VGA, cellHasColour, launchChromium, magentaCells, serveSite } from './page_harness.mjs';

const site = path.resolve(process.env.ZARB_WEB_SITE);
const ticksPerSecond = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

let total = 0;
for (const name of fs.readdirSync(site, { recursive: true }).filter((n) => fs.statSync(path.join(site, n)).isFile()).sort()) {
  const gz = zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length;
  total += gz;
  console.log(`${name.padEnd(20)} ${String(gz).padStart(7)} bytes gzip`);
}
console.log(`${'all'.padEnd(20)} ${String(total).padStart(7)} bytes gzip (${(total / 1024).toFixed(1)} KiB)`);

const { server, base } = await serveSite(site);
const { browser, close } = await launchChromium();

// Processor time of a process in clock ticks: the run time of all its threads as the scheduler
// counted it (nanoseconds, finer than the ticks of its utime and stime).
const cpuOf = (pid) => fs.readdirSync(`/proc/${pid}/task`).reduce((sum, tid) => {
  try { return sum + Number(fs.readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ')[0]); } catch { return sum; }
}, 0) * ticksPerSecond / 1e9;
function browserPids() {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const parent = (pid) => { try { return Number(fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]); } catch { return 0; } };
  const root = browser.process().pid;
  return all.map(Number).filter((pid) => { for (let p = pid; p > 1; p = parent(p)) if (p === root) return true; return false; });
}
function rendererPids() {
  return browserPids().filter((pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer'); } catch { return false; } });
}
async function cpuOver(seconds) {
  const renderers = rendererPids(), all = browserPids();
  const sum = (pids) => pids.reduce((s, p) => { try { return s + cpuOf(p); } catch { return s; } }, 0);
  const r0 = sum(renderers), a0 = sum(all), t0 = performance.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const wall = (performance.now() - t0) / 1000;
  return { renderer: (sum(renderers) - r0) / ticksPerSecond / wall, all: (sum(all) - a0) / ticksPerSecond / wall, wall };
}
try {
  // The floor: a blank page in the same browser, the same size, for as long as the menu waits.
  const blank = await browser.newPage();
  await blank.setViewport({ width: 1400, height: 920 });
  await blank.goto('about:blank');
  await new Promise((r) => setTimeout(r, 1000));
  const floor = await cpuOver(10);
  console.log(`blank page, 10 s: renderer ${(floor.renderer * 100).toFixed(3)} % of a core, all of the browser ${(floor.all * 100).toFixed(3)} %`);
  await blank.close();

  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 920 });
  await page.goto(base + 'index.html');
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  const ready = await page.evaluate(() => window.zarbTimes.ready);
  const pressed = await page.evaluate(() => performance.now());
  await page.keyboard.press('x');
  await page.waitForFunction(() => window.zarbTimes.firstFrame);
  const firstFrame = await page.evaluate(() => window.zarbTimes.firstFrame);
  console.log(`page load to the program ready: ${ready.toFixed(0)} ms; key to the first frame: ${(firstFrame - pressed).toFixed(1)} ms`);

  await page.waitForFunction(cellHasColour, { timeout: 60000, polling: 200 }, 30, 23, VGA[5]);
  await new Promise((r) => setTimeout(r, 1000));
  const idle = await cpuOver(10);
  console.log(`menu waiting, 10 s: renderer ${(idle.renderer * 100).toFixed(3)} % of a core, all of the browser ${(idle.all * 100).toFixed(3)} %` +
    ` (target: renderer < 0.2 %: ${idle.renderer < 0.002 ? 'ok' : 'MISSED'})`);

  // A campaign at delay unit 10: 100 ms a step; the worm runs along row 2 for about 4.8 s.
  await page.keyboard.press('Enter');
  await page.waitForFunction(cellHasColour, { polling: 50 }, 2, 2, VGA[5]);
  await page.keyboard.press('x');
  await new Promise((r) => setTimeout(r, 300));
  const play = await cpuOver(4);
  const steps = play.wall * 10;
  console.log(`worm running at unit 10, 4 s: renderer ${(play.renderer * 100).toFixed(2)} % of a core, ` +
    `${(play.renderer * play.wall * 1000 / steps).toFixed(3)} ms a step; all of the browser ${(play.all * 100).toFixed(2)} %`);

  // A later visit: the files are there, nothing is written before the first frame.
  await page.reload();
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  const again = await page.evaluate(() => [window.zarbTimes.ready, performance.now()]);
  await page.keyboard.press('x');
  await page.waitForFunction(() => window.zarbTimes.firstFrame);
  const againFrame = await page.evaluate(() => window.zarbTimes.firstFrame);
  console.log(`later visit: page load to the program ready: ${again[0].toFixed(0)} ms; key to the first frame: ${(againFrame - again[1]).toFixed(1)} ms`);

  // A phone (390 x 844, touch, pixel ratio 3): the tab while the menu waits, and the time from
  // a swipe's end to the step that turns the worm (a step takes its key after its pause, so
  // at the designed 100 ms a step the rules alone make that 0 to 100 ms).
  const phone = await browser.newPage();
  await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
  await phone.goto(base + 'index.html');
  await phone.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready);
  const touch = await phone.createCDPSession();
  const top = await phone.$eval('#screen', (c) => c.getBoundingClientRect().top);
  const swipe = async (dx, dy) => {
    const at = (f) => [{ x: 200 + f * dx, y: top + 40 + f * dy, id: 0 }];
    await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(0) });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(1) });
    await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  };
  await swipe(0, 0);
  await phone.waitForFunction(cellHasColour, { timeout: 60000, polling: 200 }, 30, 23, VGA[5]);
  const shown = await phone.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
  await new Promise((r) => setTimeout(r, 1000));
  const phoneIdle = await cpuOver(10);
  console.log(`phone, picture ${shown[0].toFixed(0)} x ${shown[1].toFixed(0)} CSS pixels; menu waiting, 10 s: renderer ` +
    `${(phoneIdle.renderer * 100).toFixed(3)} % of a core, all of the browser ${(phoneIdle.all * 100).toFixed(3)} %`);
  await swipe(0, 0);  // a tap: START 1 ZARB
  await phone.waitForFunction(cellHasColour, { polling: 50 }, 2, 2, VGA[5]);
  await swipe(60, 0);  // the worm starts
  await new Promise((r) => setTimeout(r, 500));
  const head = async () => { const h = await magentaCells(phone, 2, 49, 2, 49); return h.length ? h[h.length - 1] : null; };
  const times = [];
  for (const [dx, dy, moved] of [[0, 60, (a, b) => b[1] > a[1] && b[0] === a[0]], [60, 0, (a, b) => b[0] > a[0] && b[1] === a[1]],
    [0, 60, (a, b) => b[1] > a[1] && b[0] === a[0]], [60, 0, (a, b) => b[0] > a[0] && b[1] === a[1]]]) {
    const from = await head();
    const t0 = performance.now();
    await swipe(dx, dy);
    for (let last = from; ;) {
      const now = await head();
      if (now && (now[0] !== last[0] || now[1] !== last[1])) {
        if (moved(last, now)) break;
        last = now;
      }
    }
    times.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 350));
  }
  console.log(`phone, swipe to the step that takes it, at unit 10: ${times.map((t) => t.toFixed(0)).join(', ')} ms ` +
    `(mean ${(times.reduce((a, b) => a + b, 0) / times.length).toFixed(0)} ms)`);
} finally {
  await close();
  server.close();
}
