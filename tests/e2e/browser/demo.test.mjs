// The control driven by real pages in Chromium: the demo page's queue with a stop, a reload and a
// resume; a 17 MB "init_end"; early messages kept for recvMessage; a refused site; paths outside
// the allowed folders; a page closed in the middle of a download.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  accessLines, allowedOrigin, awaitMessage, barePage, connectProbe, downloads, hostProcesses,
  launchBrowser, out, outside, post, refusedOrigin, sha256, site, testOrigin, until,
} from './harness.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
  browser.answers.set(allowedOrigin, true);
  browser.answers.set(refusedOrigin, false);
});

after(async () => {
  await browser?.context.close();
});

const entry = (page, id) => page.evaluate((i) => {
  const { view, ...rest } = window.vantrelDemo.entries.get(i) ?? {};
  return rest;
}, id);

async function openDemo(context) {
  const page = await context.newPage();
  await page.goto(`${allowedOrigin}/demo/index.html`);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Connected'));
  return page;
}

test('the demo page downloads a file and a folder, stops one, reloads and resumes it', async () => {
  const page = await openDemo(browser.context);
  await page.fill('#file-url', `${allowedOrigin}/slow/files/big.bin`);
  await page.click('#add-file button');
  await page.fill('#folder-name', 'parts');
  await page.fill('#folder-urls', [1, 2, 3].map((n) => `${allowedOrigin}/slow/files/part${n}.bin`).join('\n'));
  await page.click('#add-folder button');
  await page.waitForFunction(() => window.vantrelDemo.entries.get(2)?.placed !== undefined);
  await page.click('#start-queue');

  // Moving progress: the bar of the file shows a share that later grows.
  const seen = await (await page.waitForFunction(() => {
    const shown = parseInt(document.querySelector('tr[data-id="1"] td.percent').textContent, 10);
    return shown > 0 && shown;
  }, null, { polling: 50 })).jsonValue();
  await page.waitForFunction((before) =>
    parseInt(document.querySelector('tr[data-id="1"] td.percent').textContent, 10) > before,
  seen, { polling: 50 });
  await page.waitForFunction(() => !document.querySelector('tr[data-id="1"] td.speed').textContent.startsWith('0'),
    null, { polling: 50 });
  await page.screenshot({ path: join(out, 'demo-mid-download.png') });

  // Stop the file once a checkpoint is kept.
  await page.waitForFunction(() => window.vantrelDemo.entries.get(1).saved?.lenLoc > 0, null, { polling: 50 });
  await page.click('tr[data-id="1"] td.action button');
  await page.waitForFunction(() => window.vantrelDemo.entries.get(1).state === 'stopped');
  const stopped = await entry(page, 1);
  assert.ok(stopped.lenLoc < statSync(join(site, 'files', 'big.bin')).size, 'stopped before its end');

  await page.reload();
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Connected'));
  assert.equal((await entry(page, 1)).state, 'stopped', 'a stopped entry stays stopped after a reload');
  await page.click('tr[data-id="1"] td.action button');
  await page.waitForFunction(() => [...window.vantrelDemo.entries.values()].every((e) => e.state === 'done'),
    null, { timeout: 90000 });
  await page.screenshot({ path: join(out, 'demo-done.png') });
  await page.close();

  assert.equal(sha256(join(downloads, 'big.bin')), sha256(join(site, 'files', 'big.bin')));
  for (const n of [1, 2, 3]) {
    assert.equal(sha256(join(downloads, 'parts', `part${n}.bin`)), sha256(join(site, 'files', `part${n}.bin`)));
  }
  const resumedFrom = accessLines('/slow/files/big.bin')
    .map((line) => Number(/"bytes=(\d+)-"/.exec(line)?.[1] ?? 0));
  assert.ok(resumedFrom.includes(stopped.saved.lenLoc), `resumed at ${stopped.saved.lenLoc}: ${resumedFrom}`);
});

test('an "init_end" of 100 000 files reaches the page whole', async () => {
  const page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  const count = 100000;
  const summary = await page.evaluate(async (n) => {
    const files = [];
    for (let i = 0; i < n; i++) {
      files.push({ fileUrl: `${location.origin}/files/library/section-${i % 97}/document-number-${i}.pdf`,
        pathLoc: `/library/section-${i % 97}/document-number-${i}.pdf`, lenSvr: 1000 + i });
    }
    const got = new Promise((resolve) => {
      window.probe.control.recvMessage = (text) => {
        if (text.includes('"init_end"')) {
          resolve(text);
        }
      };
    });
    window.probe.control.postMessage(JSON.stringify({ name: 'init', config: { ThreadCount: 1 } }));
    window.probe.control.postMessage(JSON.stringify({ name: 'add_folder', id: 5, nameLoc: 'library',
      pathLoc: '/library', lenSvr: 1, files }));
    const text = await got;
    const message = JSON.parse(text);
    return { bytes: new TextEncoder().encode(text).length, files: message.files.length,
      last: message.files[n - 1].fileUrl, lastLen: message.files[n - 1].lenSvr };
  }, count);
  await page.close();
  assert.ok(summary.bytes > 16 * 1024 * 1024, `${summary.bytes} bytes`);
  assert.equal(summary.files, count);
  assert.equal(summary.last, `${allowedOrigin}/files/library/section-${(count - 1) % 97}/document-number-${count - 1}.pdf`);
  assert.equal(summary.lastLen, 1000 + count - 1);
});

