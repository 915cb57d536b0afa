// Two pages playing one session through zarb-server, which also serves them: a host that
// pressed "Play with a friend", a guest that opened the link it showed, a watcher, a guest
// whose tab closes and comes back, the native zarb on either side; the server's recordings
// checked by the native zarb.
//
//   ZARB_WEB_SITE=build/web/site ZARB_NATIVE_BUILD=build node --test tests/frontends/web/friend_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, magentaCells, menuOn, serveSite, until } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const native = process.env.ZARB_NATIVE_BUILD && path.resolve(process.env.ZARB_NATIVE_BUILD);

let server, base, recordings, browser, closeBrowser;
let serverSaid = '';  // the server's lines, for the reader of a failure

// zarb-server on a free port of 127.0.0.1, serving the page and keeping the recordings.
async function startServer() {
  recordings = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-friend-'));
  const child = spawn(path.join(native, 'zarb-server'), ['--listen', '127.0.0.1:0', '--site', site, '--recordings', recordings,
                                                         '--database', path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-friend-table-')), 'world.db')],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      serverSaid += d;
      const m = /port (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`zarb-server ended with ${code}: ${out}`)));
  });
  return { child, base: `http://127.0.0.1:${port}/` };
}

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'ZARB_WEB_SITE names the built page folder');
  assert.ok(native && fs.existsSync(path.join(native, 'zarb-server')), 'ZARB_NATIVE_BUILD holds zarb-server');
  ({ child: server, base } = await startServer());
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  if (server) server.kill('SIGTERM');
  if (recordings) fs.rmSync(recordings, { recursive: true, force: true });
});

// A page of its own (storage and all) at `address`.
async function openPage(address) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport({ width: 1300, height: 900 });
  await page.goto(address);
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  return { context, page };
}

const friendState = (page) => page.evaluate(() => document.body.dataset.friend || '');
const friendLine = (page) => page.$eval('#friend-status', (e) => e.textContent);
const heads = (page) => magentaCells(page, 1, 50, 1, 50);
// The whole screen as one string of its pixels, to hold two pages' screens side by side.
const screenOf = (page) => page.evaluate(() => {
  const d = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 400).data;
  let h = 0;
  for (let i = 0; i < d.length; i += 4) h = (Math.imul(h, 31) + (d[i] << 16 | d[i + 1] << 8 | d[i + 2])) | 0;
  return h;
});

async function sameScreen(what, pages) {
  await until(`${what}: the same screen on every page`, async () => {
    const shown = await Promise.all(pages.map(screenOf));
    return shown.every((s) => s === shown[0]);
  }, 10000);
}

