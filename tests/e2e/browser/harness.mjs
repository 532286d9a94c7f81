// What the browser tests share: the environment tests/e2e/browser-test.sh sets up, a Chromium with
// the extension and the host manifest in a fresh profile, and small helpers.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(new URL('../../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const need = (name) => {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run the tests through tests/e2e/browser-test.sh`);
  }
  return value;
};

export const host = need('VANTREL_NM_HOST');
export const work = need('VANTREL_WORK');
export const site = need('VANTREL_SITE');
export const out = need('VANTREL_OUT');
export const accessLog = need('VANTREL_ACCESS_LOG');
const port = need('VANTREL_PORT');
const extension = need('VANTREL_EXTENSION');

export const allowedOrigin = `http://127.0.0.1:${port}`;
// Another site on the same loopback server: the browser maps the name to 127.0.0.1.
export const refusedOrigin = `http://refused.test:${port}`;
// Any other name under .test reaches the same server, as a site of its own.
export const testOrigin = (name) => `http://${name}.test:${port}`;
export const downloads = join(work, 'downloads');
export const outside = join(work, 'outside');

// Flags that keep the browser off the network and quiet.
const quietFlags = [
  '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// The browser, with `answers` saying how the extension's question for each site is answered
// (true: Allow; 'hold': left open; anything else: Refuse); `prompts` lists the questions asked,
// each an origin and its window.
export async function launchBrowser() {
  const profile = mkdtempSync(join(work, 'profile-'));
  execFileSync(host, ['--install', 'chromium', '--user-data-dir', profile]);
  const config = join(work, 'config');
  mkdirSync(join(config, 'vantrel'), { recursive: true });
  mkdirSync(downloads, { recursive: true });
  mkdirSync(outside, { recursive: true });
  writeFileSync(join(config, 'vantrel', 'host.json'), JSON.stringify({ roots: [downloads] }));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: false,
    ignoreDefaultArgs: ['--disable-extensions', '--disable-component-extensions-with-background-pages'],
    args: [
      ...quietFlags,
      `--disable-extensions-except=${extension}`,
      `--load-extension=${extension}`,
      '--host-resolver-rules=MAP *.test 127.0.0.1',
    ],
    env: { ...process.env, XDG_CONFIG_HOME: config },
    viewport: { width: 1280, height: 640 },
  });
  // Generous waits: the machine may be busy building while the tests run.
  context.setDefaultTimeout(90000);
  const answers = new Map();
  const prompts = [];
  context.on('page', async (page) => {
    await page.waitForLoadState('domcontentloaded');
    if (!page.url().includes('/prompt.html')) {
      return;
    }
    const origin = new URL(page.url()).searchParams.get('origin');
    prompts.push({ origin, page });
    if (answers.get(origin) !== 'hold') {
      await page.click(answers.get(origin) === true ? '#allow' : '#refuse');
    }
  });
  return { context, answers, prompts };
}

// A page of `origin` holding the page library but no page code of its own.
export async function barePage(context, origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/demo/blank-${Date.now()}.html`);
  await page.addScriptTag({ url: '/vantrel.js' });
  return page;
}

// Connects in the page; what arrives is kept in window.probe.got, parsed.
export async function connectProbe(page) {
  return page.evaluate(async () => {
    try {
      const control = await Vantrel.connect();
      window.probe = { control, got: [], texts: [] };
      control.recvMessage = (text) => {
        window.probe.got.push(JSON.parse(text));
      };
      return 'connected';
    } catch (error) {
      return error.message;
    }
  });
}

export function post(page, message) {
  return page.evaluate((m) => window.probe.control.postMessage(JSON.stringify(m)), message);
}

// The first message received for which `match` (the text of a function of one message) holds.
export async function awaitMessage(page, match, timeout = 60000) {
  const handle = await page.waitForFunction(
    (source) => window.probe.got.find(new Function('m', `return (${source})(m);`)),
    match.toString(), { timeout, polling: 50 });
  return handle.jsonValue();
}

export function sha256(path) {
  return createHash('sha256').update(readFileSync(path)).digest('hex');
}

// The processes of vantrel-nm-host now running.
export function hostProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) {
      continue;
    }
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === host) {
        found.push(Number(pid));
      }
    } catch {
      // Gone meanwhile, or not ours to read.
    }
  }
  return found;
}

// Polls `check` until it holds; for states outside the browser, such as files and processes.
export async function until(check, what, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function accessLines(uri) {
  return readFileSync(accessLog, 'utf8').split('\n').filter((line) => line.startsWith(`${uri} `));
}