test('messages that come before recvMessage is set are handed over when it is', async () => {
  const page = await barePage(browser.context, allowedOrigin);
  const names = await page.evaluate(async () => {
    const control = await Vantrel.connect();
    // The refusal is answered last; once it has passed by, both answers wait in the library.
    const bothCame = new Promise((resolve) => {
      window.addEventListener('message', function seen(event) {
        if (event.data?.channel === 'vantrel-extension' && event.data.text?.includes('message_refused')) {
          window.removeEventListener('message', seen);
          setTimeout(resolve, 0);
        }
      });
    });
    control.postMessage(JSON.stringify({ name: 'init', config: { ThreadCount: 1 } }));
    control.postMessage(JSON.stringify({ name: 'add_file', id: 9, fileUrl: `${location.origin}/x`, pathLoc: '/etc/x' }));
    await bothCame;
    const got = [];
    control.recvMessage = (text) => got.push(JSON.parse(text).name);
    control.close();
    return got;
  });
  await page.close();
  assert.deepEqual(names, ['load_complete', 'message_refused']);
});

test('a message longer than the browser carries is refused, never lost', async () => {
  const page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  const thrown = await page.evaluate(() => {
    // Every character escapes to six in JSON: 11 Mi of them pass 64 MiB.
    window.bigText = JSON.stringify({ name: 'add_file', id: 21, fileUrl: `${location.origin}/x`,
      pad: '\u0001'.repeat(11 * 1024 * 1024) });
    try {
      window.probe.control.postMessage(window.bigText);
      return 'sent';
    } catch (error) {
      return `${error.name}: ${error.message}`;
    }
  });
  assert.match(thrown, /^RangeError: .*64 MiB/);
  // A page that goes round the library is told by the extension.
  await page.evaluate(() => window.postMessage({ channel: 'vantrel-page', type: 'post',
    conn: window.probe.control._conn, text: window.bigText }, location.origin));
  const refused = await awaitMessage(page, (m) => m.name === 'message_refused');
  assert.match(refused.reason, /64 MiB/);
  // The connection still works.
  await post(page, { name: 'init', config: { ThreadCount: 1 } });
  await awaitMessage(page, (m) => m.name === 'load_complete');
  await page.close();
});

test('a site the user did not allow is refused with a reason', async () => {
  const page = await browser.context.newPage();
  await page.goto(`${refusedOrigin}/demo/index.html`);
  await page.waitForFunction(() => document.getElementById('status').classList.contains('error'));
  assert.match(await page.textContent('#status'), /refused\.test.* is not allowed/);
  // Once refused, the next attempt is refused without asking again.
  const again = await page.evaluate(() => Vantrel.connect().then(() => 'connected', (error) => error.message));
  assert.match(again, /is not allowed/);
  await page.close();
});

test('one question at a time: other unknown sites are refused while the user is asked', async () => {
  const held = testOrigin('held');
  const others = ['many-1', 'many-2', 'many-3'].map(testOrigin);
  browser.answers.set(held, 'hold');
  browser.answers.set(others[0], true);
  const connectFrom = async (origin) => {
    const page = await barePage(browser.context, origin);
    return { page, outcome: page.evaluate(() => Vantrel.connect().then(() => 'connected', (error) => error.message)) };
  };
  const first = await connectFrom(held);
  await until(() => browser.prompts.some((p) => p.origin === held), 'the question for the first site');
  const rest = await Promise.all(others.map(connectFrom));
  for (const { outcome } of rest) {
    assert.match(await outcome, /another site/);
  }
  assert.deepEqual(browser.prompts.filter((p) => others.includes(p.origin)), [], 'no second window');
  // Closing the question refuses the first site this time; then the next site may be asked.
  await browser.prompts.find((p) => p.origin === held).page.close();
  assert.match(await first.outcome, /is not allowed/);
  const again = await connectFrom(others[0]);
  assert.equal(await again.outcome, 'connected');
  for (const { page } of [first, ...rest, again]) {
    await page.close();
  }
});