// A host's page that has made a session, and the code of it.
async function hostSession() {
  const host = await openPage(base + 'index.html');
  await host.page.click('#friend');
  await until('the link to send', () => host.page.evaluate(() => Boolean(document.body.dataset.friendLink)));
  const link = await host.page.evaluate(() => document.body.dataset.friendLink);
  assert.match(link, /index\.html#join=[0-9a-z-]+$/);
  assert.equal(await host.page.$eval('#friend-link', (e) => e.value), link);
  assert.match(await friendLine(host.page), /Waiting for your friend/);
  return { host, link, code: link.split('#join=')[1] };
}

async function joined(address) {
  const guest = await openPage(address);
  await guest.page.keyboard.press('Enter');  // the first key starts the program, unread
  return guest;
}

// The server writes a finished session's recording under its code.
async function recordingOf(code) {
  const file = path.join(recordings, `${code}.rec`);
  await until(`the server's recording (it said: ${serverSaid})`, () => fs.existsSync(file), 20000);
  return file;
}

test('a page hosts, a page joins by the link: a scripted match on both, the same screens, the server\'s recording checks', async () => {
  const { host, link, code } = await hostSession();
  const guest = await joined(link);
  await until('both connected', async () => (await friendState(host.page)) === 'connected' &&
                                             (await friendState(guest.page)) === 'connected');
  assert.match(await friendLine(guest.page), /player two/);
  assert.equal(await guest.page.$eval('#friend-link', (e) => e.hidden), true);

  await until('the menu on both', async () => (await menuOn(host.page, 23)) && (await menuOn(guest.page, 23)), 60000);
  await sameScreen('the menu', [host.page, guest.page]);
  // The guest's menu keys are not its to press: only the host's move the cursor.
  await guest.page.keyboard.press('Enter');
  await host.page.keyboard.press('ArrowDown');
  await until('START VICE ZARBU on both', async () => (await menuOn(host.page, 25)) && (await menuOn(guest.page, 25)));
  await host.page.keyboard.press('Enter');
  await until('both heads waiting on both', async () => (await heads(host.page)).length === 2 &&
                                                         (await heads(guest.page)).length === 2);
  await sameScreen('the match before its first step', [host.page, guest.page]);

  // The guest's arrows steer player two (as w, a, s, d), the host's player one.
  await host.page.keyboard.press('x');
  await host.page.keyboard.press('ArrowDown');
  await guest.page.keyboard.press('ArrowUp');
  const turned = async (page) => {
    const h = await heads(page);
    return h.some(([c, r]) => c <= 4 && r >= 5) && h.some(([c, r]) => c >= 44 && r <= 44);
  };
  await until('player one going down and player two going up, on both', async () =>
    (await turned(host.page)) && (await turned(guest.page)), 15000);
  await host.page.keyboard.press('Escape');
  await until('the menu back on both', async () => (await menuOn(host.page, 25)) && (await menuOn(guest.page, 25)), 15000);
  await sameScreen('the menu after the match', [host.page, guest.page]);

  // KONEC ends the host's program and with it the session.
  for (let i = 0; i < 4; ++i) await host.page.keyboard.press('ArrowDown');
  await until('KONEC', () => menuOn(host.page, 33));
  await host.page.keyboard.press('Enter');
  for (const p of [host.page, guest.page]) {
    await until('the end', () => p.evaluate(() => document.body.dataset.exitCode === '0'), 20000);
    assert.equal(await friendState(p), 'over');
    assert.equal(await p.$eval('#save', (e) => e.hidden), false, 'the session\'s recording is kept as the page keeps them');
  }
  // The next run plays alone again.
  assert.equal(await guest.page.evaluate(() => location.hash), '');
  assert.equal(await host.page.$eval('#friend', (e) => e.hidden), false);

  await expectRecordingChecks(code);
  await host.context.close();
  await guest.context.close();
});

test('a watcher joins mid-session and follows; a guest\'s tab closes and a new one takes its seat back', async () => {
  const { host, link, code } = await hostSession();
  const guest = await joined(link);
  await until('the menu on both', async () => (await menuOn(host.page, 23)) && (await menuOn(guest.page, 23)), 60000);
  await host.page.keyboard.press('ArrowDown');
  await host.page.keyboard.press('Enter');
  await until('the match on the host', async () => (await heads(host.page)).length === 2);

  // A watcher catches up on the session so far and shows the same screen.
  const watcher = await joined(base + `index.html#watch=${code}`);
  await until('the watcher following', async () => (await friendState(watcher.page)) === 'watching', 30000);
  await sameScreen('the watcher beside the players', [host.page, guest.page, watcher.page]);

  // The guest's tab closes: the host is told, and the game waits.
  await guest.context.close();
  await until('the host told of the drop', async () => (await friendState(host.page)) === 'dropped', 15000);
  assert.match(await friendLine(host.page), /connection dropped: the game waits; a rejoin within \d+ s/);
  await host.page.keyboard.press('x');  // the host's key waits for the other machine

  // The link opened again takes the seat back, catches up and plays on.
  const again = await joined(link);
  await until('the guest back', async () => (await friendState(host.page)) === 'connected' &&
                                            (await friendState(again.page)) === 'connected', 30000);
  await again.page.keyboard.press('ArrowUp');
  await until('player two going up on the new tab', async () =>
    (await heads(again.page)).some(([c, r]) => c >= 44 && r <= 44), 15000);
  await host.page.keyboard.press('Escape');
  await until('the menu back everywhere', async () => (await menuOn(host.page, 25)) && (await menuOn(again.page, 25)) &&
                                                      (await menuOn(watcher.page, 25)), 20000);
  await sameScreen('the menu after the match', [host.page, again.page, watcher.page]);
  await host.context.close();
  await again.context.close();
  await watcher.context.close();
});

// The native zarb in a pseudo-terminal of 80 x 50 (util-linux's script gives it one), in a
// folder of its own; what it draws is read and let go, keys go to it as a terminal sends them.
function nativeZarb(args) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-native-'));
  fs.writeFileSync(path.join(folder, 'zarbset.dat'), Buffer.from([10, 0]));
  const quoted = [path.join(native, 'zarb'), ...args].map((a) => `'${a.replace(/'/g, "'\\''")}'`).join(' ');
  const child = spawn('script', ['-qfec', `stty rows 50 cols 80; exec ${quoted}`, '/dev/null'],
    { cwd: folder, env: { ...process.env, TERM: 'xterm-256color', LC_ALL: 'C.UTF-8' }, stdio: ['pipe', 'pipe', 'pipe'] });
  let shown = '';
  child.stdout.on('data', (d) => { shown = (shown + d).slice(-4096); });
  child.stderr.on('data', (d) => { shown = (shown + d).slice(-4096); });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    type: (bytes) => child.stdin.write(bytes),
    exited,
    shown: () => shown,
    end: () => { child.kill('SIGTERM'); fs.rmSync(folder, { recursive: true, force: true }); },
  };
}

