#!/usr/bin/env bash
# Installs what the browser tests need: Debian's chromium, nodejs and npm when missing, then the
# pinned npm packages of web/ (playwright-core drives the installed chromium; no browser download).
# Exit 0 when all is there, 77 when chromium cannot be installed on this machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=lib/packages.sh
source "$here/lib/packages.sh"

packages=(chromium)
# A node and npm from elsewhere on the PATH will do as well.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
need_packages "${packages[@]}" || true
[ -x /usr/bin/chromium ] || { echo "chromium could not be installed" >&2; exit 77; }
# Firefox runs one test more when it is there; its absence skips that test only.
need_packages firefox-esr || echo "firefox-esr could not be installed; its test is skipped" >&2

cd "$here/../web"
if [ ! -d node_modules/playwright-core ] || ! npm ls --silent >/dev/null 2>&1; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
