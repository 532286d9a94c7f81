#!/usr/bin/env bash
# Installs what the browser tests need: Debian's chromium, nodejs and npm when missing, then the
# pinned npm packages of web/ (playwright-core drives the installed chromium; no browser download).
# Exit 0 when all is there, 77 when chromium cannot be installed on this machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

packages=(chromium nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# A node and npm from elsewhere on the PATH will do as well.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs/}")
  missing=("${missing[@]/npm/}")
fi
read -r -a missing <<<"${missing[*]}"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || true
fi
[ -x /usr/bin/chromium ] || { echo "chromium could not be installed" >&2; exit 77; }
# Firefox runs one test more when it is there; its absence skips that test only.
if ! dpkg-query -W -f='${Status}' firefox-esr 2>/dev/null | grep -q 'install ok installed'; then
  $SUDO apt-get install -y -qq --no-install-recommends firefox-esr ||
    echo "firefox-esr could not be installed; its test is skipped" >&2
fi

cd "$here/../web"
if [ ! -d node_modules/playwright-core ] || ! npm ls --silent >/dev/null 2>&1; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
fi
