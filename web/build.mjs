// Builds what a browser loads from one set of sources, each with the shared names of protocol.js:
//   dist/chromium/  the extension: Manifest V3 with a service worker, for Chromium
//   dist/firefox/   the extension: Manifest V2 with a background page and a fixed add-on id
//   dist/page/      the page library vantrel.js, one script, and the demo page beside it
//   node build.mjs [outDir] [version]
// Both manifests and the page library carry the project's version: the one given (the build
// passes its own), else the one the top CMakeLists.txt declares.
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

function emptyFolder(name) {
  const target = join(out, name);
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  return target;
}

for (const browser of ['chromium', 'firefox']) {
  const target = emptyFolder(browser);
  cpSync(join(here, 'protocol.js'), join(target, 'protocol.js'));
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

// protocol.js and the library in one function: a page includes one script and finds nothing of it
// in its scope but Vantrel.
const page = emptyFolder('page');
const library = ['protocol.js', 'vantrel.js'].map((name) => readFileSync(join(here, name), 'utf8'));
writeFileSync(join(page, 'vantrel.js'),
  `// Vantrel page library ${version}, built by web/build.mjs.\n(() => {\n${library.join('\n')}})();\n`);
cpSync(join(here, 'demo'), join(page, 'demo'), { recursive: true });
console.log(`built ${page}`);
