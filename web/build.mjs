// Builds the extension's two packages from one set of sources:
//   dist/chromium/  Manifest V3 with a service worker, loaded unpacked or packed by Chromium
//   dist/firefox/   Manifest V2 with a background page and a fixed add-on id
//   node build.mjs [outDir] [version]
// Both manifests carry the project's version: the one given (the build passes its own), else the
// one the top CMakeLists.txt declares.
import { cpSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, 'extension');
const out = process.argv[2] ?? join(here, 'dist');
const version = process.argv[3] ?? projectVersion();

function projectVersion() {
  const cmake = readFileSync(join(here, '..', 'CMakeLists.txt'), 'utf8');
  const found = /project\(\s*\w+\s+VERSION\s+([0-9.]+)/.exec(cmake);
  if (!found) {
    throw new Error('no project(... VERSION ...) in CMakeLists.txt');
  }
  return found[1];
}

// Browsers take one to four dot-separated numbers, each without a leading zero.
if (!/^(0|[1-9]\d{0,8})(\.(0|[1-9]\d{0,8})){0,3}$/.test(version)) {
  throw new Error(`not an extension version: ${version}`);
}

for (const browser of ['chromium', 'firefox']) {
  const target = join(out, browser);
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  for (const name of readdirSync(source)) {
    if (!name.startsWith('manifest.')) {
      cpSync(join(source, name), join(target, name));
    }
  }
  const manifest = JSON.parse(readFileSync(join(source, `manifest.${browser}.json`), 'utf8'));
  manifest.version = version;
  writeFileSync(join(target, 'manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  console.log(`built ${target}`);
}
