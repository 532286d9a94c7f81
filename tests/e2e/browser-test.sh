#!/usr/bin/env bash
# Browser tests: Debian's chromium, driven by playwright-core, loads the extension and the demo
# page from nginx on a loopback port; the page drives vantrel-nm-host through native messaging.
#   tests/e2e/browser-test.sh [path/to/vantrel-nm-host] [output folder] [test file...]
# The output folder (default: <build>/test-output/browser) receives the screenshots; without test
# files every test of tests/e2e/browser/ runs.
# Exit 0 when every test passes, 1 when one fails, 77 when chromium or nginx cannot be had.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
host="${1:-$repo/build/bin/vantrel-nm-host}"
[ -x "$host" ] || { echo "no host at $host" >&2; exit 1; }
host="$(cd "$(dirname "$host")" && pwd)/$(basename "$host")"
out="${2:-$(dirname "$(dirname "$host")")/test-output/browser}"
# shellcheck source=../../scripts/lib/nginx.sh
source "$repo/scripts/lib/nginx.sh"

"$repo/scripts/install-browser-deps.sh"
status=$?
[ $status -eq 0 ] || exit $status
nginx_binary >/dev/null || { echo "nginx is not installed; skipping"; exit 77; }

work="$(mktemp -d)"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

# The served site: the page library and the demo page as web/build.mjs builds them, and files to
# download.
node "$repo/web/build.mjs" "$work/web" >/dev/null || exit 1
site="$work/site"
mkdir -p "$site/files" "$out"
cp -r "$work/web/page/." "$site/"
head -c $((12 * 1024 * 1024)) /dev/urandom >"$site/files/big.bin"
head -c $((10 * 1024 * 1024)) /dev/urandom >"$site/files/second.bin"
for n in 1 2 3; do
  head -c $((2 * 1024 * 1024 + n * 4099)) /dev/urandom >"$site/files/part$n.bin"
done

nginx_start "$site" "$work/nginx" 2m || exit 1
export VANTREL_NM_HOST="$host" VANTREL_WORK="$work" VANTREL_SITE="$site" VANTREL_OUT="$out"
export VANTREL_PORT="$NGINX_PORT" VANTREL_EXTENSION="$work/web/chromium"
export VANTREL_ACCESS_LOG="$work/nginx/logs/access.log"
shift 2 2>/dev/null || shift $#
if [ $# -gt 0 ]; then
  node --test --test-concurrency=1 "$@"
else
  node --test --test-concurrency=1 "$here/browser/"
fi