// The match with a native player, as one page sees it (`page`): the host's keys (`hostKey`
// takes 'down', 'enter', 'x' or 'esc') to the match and back, player two turned up by
// `guestUp` from the other side, then KONEC, which ends the session.
async function matchWithNative(page, hostKey, guestUp, steeredFrom) {
  await until('the menu on the page', () => menuOn(page, 23), 60000);
  await hostKey('down');
  await until('START VICE ZARBU', () => menuOn(page, 25));
  await hostKey('enter');
  await until('both heads waiting', async () => (await heads(page)).length === 2);
  await hostKey('x');
  await until('the match under way', async () => !(await heads(page)).some(([c, r]) => c === 49 && r === 49));
  await guestUp();
  await until(`player two going up, steered from ${steeredFrom}`, async () =>
    (await heads(page)).some(([c, r]) => c >= 40 && r <= 44), 15000);
  await hostKey('esc');
  await until('the menu back', () => menuOn(page, 25), 15000);
  for (let i = 0; i < 4; ++i) await hostKey('down');
  await until('KONEC', () => menuOn(page, 33));
  await hostKey('enter');
}

const pageKeys = { down: 'ArrowDown', enter: 'Enter', x: 'x', esc: 'Escape' };
const terminalKeys = { down: '\x1b[B', enter: '\r', x: 'x', esc: '\x1b' };

// A native program's exit code, or 'still running' after 20 s.
const exitCodeOf = (exited) => Promise.race([exited, new Promise((r) => setTimeout(() => r('still running'), 20000))]);

async function expectRecordingChecks(code) {
  const check = spawnSync(path.join(native, 'zarb'), ['--replay', await recordingOf(code), '--check'], { encoding: 'utf8' });
  assert.equal(check.status, 0, `zarb --replay --check: ${check.stdout}${check.stderr}`);
}

test('a page hosts and the native zarb joins by the page\'s link in a terminal: the match on both, the recording checks', async () => {
  const { host, link, code } = await hostSession();
  const guest = nativeZarb(['--join', link]);
  try {
    await until('the terminal\'s player connected', async () => (await friendState(host.page)) === 'connected', 30000);
    await matchWithNative(host.page, (k) => host.page.keyboard.press(pageKeys[k]), () => guest.type('\x1b[A'), 'the terminal');
    await until('the page\'s end', () => host.page.evaluate(() => document.body.dataset.exitCode === '0'), 20000);
    assert.equal(await exitCodeOf(guest.exited), 0, `the terminal's zarb: ${guest.shown()}`);
    await expectRecordingChecks(code);
  } finally {
    guest.end();
    await host.context.close();
  }
});

