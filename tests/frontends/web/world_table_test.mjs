// The world table in the page, in headless Chromium: a campaign sent and its answer, the board
// with names shown as text, a run played from the board, today's challenge, and a page served
// with no table behind it. A small table answering the table's routes stands in for the
// server here (tableServer below); the real server's test is at the end.
//
//   ZARB_WEB_SITE=build/web/site node --test tests/frontends/web/world_table_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { launchChromium, menuOn, magentaCells, serveSite, until } from './page_harness.mjs';

const site = process.env.ZARB_WEB_SITE && path.resolve(process.env.ZARB_WEB_SITE);
const golden = (name) => path.join(process.env.ZARB_SOURCE_DIR, 'tests/golden/data', name);
const kUnreachable = 'The world table is not reachable from here.';

let browser, closeBrowser;
const servers = [];

before(async () => {
  assert.ok(site && fs.existsSync(path.join(site, 'index.html')), 'ZARB_WEB_SITE names the built page folder');
  ({ browser, close: closeBrowser } = await launchChromium());
});

after(async () => {
  if (closeBrowser) await closeBrowser();
  for (const server of servers) server.close();
});

// The page's folder with the table's routes beside it, answering as the table does: `answers`
// says what each route gives; every request to a route is kept in `asked`, each submission's
// bytes in `sent`.
async function tableServer(answers) {
  const asked = [];
  const sent = [];
  const { server: files, base: filesBase } = await serveSite(site);
  servers.push(files);
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://x');
    const route = url.pathname.split('/')[1];
    if (!['submit', 'board', 'recording', 'daily'].includes(route)) {
      // Everything else is the page's folder.
      http.get(filesBase + request.url.slice(1), (upstream) => {
        response.writeHead(upstream.statusCode, upstream.headers);
        upstream.pipe(response);
      });
      return;
    }
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    asked.push(`${request.method} ${url.pathname}${url.search}`);
    if (route === 'submit') sent.push({ day: url.searchParams.get('day'), bytes: Buffer.concat(chunks) });
    const answer = answers[route](url, sent.length);
    if (answer.bytes) {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      response.end(answer.bytes);
      return;
    }
    response.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json; charset=utf-8', ...answer.headers });
    response.end(JSON.stringify(answer.json));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  servers.push(server);
  return { base: `http://127.0.0.1:${server.address().port}/`, asked, sent };
}

const today = { day: '2027-01-04', seed: 12345 };
const noRoutes = {
  submit: () => ({ status: 500, json: { error: 'not in this test' } }),
  board: () => ({ json: { day: null, entries: [] } }),
  recording: () => ({ status: 404, json: { error: 'There is no such run.' } }),
  daily: () => ({ json: today }),
};

async function openPage(context, url) {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
  await page.setViewport({ width: 1300, height: 900 });
  await page.goto(url);
  await page.waitForFunction(() => window.zarbTimes && window.zarbTimes.ready, { timeout: 20000 });
  return page;
}

const status = (page) => page.$eval('#status', (s) => s.textContent);
const shown = (page, selector) => page.$eval(selector, (e) => !e.hidden && e.getBoundingClientRect().height > 0);
const faceOn = async (page, row, column = 30) => (await magentaCells(page, column, column, row, row)).length > 0;

// A campaign given up at its first step (`started`: in a program that runs already), then its
// box and the table passed with Enter until the menu is back and its session is offered.
async function playShortCampaign(page, { started = false } = {}) {
  if (!started) await page.keyboard.press('x');
  await until('the menu', () => menuOn(page, 23), 60000);
  await page.keyboard.press('Enter');
  await until('the head waiting in the top left corner', () => faceOn(page, 2, 2));
  await page.keyboard.press('x');
  await page.keyboard.press('Escape');
  await until('the head a step on', async () => !(await faceOn(page, 2, 2)));
  await until('the menu after the campaign, and its session offered', async () => {
    if (await shown(page, '#submit')) return true;
    await page.keyboard.press('Enter');
    await new Promise((r) => setTimeout(r, 300));
    return false;
  });
  await until('the cursor on NEJLEPSI ZARBI', () => menuOn(page, 31));
}

