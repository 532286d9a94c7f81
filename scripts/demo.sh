#!/usr/bin/env bash
# The main job, offline: builds vantrel-host, starts nginx on a loopback port over a generated
# sample folder (at a limited rate, so that progress can be watched), and runs through the host a
# download that is stopped after a few seconds, then the same command again, which resumes. Checks
# the files against the served ones and stops nginx.
#   scripts/demo.sh            (VANTREL_BUILD_DIR picks another build folder than build/)
#   scripts/demo.sh --serve    only serves the sample folder at http://127.0.0.1:8080 until
#                              Ctrl-C, for trying the host's messages by hand (README)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/nginx.sh
source scripts/lib/build.sh
serve_only=no
case "${1:-}" in
  "") ;;
  --serve) serve_only=yes ;;
  *) echo "usage: $0 [--serve]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
if [ "$serve_only" = yes ]; then
  work="$(mktemp -d)"
  trap 'nginx_stop; rm -rf "$work"' EXIT
  mkdir -p "$work/www"
  head -c 3000000 /dev/urandom >"$work/www/big.iso"
  NGINX_WANT_PORT=8080 nginx_start "$work/www" "$work/nginx" 1m
  echo "nginx serves big.iso (3000000 bytes) at http://127.0.0.1:8080/big.iso, and at 1 MB/s"
  echo "at http://127.0.0.1:8080/slow/big.iso; Ctrl-C stops it."
  wait "$NGINX_PID" || true
  exit 0
fi
build="${VANTREL_BUILD_DIR:-build}"
echo "Building vantrel-host in $build/ ..."
configure_and_build --quiet --target vantrel-host "$build" -DVANTREL_WERROR=ON
host="$PWD/$build/bin/vantrel-host"

work="$(mktemp -d)"
trap 'nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/downloads"
head -c 12582912 /dev/urandom >"$work/www/sample-disk.img"
head -c 6291456 /dev/urandom >"$work/www/dataset.tar"
nginx_start "$work/www" "$work/nginx" 1m
base="http://127.0.0.1:$NGINX_PORT/slow"
urls=("$base/sample-disk.img" "$base/dataset.tar")
echo "nginx serves $work/www at http://127.0.0.1:$NGINX_PORT (1 MB/s per connection at /slow/)"

echo
echo "\$ vantrel-host get ${urls[*]} --folder $work/downloads   # stopped with Ctrl-C after 3 s"
set +e
timeout --signal=INT --preserve-status 3s "$host" get "${urls[@]}" --folder "$work/downloads"
echo "(exit status $?)"
set -e
echo
echo "Resume figures kept in the download folder:"
cat "$work/downloads/.vantrel-state.json"

echo
echo "\$ vantrel-host get ${urls[*]} --folder $work/downloads   # the same command: resumes"
"$host" get "${urls[@]}" --folder "$work/downloads"

echo
echo "Checksums, served and downloaded:"
(cd "$work/www" && sha256sum ./*)
(cd "$work/downloads" && sha256sum ./*)
for file in "$work"/www/*; do
  cmp -s "$file" "$work/downloads/$(basename "$file")"
done
echo "The downloaded files are identical to the served ones."
