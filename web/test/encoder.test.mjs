// The client against the real encoder (build/bin/kestrava-encoder on the fake sound card, playing a
// half-scale 1 kHz sine): the pages come from the program's own declaration, changes made in the page
// and through "/json" reach its settings and its sender, the displays draw the input, and the page
// shows "Connection Lost" once the encoder is gone. Skipped while the program is not built.
// Screenshots of every page at 390, 800 and 1280 px go to build/web-screenshots/encoder/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const ENCODER = process.env.KESTRAVA_ENCODER || join(root, 'build', 'bin', 'kestrava-encoder');
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const SHOTS = join(root, 'build', 'web-screenshots', 'encoder');
const LAYOUT = JSON.parse(readFileSync(join(root, 'web', 'src', 'layout.json'), 'utf8'));
const WAIT = { timeout: 20000 };
const missing = [ENCODER, CHROMIUM].find((f) => !existsSync(f));

const RATE = 192000;
// One second of a 1 kHz sine at half of full scale: a whole number of periods, so the loop is seamless.
function halfScaleSine() {
  const samples = new Float32Array(RATE);
  for (let n = 0; n < RATE; n++) samples[n] = 0.5 * Math.sin(2 * Math.PI * 1000 * n / RATE);
  return Buffer.from(samples.buffer);
}