test('after a campaign the page sends its session to the table and shows the place, or the refusal in the table\'s words', async () => {
  const placed = { id: 5, place: 3, day: null, dayPlace: null, name: 'HRAC 1', level: 1, score: 0, pace: 10,
    waitedMs: 40, already: false };
  const table = await tableServer({ ...noRoutes,
    submit: (url, count) => (count === 1
      ? { status: 429, headers: { 'Retry-After': '7' }, json: { error: 'Too many runs from here at once.' } }
      : { json: placed }) });
  const context = await browser.createBrowserContext();
  const page = await openPage(context, table.base);
  await until('the table found', () => page.evaluate(() => document.body.dataset.world === 'reachable'));
  assert.equal(await shown(page, '#submit'), false, 'nothing to send before a campaign');

  await playShortCampaign(page);
  assert.ok(await shown(page, '#submit'));
  assert.equal(await page.$eval('#submit', (b) => b.textContent), 'Send to the world table');

  // Busy: the table's sentence with its wait, and the button stays for another try.
  await page.click('#submit');
  await until('the refusal', async () => /Too many/.test(await status(page)));
  assert.equal(await status(page), 'Too many runs from here at once. Try again in 7 s.');
  await until('the button back', () => page.$eval('#submit', (b) => !b.disabled && !b.hidden));

  await page.click('#submit');
  await until('the place', async () => /^Sent/.test(await status(page)));
  assert.equal(await status(page), 'Sent: place 3 of the world (level 1, score 0).');
  assert.equal(await shown(page, '#submit'), false, 'a run is sent once');
  // What was sent is the session so far, a recording of the game's, to the table's route.
  const soFar = await page.evaluate(() => Number(document.body.dataset.recordedSoFar));
  assert.equal(table.sent.length, 2);
  assert.equal(table.sent[1].day, null);
  assert.equal(table.sent[1].bytes.length, soFar);
  assert.equal(table.sent[1].bytes.subarray(0, 15).toString('latin1'), 'zarb recording\n');
  assert.deepEqual(table.sent[0].bytes, table.sent[1].bytes);
  // The keys are the game's again.
  await page.keyboard.press('ArrowDown');
  await until('the cursor on KONEC', () => faceOn(page, 33));
  await context.close();
});

test('the board shows each name as text, never as markup; the day\'s board; a run plays from it', async () => {
  const hostile = '<img src=x onerror="window.zarbPwned=1"><b>bold</b>';
  const entries = [
    { place: 1, id: 7, name: hostile, level: 11, score: 32767, pace: 10, date: '2027-01-03T21:05:09Z' },
    { place: 2, id: 8, name: '\u263a \u2588\u2591 & "quoted"', level: 2, score: -5, pace: 1, date: '2027-01-04T08:00:00Z' },
  ];
  const recording = fs.readFileSync(golden('main_menu.zarbreplay'));
  const table = await tableServer({ ...noRoutes,
    board: (url) => ({ json: url.searchParams.get('day') ? { day: today.day, entries: entries.slice(1) }
                                                        : { day: null, entries } }),
    recording: (url) => (url.pathname === '/recording/7' ? { bytes: recording }
                                                        : { status: 404, json: { error: 'There is no such run.' } }) });
  const context = await browser.createBrowserContext();
  const page = await openPage(context, table.base);
  await page.click('#world-open');
  const rowsShown = () => page.$$eval('#world-board tbody tr', (trs) => trs.map((tr) =>
    [...tr.cells].map((td) => td.textContent)));
  await until('the board', async () => (await rowsShown()).length === 2);
  assert.deepEqual(await rowsShown(), [
    ['1', hostile, '11', '32767', '10', '2027-01-03 21:05', 'Play'],
    ['2', entries[1].name, '2', '-5', '1', '2027-01-04 08:00', 'Play'],
  ]);
  assert.equal(await page.$$eval('#world img, #world b', (found) => found.length), 0);
  assert.equal(await page.evaluate(() => window.zarbPwned), undefined);
  assert.ok(table.asked.includes('GET /board?limit=50'), table.asked.join(', '));

  await page.click('#world-day');
  await until('the day\'s board', async () => (await rowsShown()).length === 1);
  assert.ok(table.asked.includes(`GET /board?day=${today.day}&limit=50`), table.asked.join(', '));
  assert.equal(await page.$eval('#world-title', (h) => h.textContent), `The world table of ${today.day}`);

  // A run nobody has, then the first one: it plays as a link's recording would.
  await page.click('#world-all');
  await until('the whole board', async () => (await rowsShown()).length === 2);
  await page.evaluate(() => { document.querySelectorAll('#world-board a')[1].click(); });
  await until('the refusal', () => page.$eval('#world-said', (p) => p.textContent === 'There is no such run.'));
  await page.click('#world-board tbody tr:first-child a');
  await until('the panel closed', async () => !(await shown(page, '#world')));
  await until('the playback', () => page.evaluate(() => document.body.dataset.replayVerdict !== undefined), 60000);
  assert.equal(await page.evaluate(() => document.body.dataset.replayVerdict), 'Replay ok: 2 steps.');
  assert.ok(table.asked.includes('GET /recording/7'));
  await context.close();
});