test('the native zarb hosts in a terminal and a page joins by the link it printed: the page steers player two', async () => {
  const address = new URL(base).host;
  const hostZarb = nativeZarb(['--host', address]);
  let guest;
  try {
    await until('the link the terminal printed', () => /index\.html#join=[0-9a-z-]+/.test(hostZarb.shown()), 20000);
    const link = /(http:\/\/\S+index\.html#join=[0-9a-z-]+)/.exec(hostZarb.shown())[1];
    const code = link.split('#join=')[1];
    guest = await joined(link);
    await until('the page connected', async () => (await friendState(guest.page)) === 'connected', 30000);
    await matchWithNative(guest.page, (k) => hostZarb.type(terminalKeys[k]), () => guest.page.keyboard.press('ArrowUp'),
      'the page');
    assert.equal(await exitCodeOf(hostZarb.exited), 0, `the terminal's zarb: ${hostZarb.shown()}`);
    await until('the page\'s end', () => guest.page.evaluate(() => document.body.dataset.exitCode === '0'), 20000);
    assert.equal(await friendState(guest.page), 'over');
    await expectRecordingChecks(code);
  } finally {
    hostZarb.end();
    if (guest) await guest.context.close();
  }
});

// An Xvfb of the test's own, on the display number it picks itself; `run(args)` runs a
// command on it and gives its output.
async function virtualDesktop() {
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let told = '';
    x.stdio[3].on('data', (d) => { told += d; if (told.includes('\n')) resolve(`:${told.trim()}`); });
    x.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const env = { ...process.env, DISPLAY: display, LC_ALL: 'C.UTF-8' };
  delete env.WAYLAND_DISPLAY;
  const run = (command, args) => {
    const r = spawnSync(command, args, { env, encoding: 'utf8', timeout: 20000 });
    if (r.status !== 0) throw new Error(`${command} ${args.join(' ')}: ${r.stderr}`);
    return r.stdout.trim();
  };
  return { env, run, end: () => x.kill('SIGTERM') };
}

const onPath = (name) => spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;

test('a page hosts and the native zarb joins in a window: player two steered from the window, the recording checks',
  { skip: !(onPath('Xvfb') && onPath('xdotool')) && 'Xvfb and xdotool are not installed' }, async () => {
    const { host, link, code } = await hostSession();
    const desktop = await virtualDesktop();
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-window-'));
    fs.writeFileSync(path.join(folder, 'zarbset.dat'), Buffer.from([10, 0]));
    const guest = spawn(path.join(native, 'zarb'), ['--window', '--scale', '1', '--join', link],
      { cwd: folder, env: { ...desktop.env, SDL_AUDIODRIVER: 'dummy' }, stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    guest.stderr.on('data', (d) => { said += d; });
    const exited = new Promise((resolve) => guest.on('exit', (c) => resolve(c)));
    try {
      const window = desktop.run('xdotool', ['search', '--sync', '--pid', String(guest.pid)]).split('\n')[0];
      await until('the window\'s player connected', async () => (await friendState(host.page)) === 'connected', 30000);
      await matchWithNative(host.page, (k) => host.page.keyboard.press(pageKeys[k]), () => {
        desktop.run('xdotool', ['windowfocus', '--sync', window]);
        desktop.run('xdotool', ['key', 'Up']);
      }, 'the window');
      assert.equal(await exitCodeOf(exited), 0, `the window's zarb: ${said}`);
      await expectRecordingChecks(code);
    } finally {
      guest.kill('SIGTERM');
      desktop.end();
      fs.rmSync(folder, { recursive: true, force: true });
      await host.context.close();
    }
  });

test('a link to a session nobody made says the session is lost', async () => {
  const page = await joined(base + 'index.html#join=k7qx-m2pd-9wtr');
  await until('the session lost', async () => (await friendState(page.page)) === 'lost', 20000);
  assert.match(await friendLine(page.page), /The session is lost: /);
  await page.context.close();
});

test('a page served by a plain web server says no server for sessions answers', async () => {
  const plain = await serveSite(site);
  try {
    const { context, page } = await openPage(plain.base + 'index.html');
    await page.click('#friend');
    await until('the session lost', async () => (await friendState(page)) === 'lost', 30000);
    assert.match(await friendLine(page), /The session is lost: no server for sessions answers at ws:\/\/127\.0\.0\.1:\d+\/play\./);
    assert.equal(await page.$eval('#friend', (e) => e.hidden), false, 'the button is back for another try');
    await context.close();
  } finally {
    plain.server.close();
  }
});