// A port that is free now, taken below the kernel's ephemeral range (32768 and up), so that no
// outgoing connection of the browser can be given it before the encoder binds it.
const portIsFree = (port) => new Promise((resolve) => {
  const s = createServer();
  s.once('error', () => resolve(false));
  s.listen(port, '127.0.0.1', () => s.close(() => resolve(true)));
});
async function freePort() {
  for (;;) {
    const port = 10000 + Math.floor(Math.random() * 20000);
    if (await portIsFree(port)) return port;
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function waitForServer(url, encoder) {
  for (let i = 0; i < 300 && encoder.exitCode === null; i++) {
    try { return await fetch(url); } catch { await sleep(100); }
  }
  throw new Error('the encoder did not answer at ' + url + ' (exit code ' + encoder.exitCode + ')');
}

// Elements the pages and these tests rely on, with the widget type each is declared as (the codes of
// WIDGETTYPE): the layout's top and pages, the destination list and its five series of 100 rows, the
// input and FM displays, the input level meters, the message list, the GPS lock icon and the heads of the
// accounts page. (The layout also names elements that this program never declares; the client leaves
// those out.)
const TYPE = { WAVE: 1, MPX: 2, DISPLAYONE: 5, DEC: 10, STRING: 11, ENUM: 12, BOOL_SWITCH: 13, CORVIXKOEKERROR: 19,
  HEADER: 21, BOOL_STATUS: 24, LISTMANAGER: 25 };
const METERS = [10300, 10301, 10690];
function expectedDeclarations() {
  const want = new Map([[LAYOUT.top, TYPE.HEADER], [6998, TYPE.LISTMANAGER], [10252, TYPE.WAVE], [10389, TYPE.WAVE],
    [10390, TYPE.WAVE], [10251, TYPE.MPX], [11086, TYPE.CORVIXKOEKERROR], [11771, TYPE.BOOL_STATUS],
    [12324, TYPE.HEADER], [13564, TYPE.HEADER], [13572, TYPE.HEADER], ...METERS.map((id) => [id, TYPE.DISPLAYONE])]);
  for (const p of LAYOUT.pages) want.set(p.page, TYPE.HEADER);
  for (let i = 0; i < 100; i++) {
    for (const [first, type] of [[4217, TYPE.BOOL_SWITCH], [4317, TYPE.STRING], [4417, TYPE.DEC], [4653, TYPE.ENUM],
      [8300, TYPE.STRING]]) want.set(first + i, type);
  }
  return want;
}

test('browser client against the encoder', { skip: missing && 'no ' + missing }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), 'kestrava-web-'));
  const signal = join(home, 'sine.f32');
  writeFileSync(signal, halfScaleSine());
  const port = await freePort();
  const encoder = spawn(ENCODER, ['--web-port', String(port), '--fake-input', signal],
    { cwd: home, env: { PATH: process.env.PATH, HOME: home }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  encoder.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => encoder.on('exit', resolve));
  const receiver = createSocket('udp4');
  const packets = [];
  receiver.on('message', (m) => packets.push(m));
  await new Promise((resolve) => receiver.bind(0, '127.0.0.1', resolve));
  const udpPort = receiver.address().port;
  let typedPort = udpPort;  // the destination's port once typed in the page
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
  const base = 'http://127.0.0.1:' + port;
  // A "/json" request outside the browser's session; the reply must be JSON whatever it holds.
  const json = async (body) => {
    const r = await fetch(base + '/json-1/' + encodeURIComponent(JSON.stringify(body)));
    assert.equal(r.status, 200);
    const text = await r.text();
    try { return JSON.parse(text); } catch (e) { throw new Error('not JSON: ' + text); }
  };
  try {
    const objects = await waitForServer(base + '/objects.js', encoder);
    assert.equal(objects.status, 200);
    const script = await objects.text();
    assert.match(script, /let GUI_INDEX = "\d+";/);
    const declared = new Map([...script.matchAll(/T\[(\d+)\]=(\d+);/g)].map((m) => [Number(m[1]), Number(m[2])]));
    assert.ok(declared.has(LAYOUT.top), 'the program declares its page tree');

    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    mkdirSync(SHOTS, { recursive: true });

    await t.test('"/objects.js" declares the pages and their elements with their widget types', () => {
      const wrong = [...expectedDeclarations()].filter(([id, type]) => declared.get(id) !== type)
        .map(([id, type]) => id + ': ' + declared.get(id) + ' instead of ' + type);
      assert.deepEqual(wrong, []);
    });

    await t.test('every page renders from the program\'s declaration, with the level meters but on the system page', async () => {
      for (const p of LAYOUT.pages) {
        await page.goto(base + p.url);
        await page.waitForFunction(() => [...document.querySelectorAll('.kv-menu-header span')]
          .some((s) => s.offsetParent !== null && s.textContent.trim() !== ''), null, WAIT);
        if (p.meterBar) {
          for (const id of METERS) await page.locator('#widget' + id + ' .kv-meter').waitFor(WAIT);
          // The half-scale sine fills the peak and RMS meters.
          for (const id of METERS.slice(0, 2)) {
            await page.waitForFunction((id) => document.querySelector('#widget' + id + ' .kv-meter-main')?.offsetWidth > 0, id, WAIT);
          }
        } else assert.equal(await page.locator('#widget' + METERS[0]).count(), 0);
        await page.screenshot({ path: join(SHOTS, p.url.slice(1).replace(/\//g, '_') + '.png'), fullPage: true });
      }
      const names = await page.locator('.kv-nav .nav-link').allInnerTexts();
      assert.equal(names.length, LAYOUT.pages.length);
      assert.ok(names.every((n) => n.trim() !== ''), 'every page is named: ' + JSON.stringify(names));
      assert.equal(await page.locator('text=UNKNOWN COMPONENT').count(), 0);
      assert.equal(await page.evaluate(() => window.lmxConnectionStatus.errorStatus), -1);
    });

    await t.test('at 390, 800 and 1280 px every page is in the navigation and nothing runs off screen', async () => {
      for (const width of [390, 800, 1280]) {
        await page.setViewportSize({ width, height: 900 });
        for (const p of LAYOUT.pages) {
          await page.goto(base + p.url);
          await page.locator('.kv-menu-header span:visible').first().waitFor(WAIT);
          if (width <= 820) await page.locator('.kv-nav-toggle').click();
          await page.locator('.kv-nav .nav-link[href="' + p.url + '"]:visible').waitFor(WAIT);
          const off = await page.evaluate(() => [...document.querySelectorAll('.kv-widget, .kv-menu')]
            .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().right > window.innerWidth + 0.5)
            .map((e) => e.id || e.className));
          assert.deepEqual(off, [], p.url + ' at ' + width + ' px');
          await page.screenshot({ path: join(SHOTS, width + '_' + p.url.slice(1).replace(/\//g, '_') + '.png'), fullPage: true });
        }
      }
      await page.setViewportSize({ width: 1280, height: 900 });
    });

    await t.test('a destination set in the page and through "/json" reaches the sender', async () => {
      await page.goto(base + '/stream');
      const address = page.locator('#text4317');
      await address.waitFor(WAIT);
      // A switched-off destination's fields take no input: switch it on first.
      const on = page.locator('#widget4217 .custom-control-label');
      await on.click();
      await address.fill('127.0.0.1');
      await address.press('Enter');
      const readBack = async (id, want) => {
        for (let i = 0; i < 100; i++) {
          const v = (await json({ [id]: {} }))[id].value;
          if (v === want) return;
          await sleep(100);
        }
        assert.fail(id + ' never read ' + want);
      };
      await readBack(4317, '127.0.0.1');

      // The port through "/json": the page shows what the program took.
      const set = await json({ 4417: { new_value: String(udpPort) } });
      assert.equal(set[4417].value, String(udpPort));
      await page.waitForFunction((v) => document.querySelector('#text4417')?.value === v, String(udpPort), WAIT);

      await readBack(4217, '1');
      await page.waitForFunction(() => document.querySelector('#widget4217 input').checked, null, WAIT);

      for (let i = 0; i < 200 && packets.length === 0; i++) await sleep(50);
      assert.ok(packets.length > 0, 'no packet arrived at 127.0.0.1:' + udpPort);
    });

    await t.test('a port typed into a live destination goes live on Enter only; a reload mid-typing changes nothing', async () => {
      const target = createSocket('udp4');
      const arrived = [];
      target.on('message', (m) => arrived.push(m));
      await new Promise((resolve) => target.bind(0, '127.0.0.1', resolve));
      const next = String(target.address().port);
      typedPort = next;
      // A listener on every port the keystrokes pass through (where this machine lets us bind one).
      const passed = [];
      for (let n = 1; n < next.length; n++) {
        const s = createSocket('udp4');
        s.on('message', (m) => passed.push([next.slice(0, n), m]));
        s.on('error', () => {});
        await new Promise((resolve) => { s.once('error', resolve); s.bind(Number(next.slice(0, n)), '127.0.0.1', resolve); });
        passed.listeners = [...(passed.listeners || []), s];
      }
      try {
        const port = page.locator('#text4417');
        await port.click();
        await port.pressSequentially(next.slice(0, -1), { delay: 30 });
        await sleep(300);
        assert.equal((await json({ 4417: {} }))[4417].value, String(udpPort));
        await page.reload();
        await port.waitFor(WAIT);
        assert.equal((await json({ 4417: {} }))[4417].value, String(udpPort));
        await port.click();
        await port.pressSequentially(next, { delay: 30 });
        await port.press('Enter');
        for (let i = 0; i < 200 && arrived.length === 0; i++) await sleep(50);
        assert.ok(arrived.length > 0, 'no packet arrived at the typed port ' + next);
        assert.deepEqual(passed.map(([p]) => p), []);
      } finally {
        target.close();
        for (const s of passed.listeners || []) s.close();
      }
    });

    await t.test('"Add item" grows the destinations list', async () => {
      const rows = page.locator('.kv-list-row');
      const before = await rows.count();
      assert.ok(before >= 1);
      await page.locator('#list6998 button.kv-add').click();
      await page.waitForFunction((n) => document.querySelectorAll('.kv-list-row').length === n, before + 1, WAIT);
      await page.locator('#text' + (4317 + before)).waitFor(WAIT);
      // The program keeps the longer list: a fresh page shows it too.
      await page.reload();
      await page.locator('#text' + (4317 + before)).waitFor(WAIT);
      assert.equal(await rows.count(), before + 1);
    });

    await t.test('a description with quote, backslash, tab and accent reads back as JSON', async () => {
      const name = 'Site "A" \\ west\tzone é';
      await page.locator('#list6998 .kv-advanced-toggle').click();
      const field = page.locator('#text8300');
      await field.waitFor(WAIT);
      await field.fill(name);
      await field.press('Enter');
      let reply;
      for (let i = 0; i < 100; i++) {
        reply = await json({ 8300: {}, 4317: {}, 4217: {}, 6998: {} });
        if (reply[8300].value === name) break;
        await sleep(100);
      }
      assert.equal(reply[8300].value, name);
    });

    await t.test('the wave level of the half-scale sine is about 0.5', async () => {
      const wave = (await json({ 10252: {} }))[10252];
      assert.ok(Math.abs(Number(wave.value) - 0.5) < 0.03, 'level ' + wave.value);
      assert.ok(Math.abs(Number(wave.value_db) + 6.02) < 0.6, 'dB ' + wave.value_db);
    });

    await t.test('the wave and MPX displays are drawn', async () => {
      for (const id of [10252, 10251]) {
        await page.waitForFunction((id) => {
          const c = document.getElementById('canvas' + id);
          if (!c || !c.width) return false;
          const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
          for (let i = 0; i < d.length; i += 4) if (d[i + 2] > 150) return true;  // the displays' blue strokes
          return false;
        }, id, WAIT);
      }
    });

    await t.test('the message list shows a GPS device that cannot be opened', async () => {
      // (A destination name that does not resolve is checked in the C++ tests: resolving one here
      // would ask the machine's name server.)
      await page.goto(base + '/stream');
      const device = join(home, 'no-such-folder', 'ttyUSB9');
      await json({ 6760: { new_value: device } });
      await json({ 6759: { new_value: 'Other input' } });
      await json({ 6679: { new_value: '1' } });
      try {
        await page.locator('.kv-error-entry', { hasText: 'Failed to open NMEA device ' + device })
          .waitFor({ state: 'attached', ...WAIT });
      } finally {
        await json({ 6679: { new_value: '0' } });
      }
    });

    await t.test('the message list shows the input level going over full scale and back', async () => {
      await page.goto(base + '/ioconfig/soundcards');
      const gain = page.locator('#widget542 .kv-text-header');
      const setGain = async (db) => { await gain.click(); await gain.fill(db); await gain.press('Enter'); };
      // The entries are in the page whether the panel is open or not.
      const shown = (text) => page.locator('.kv-error-entry', { hasText: text }).waitFor({ state: 'attached', ...WAIT });
      await setGain('9');
      const entry = page.locator('.kv-error-entry', { hasText: 'Input level' });
      await shown('Input level too high! Measured');
      // +6 dB takes the half-scale sine to full scale, the one level the encoder calls right.
      await setGain('6');
      await shown('Input level is now OK. Measured');
      assert.equal(await entry.count(), 1, 'the same entry changes its text');
      await setGain('0');
    });

    await t.test('an impossible value is refused whole and marked, the previous value stays; greyed fields take no input', async () => {
      const marked = (selector, on) => page.waitForFunction(([s, on]) =>
        document.querySelector(s)?.classList.contains('is-invalid') === on, [selector, on], WAIT);
      const submit = async (locator, text) => { await locator.click(); await locator.fill(text); await locator.press('Enter'); };
      await page.goto(base + '/stream');
      const address = page.locator('#text4317');
      await submit(address, '999.1.1.1');
      await marked('#text4317', true);
      assert.equal(await address.inputValue(), '127.0.0.1');
      assert.equal((await json({ 4317: {} }))[4317].value, '127.0.0.1');
      // Destination 2 (added above) is off: its address, port and interface are greyed and disabled.
      assert.equal((await json({ 4218: {} }))[4218].value, '0');
      for (const s of ['#text4318', '#text4418', '#widget4654 button']) assert.ok(await page.locator(s).isDisabled(), s);
      assert.ok(await page.locator('#widget4218 input').isEnabled());

      await page.goto(base + '/ioconfig/soundcards');
      const gain = page.locator('#widget542 .kv-text-header');
      await gain.waitFor(WAIT);
      const before = await gain.inputValue();
      const stored = (await json({ 542: {} }))[542].value;
      await submit(gain, '99');
      await marked('#widget542 .kv-text-header', true);
      assert.equal(await gain.inputValue(), before);
      assert.equal((await json({ 542: {} }))[542].value, stored, 'not even the first key was applied');
      // The next accepted edit clears the mark.
      await submit(gain, '1');
      await marked('#widget542 .kv-text-header', false);
      await submit(gain, '0');
    });

    await t.test('with all 13 sessions held by polling pages, a 14th page takes over the one named least recently; that page offers "Renew session"; never a 503', async () => {
      // The main page gives up its session; 13 pages of their own take every record. Each page has a
      // browser context of its own, so that pausing one page's scripts holds up no other page.
      await page.goto('about:blank');
      const statuses = new Set();  // of every HTTP reply and every WebSocket reply, on every page
      const rendered = (p) => p.waitForFunction(() => window.lmxConnectionStatus?.errorStatus === -1 &&
        [...document.querySelectorAll('.kv-menu-header span')].some((s) => s.offsetParent !== null && s.textContent.trim() !== ''), null, WAIT);
      const openPage = async () => {
        const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
        const p = await context.newPage();
        const held = { page: p, context, replies: 0 };
        p.on('pageerror', (e) => errors.push(e.message));
        p.on('response', (r) => statuses.add(r.status()));
        p.on('websocket', (ws) => ws.on('framereceived', (f) => {
          if (typeof f.payload !== 'string' && f.payload.length >= 2) statuses.add(f.payload.readUInt16BE(0));
          held.replies++;
        }));
        await p.goto(base + '/system_info');
        await rendered(p);
        return held;
      };
      const session = (p) => p.evaluate(() => GUI_INDEX);
      const errorStatus = (p) => p.evaluate(() => window.lmxConnectionStatus.errorStatus);
      const expired = (p) => p.locator('.kv-connection-overlay', { hasText: 'Session expired' })
        .getByRole('button', { name: 'Renew session' });
      const waitReplies = async (pages, more) => {
        const want = pages.map((h) => h.replies + more);
        for (let i = 0; i < 400 && pages.some((h, k) => h.replies < want[k]); i++) await sleep(25);
        assert.ok(pages.every((h, k) => h.replies >= want[k]), 'every other page is polling');
      };
      const pages = [];
      try {
        for (let i = 0; i < 13; i++) pages.push(await openPage());
        // One page falls silent (its scripts stopped in the debugger); the others go on naming their sessions.
        const quiet = pages[4];
        const others = pages.filter((h) => h !== quiet);
        const cdp = await quiet.context.newCDPSession(quiet.page);
        await cdp.send('Debugger.enable');
        await cdp.send('Debugger.pause');
        await waitReplies(others, 2);

        const fourteenth = await openPage();
        pages.push(fourteenth);
        const rest = others.concat(fourteenth);
        const ids = await Promise.all(rest.map((h) => session(h.page)));
        assert.equal(new Set(ids).size, 13, 'the 14th page has a session of its own: ' + ids);
        await cdp.send('Debugger.resume');
        await expired(quiet.page).waitFor(WAIT);
        assert.equal(await quiet.page.locator('.kv-connection-overlay h2').innerText(), 'Connection Lost');
        // Every other page has named its session since, and still works.
        await waitReplies(rest, 2);
        assert.deepEqual(await Promise.all(rest.map((h) => errorStatus(h.page))), Array(13).fill(-1));

        // Renewing opens a new session, which takes over the record of another page.
        const before = await session(quiet.page);
        await expired(quiet.page).click();
        await rendered(quiet.page);
        assert.notEqual(await session(quiet.page), before);
        let lost = [];
        for (let i = 0; i < 400 && lost.length === 0; i++) {
          lost = (await Promise.all(rest.map((h) => errorStatus(h.page)))).flatMap((s, k) => (s === -1 ? [] : [[k, s]]));
          if (lost.length === 0) await sleep(25);
        }
        assert.equal(lost.length, 1, 'one other page lost its session: ' + JSON.stringify(lost));
        assert.equal(lost[0][1], 409);
        await expired(rest[lost[0][0]].page).waitFor(WAIT);
        assert.ok(!statuses.has(503), 'statuses seen: ' + [...statuses]);
      } finally {
        await Promise.all(pages.map((h) => h.context.close()));
      }
    });

    await t.test('from the browser alone: an admin password, protection on, log out, log in; others see the login only', async () => {
      const pw = 'correct horse';
      await page.goto(base + '/account');
      await page.locator('#menu13572').waitFor(WAIT);
      const type = async (locator, text) => { await locator.click(); await locator.fill(text); await locator.press('Tab'); };
      // The account rows take input once protection is switched on (still pending until applied).
      await page.locator('#widget13054 .custom-control-label').click();
      await type(page.locator('#text13065'), pw);
      await type(page.locator('#text13075'), pw);
      await type(page.locator('#menu13572 input[type=text]:visible'), 'Admin');
      await type(page.locator('#menu13572 input[type=password]:visible'), pw);
      await page.locator('#widget13165 button').click();
      const logOut = page.locator('#menu13564 button:visible', { hasText: 'Log out' });
      await logOut.waitFor(WAIT);

      // A browser that has not logged in lands on the accounts page and can touch its login fields only.
      const other = await browser.newPage({ viewport: { width: 1280, height: 900 } });
      await other.goto(base + '/stream');
      await other.waitForURL(base + '/account', WAIT);
      await other.locator('#menu13564 input[type=password]:visible').waitFor(WAIT);
      const usable = await other.evaluate(() => [...document.querySelectorAll('input, button')]
        .filter((e) => e.offsetParent !== null && !e.disabled && !e.closest('.kv-navbar'))
        .map((e) => (e.closest('#menu13564') ? '' : e.closest('[id]').id) + (e.type === 'password' ? 'password' : e.tagName + ':' + e.textContent.trim())));
      assert.deepEqual(usable.filter((u) => u !== 'BUTTON:Log in').sort(), ['INPUT:', 'password']);
      await other.close();

      await logOut.click();
      const logIn = page.locator('#menu13564 button:visible', { hasText: 'Log in' });
      await logIn.waitFor(WAIT);
      await type(page.locator('#menu13564 input[type=text]:visible'), 'Admin');
      await type(page.locator('#menu13564 input[type=password]:visible'), pw);
      await logIn.click();
      await logOut.waitFor(WAIT);
      // The login belongs to this page's session: go on within the page.
      await page.locator('.kv-nav .nav-link[href="/stream"]').click();
      await page.locator('#text4317').waitFor(WAIT);
    });

    assert.deepEqual(errors, []);

    await t.test('a stopped encoder keeps the changes and the page shows "Connection Lost"', async () => {
      encoder.kill('SIGINT');
      await page.locator('.kv-connection-overlay h2', { hasText: 'Connection Lost' }).waitFor(WAIT);
      assert.equal(await exited, 0);
      const settings = readFileSync(join(home, '.config', 'Kestrava_Encoder.ini'), 'latin1');
      assert.match(settings, /^Corvix Kestrava IP 0=127\.0\.0\.1$/m);
      assert.match(settings, new RegExp('^Corvix Kestrava Port 0=' + typedPort + '$', 'm'));
      assert.match(settings, /^Corvix Kestrava Enabled 0=1$/m);
    });
  } catch (e) {
    if (stderr) console.error('encoder output:\n' + stderr.slice(-4000));
    throw e;
  } finally {
    await browser.close();
    receiver.close();
    if (encoder.exitCode === null) encoder.kill('SIGKILL');
    rmSync(home, { recursive: true, force: true });
  }
});