test('served without a table the buttons say it is not reachable, and the game plays as before', async () => {
  const { server, base } = await serveSite(site);
  servers.push(server);
  const context = await browser.createBrowserContext();
  const page = await openPage(context, base);
  await until('the table missed', () => page.evaluate(() => document.body.dataset.world === 'unreachable'));
  assert.equal(await page.$eval('#world-open', (b) => b.textContent), 'World table (not reachable)');
  await page.click('#world-open');
  await until('the panel\'s word', () => page.$eval('#world-said', (p) => p.textContent === 'The world table is not reachable from here.'));
  assert.equal(await page.$eval('#world-daily', (b) => b.disabled), true);
  await page.keyboard.press('Escape');  // closes the panel, and the game does not get it
  await until('the panel closed', async () => !(await shown(page, '#world')));
  assert.equal(await page.evaluate(() => document.body.dataset.exitCode ?? null), null);

  await playShortCampaign(page);
  assert.equal(await page.$eval('#submit', (b) => b.textContent), 'Send to the world table (not reachable)');
  await page.click('#submit');
  await until('the word', async () => (await status(page)) === kUnreachable);
  assert.ok(await shown(page, '#submit'), 'kept for when the table is back');
  await page.keyboard.press('ArrowDown');
  await until('the cursor on KONEC', () => faceOn(page, 33));
  await context.close();
});

// zarb-server on a free port of 127.0.0.1, serving the page's folder and a table in a new
// SQLite file; resolves to its address once it says where it listens.
async function startServer() {
  const { spawn } = await import('node:child_process');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zarb-table-'));
  const child = spawn(path.join(process.env.ZARB_NATIVE_BUILD, 'zarb-server'),
    ['--listen', '127.0.0.1:0', '--site', site, '--database', path.join(folder, 'board.db')],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  servers.push({ close: () => { child.kill('SIGTERM'); fs.rmSync(folder, { recursive: true, force: true }); } });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /listening on 127\.0\.0\.1, port (\d+)/.exec(out);
      if (found) resolve(Number(found[1]));
    });
    child.on('exit', (code) => reject(new Error(`zarb-server ended with ${code}: ${out}`)));
  });
  return `http://127.0.0.1:${port}/`;
}

test('with zarb-server: a campaign ranked, its run played from the board, today\'s challenge on its own board', async () => {
  const base = await startServer();
  const context = await browser.createBrowserContext();
  const page = await openPage(context, base);
  await until('the table found', () => page.evaluate(() => document.body.dataset.world === 'reachable'));
  await playShortCampaign(page);
  await page.click('#submit');
  await until('the place', async () => /^Sent|refused|not/.test(await status(page)), 60000);
  assert.match(await status(page), /^Sent: place 1 of the world \(level 1, score -?\d+\)\.$/);

  // The board has it; played from there, after the program has ended, it plays to the menu
  // it was sent from.
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  await until('the break', () => page.evaluate(() => document.body.dataset.exitCode === '255'));
  await page.click('#world-open');
  await until('the board', () => page.$$eval('#world-board tbody tr', (trs) => trs.length === 1));
  const row = await page.$eval('#world-board tbody tr', (tr) => [...tr.cells].map((td) => td.textContent));
  assert.deepEqual(row.slice(0, 3), ['1', 'HRAC 1', '1']);
  await page.click('#world-board tbody tr:first-child a');
  await until('the playback', () => page.evaluate(() => document.body.dataset.replayVerdict !== undefined), 60000);
  assert.match(await page.evaluate(() => document.body.dataset.replayVerdict), /^Replay ok: \d+ steps\.$/);
  assert.ok(await faceOn(page, 31), 'the playback ends on the menu as it was sent');

  // Today's challenge: a new run on the day's seed, whose session the server takes for the
  // day (it refuses one played on other seeds).
  await page.click('#world-open');
  await until('the board again', () => page.$$eval('#world-board tbody tr', (trs) => trs.length === 1));
  await page.click('#world-daily');
  await until('the challenge', async () => /^Today's challenge \(\d{4}-\d\d-\d\d\)/.test(await status(page)));
  const day = /\((\d{4}-\d\d-\d\d)\)/.exec(await status(page))[1];
  await playShortCampaign(page, { started: true });
  await page.click('#submit');
  await until('the day\'s place', async () => /^Sent|refused|not/.test(await status(page)), 60000);
  assert.match(await status(page), new RegExp(`^Sent: place [12] of the world, place 1 of ${day} \\(level 1, score -?\\d+\\)\\.$`));
  await page.click('#world-open');
  await page.click('#world-day');
  await until('the day\'s board', () => page.$eval('#world-title', (h, d) => h.textContent === `The world table of ${d}`, day));
  await until('its one run', () => page.$$eval('#world-board tbody tr', (trs) => trs.length === 1));
  await page.click('#world-all');
  await until('both runs', () => page.$$eval('#world-board tbody tr', (trs) => trs.length === 2));
  await context.close();
});
