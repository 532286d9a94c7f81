// One run of the demo page through the Firefox package: Firefox ESR headless, driven over its own
// Marionette protocol (Debian has no geckodriver), the host manifest in a home of its own.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, openSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import { allowedOrigin, host, sha256, site, work } from './harness.mjs';

// Polls an asynchronous check.
async function until(check, what, timeout = 30000) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
import { Marionette } from './marionette.mjs';

const firefox = '/usr/bin/firefox-esr';

async function freePort() {
  const server = net.createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  return port;
}

// Prefs that keep Firefox off the network and let a test drive it.
function userJs(port) {
  const prefs = {
    'marionette.port': port,
    'browser.shell.checkDefaultBrowser': false,
    'browser.startup.page': 0,
    'app.update.disabledForTesting': true,
    'datareporting.policy.dataSubmissionEnabled': false,
    'toolkit.telemetry.reportingpolicy.firstRun': false,
    'network.captive-portal-service.enabled': false,
    'network.connectivity-service.enabled': false,
    'browser.safebrowsing.update.enabled': false,
    'extensions.update.enabled': false,
    'extensions.getAddons.cache.enabled': false,
    'services.settings.server': 'http://127.0.0.1:1/',
    'network.dns.disablePrefetch': true,
    'devtools.console.stdout.chrome': true,
    'devtools.console.stdout.content': true,
  };
  return Object.entries(prefs).map(([key, value]) => `user_pref(${JSON.stringify(key)}, ${JSON.stringify(value)});\n`).join('');
}

test('the demo page downloads through the Firefox package', { skip: !existsSync(firefox) && 'firefox-esr is not installed' }, async () => {
  const home = join(work, 'firefox-home');
  const config = join(home, '.config');
  const downloads = join(work, 'firefox-downloads');
  const profile = join(work, 'firefox-profile');
  for (const folder of [join(config, 'vantrel'), downloads, profile]) {
    mkdirSync(folder, { recursive: true });
  }
  writeFileSync(join(config, 'vantrel', 'host.json'), JSON.stringify({ roots: [downloads] }));
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: config, MOZ_HEADLESS: '1' };
  execFileSync(host, ['--install', 'firefox'], { env });
  const port = await freePort();
  writeFileSync(join(profile, 'user.js'), userJs(port));

  // VANTREL_FIREFOX_LOG=FILE keeps what Firefox prints (the extension's console too) for a look.
  const log = process.env.VANTREL_FIREFOX_LOG;
  const stdio = log ? ['ignore', openSync(log, 'w'), openSync(`${log}.err`, 'w')] : 'ignore';
  const browser = spawn(firefox, ['--headless', '--marionette', '--no-remote', '--profile', profile], { env, stdio });
  let client;
  try {
    client = await Marionette.connect(port);
    await client.command('WebDriver:NewSession', { capabilities: {} });
    await client.command('WebDriver:SetTimeouts', { script: 60000 });
    // Without the extension the page is told so.
    await client.command('WebDriver:Navigate', { url: `${allowedOrigin}/demo/index.html` });
    const missing = await client.executeAsync(`
      const done = arguments[arguments.length - 1];
      const status = document.getElementById('status');
      const check = () => status.classList.contains('error') ? done(status.textContent) : setTimeout(check, 50);
      check();`);
    assert.match(missing, /extension is not installed/);

    await client.command('Addon:Install', { path: join(process.env.VANTREL_EXTENSION, '..', 'firefox'), temporary: true });

    // The page connects; the extension asks in a window of its own, where the user allows the site.
    const pageWindow = await client.command('WebDriver:GetWindowHandle');
    await client.command('WebDriver:Navigate', { url: `${allowedOrigin}/demo/index.html` });
    let prompt;
    await until(async () => {
      const handles = await client.command('WebDriver:GetWindowHandles');
      prompt = handles.find((handle) => handle !== pageWindow);
      return prompt !== undefined;
    }, 'the question for the site');
    await client.command('WebDriver:SwitchToWindow', { handle: prompt });
    // The answer closes the window only once it is kept, after the script has returned.
    await until(() => client.command('WebDriver:ExecuteScript', {
      script: `if (document.readyState !== 'complete') { return false; }
        document.getElementById('allow').click();
        return true;`,
    }).catch(() => false), 'the question to load');
    await client.command('WebDriver:SwitchToWindow', { handle: pageWindow });
    const outcome = await client.executeAsync(`
      const [url, done] = arguments;
      const status = () => document.getElementById('status').textContent;
      const waitFor = (check, then) => check() ? then() : setTimeout(() => waitFor(check, then), 50);
      waitFor(() => status() !== 'Connecting to the download control…', () => {
        if (!status().startsWith('Connected')) {
          done({ status: status() });
          return;
        }
        document.getElementById('file-url').value = url;
        document.querySelector('#add-file button').click();
        document.getElementById('start-queue').click();
        const rows = () => [...document.querySelectorAll('#queue tbody tr')];
        const state = (row) => row.querySelector('td.state').textContent;
        waitFor(() => rows().length > 0 && rows().every((row) => ['done', 'error'].includes(state(row))),
          () => done({ status: status(), states: rows().map(state), pathLoc: rows()[0].querySelector('td.name').title }));
      });`, [`${allowedOrigin}/slow/files/part2.bin`]).catch(async (error) => {
      const shown = await client.command('WebDriver:ExecuteScript', {
        script: `return document.getElementById('status').textContent + ' | ' + document.getElementById('queue').textContent + ' | ' + document.getElementById('notices').textContent;`,
      });
      throw new Error(`${error.message}; the page shows: ${shown}`);
    });
    assert.deepEqual(outcome.states, ['done'], JSON.stringify(outcome));
    assert.equal(outcome.pathLoc, join(downloads, 'part2.bin'));
    assert.equal(sha256(outcome.pathLoc), sha256(join(site, 'files', 'part2.bin')));
  } finally {
    await client?.command('WebDriver:DeleteSession').catch(() => {});
    client?.close();
    browser.kill('SIGTERM');
    await once(browser, 'exit');
  }
});
