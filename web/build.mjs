// Builds the extension's two packages from one set of sources:
//   dist/chromium/  Manifest V3 with a service worker, loaded unpacked or packed by Chromium
//   dist/firefox/   Manifest V2 with a background page and a fixed add-on id
//   node build.mjs [outDir]
import { cpSync, mkdirSync, readdirSync, rmSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, 'extension');
const out = process.argv[2] ?? join(here, 'dist');

for (const browser of ['chromium', 'firefox']) {
  const target = join(out, browser);
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  for (const name of readdirSync(source)) {
    if (!name.startsWith('manifest.')) {
      cpSync(join(source, name), join(target, name));
    }
  }
  copyFileSync(join(source, `manifest.${browser}.json`), join(target, 'manifest.json'));
  console.log(`built ${target}`);
}