test('paths outside the allowed folders are refused and nothing is written there', async () => {
  const escape = join(downloads, 'escape');
  if (!existsSync(escape)) {
    symlinkSync(outside, escape);
  }
  const page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  const url = `${allowedOrigin}/files/part1.bin`;
  const cases = [
    { message: { name: 'init', config: { Folder: outside } }, key: 'Folder' },
    { message: { name: 'init', config: { Folder: `${downloads}/../outside` } }, key: 'Folder' },
    { message: { name: 'init', config: { Debug: true, LogFile: join(outside, 'log.txt') } }, key: 'LogFile' },
    { message: { name: 'add_file', id: 11, fileUrl: url, pathLoc: join(outside, 'a.bin') }, key: 'pathLoc' },
    { message: { name: 'add_file', id: 12, fileUrl: url, pathLoc: join(escape, 'b.bin') }, key: 'pathLoc' },
    { message: { name: 'add_folder', id: 13, lenLoc: 5, pathLoc: join(downloads, 'f'),
      files: [{ fileUrl: url, pathLoc: join(outside, 'c.bin') }] }, key: 'files[0].pathLoc' },
  ];
  for (const { message, key } of cases) {
    await post(page, message);
    const refused = await awaitMessage(page, `(m) => m.name === 'message_refused' && m.key === '${key}' && m.message === '${message.name}'`);
    assert.match(refused.reason, /outside|climbs/, JSON.stringify(refused));
  }
  await post(page, { name: 'start_queue' });
  await awaitMessage(page, (m) => m.name === 'queue_end');
  await page.close();
  assert.deepEqual(readdirSync(outside), []);
});

test("a page cannot write over the user's files inside the allowed folders", async () => {
  const mine = join(downloads, 'users-own.txt');
  const log = join(downloads, 'users-own.log');
  writeFileSync(mine, 'the user wrote this');
  writeFileSync(log, 'the user wrote this');
  const page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  const url = `${allowedOrigin}/files/part1.bin`;
  const cases = [
    { message: { name: 'add_file', id: 31, fileUrl: url, pathLoc: mine }, key: 'pathLoc' },
    { message: { name: 'add_file', id: 32, fileUrl: url, pathLoc: mine, lenLoc: 5 }, key: 'pathLoc' },
    { message: { name: 'add_folder', id: 33, lenLoc: 5, pathLoc: downloads,
      files: [{ fileUrl: url, pathLoc: mine }] }, key: 'files[0].pathLoc' },
    { message: { name: 'init', config: { Debug: true, LogFile: log } }, key: 'LogFile' },
  ];
  for (const { message, key } of cases) {
    await post(page, message);
    const refused = await awaitMessage(page, `(m) => m.name === 'message_refused' && m.key === '${key}' && m.id === ${message.id ?? 'undefined'}`);
    assert.match(refused.reason, /exists/, JSON.stringify(refused));
  }
  await post(page, { name: 'start_queue' });
  await awaitMessage(page, (m) => m.name === 'queue_end');
  await page.close();
  assert.equal(readFileSync(mine, 'utf8'), 'the user wrote this');
  assert.equal(readFileSync(log, 'utf8'), 'the user wrote this');
});

test('closing the page stops its downloads and leaves files that resume', async () => {
  const before = new Set(hostProcesses());
  let page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  const mine = hostProcesses().filter((pid) => !before.has(pid));
  assert.equal(mine.length, 1, 'one host process for the page');
  await post(page, { name: 'init', config: { ThreadCount: 1 } });
  await post(page, { name: 'add_file', id: 1, fileUrl: `${allowedOrigin}/slow/files/second.bin` });
  await post(page, { name: 'start_queue' });
  await awaitMessage(page, (m) => m.name === 'down_part');
  const figures = await page.evaluate(() => {
    const progress = window.probe.got.filter((m) => m.name === 'down_process');
    const named = window.probe.got.find((m) => m.name === 'down_recv_name');
    const sized = window.probe.got.find((m) => m.name === 'down_recv_size');
    return { lenLoc: progress[progress.length - 1].lenLoc, pathLoc: named.pathLoc, lenSvr: sized.len };
  });
  await page.close();
  await until(() => !hostProcesses().includes(mine[0]), 'the host to end');

  const full = statSync(join(site, 'files', 'second.bin')).size;
  const kept = statSync(figures.pathLoc).size;
  assert.ok(kept >= figures.lenLoc && kept < full, `kept ${kept} of ${full}, told ${figures.lenLoc}`);

  page = await barePage(browser.context, allowedOrigin);
  assert.equal(await connectProbe(page), 'connected');
  await post(page, { name: 'init', config: { ThreadCount: 1 } });
  await post(page, { name: 'add_file', id: 2, fileUrl: `${allowedOrigin}/files/second.bin`, ...figures });
  await post(page, { name: 'start_queue' });
  await awaitMessage(page, (m) => m.name === 'down_complete' && m.id === 2);
  await page.close();
  assert.equal(sha256(figures.pathLoc), sha256(join(site, 'files', 'second.bin')));
  assert.ok(accessLines('/files/second.bin').some((line) => line.includes(`"bytes=${figures.lenLoc}-"`)));
});
