#!/usr/bin/env bash
# The Debian package as a user gets it. Builds it from a build folder with scripts/package.sh,
# checks it with lintian and by its list of files, unpacks it with dpkg -x into a scratch root and
# from there: the programs' --version, the module registered and used, a get from nginx on a
# loopback port, and the browser tests' demo page runs in Chromium and Firefox with the packed
# extension, page library and demo page.
#   tests/e2e/package/package-test.sh BUILD_DIR
# The browsers find the scratch root's host through the manifest the host writes into the test's
# own profile (tests/e2e/browser/harness.mjs); this test first checks that that manifest is the
# packed one but for the host's path.
# Exit 0 when all holds, 1 when something fails, 77 when all but the browser part held and
# chromium cannot be had.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
# shellcheck source=../../../scripts/lib/nginx.sh
source "$repo/scripts/lib/nginx.sh"
# shellcheck source=../../../scripts/lib/packages.sh
source "$repo/scripts/lib/packages.sh"

work="$(mktemp -d)"
work="$(cd "$work" && pwd -P)"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# The value of a key of a JSON file.
json() {
  node -e 'const v = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    process.stdout.write(String(v[process.argv[2]]));' "$1" "$2"
}

# True when the manifest PACKED, its "path" set to HOST, holds the same as WRITTEN.
same_manifest() {
  node -e 'const fs = require("fs"); const read = (f) => JSON.parse(fs.readFileSync(f, "utf8"));
    const [packed, host, written] = process.argv.slice(1);
    process.exit(require("util").isDeepStrictEqual({ ...read(packed), path: host }, read(written)) ? 0 : 1);' \
    "$1" "$2" "$3"
}

echo "== building the package"
deb="$(VANTREL_BUILD_DIR="$build" bash "$repo/scripts/package.sh" "$work" | tail -n 1)"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }
version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "vantrel_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package is named $(basename "$deb")"
grep -qE "project\(Vantrel VERSION ${version//./\\.}[ )]" "$repo/CMakeLists.txt" ||
  fail "the package's version $version is not the project's"
dpkg-deb -f "$deb" Depends | grep -q 'libcurl' || fail "the dependencies lack libcurl: shlibdeps did not run"

echo "== lintian"
need_packages lintian || { echo "FAIL: lintian cannot be installed"; exit 1; }
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

echo "== the package's files"
listed="$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
expected=(
  /usr/bin/vantrel-host /usr/bin/vantrel-nm-host /usr/bin/vantrel-regsvr
  /usr/lib/vantrel/module/Vantrel2x64.so
  /usr/share/vantrel/vantrel.js
  /etc/chromium/native-messaging-hosts/org.vantrel.host.json
  /usr/lib/mozilla/native-messaging-hosts/org.vantrel.host.json
  /usr/share/doc/vantrel/README.md /usr/share/doc/vantrel/copyright
  /usr/share/doc/vantrel/changelog.gz
)
for program in vantrel-host vantrel-nm-host vantrel-regsvr; do
  expected+=("/usr/share/man/man1/$program.1.gz")
done
for file in "$repo"/web/demo/*; do
  expected+=("/usr/share/vantrel/demo/$(basename "$file")")
done
for browser in chromium firefox; do
  expected+=("/usr/share/vantrel/extension/$browser/manifest.json")
  for file in "$repo"/web/extension/*; do
    name="$(basename "$file")"
    [[ "$name" == manifest.* ]] || expected+=("/usr/share/vantrel/extension/$browser/$name")
  done
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$listed" || fail "the package lacks $path"
done

echo "== unpacked into a scratch root"
root="$work/root"
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
link="$(readlink "$root/etc/chromium/native-messaging-hosts/org.vantrel.host.json")"
[[ "$link" == /usr/share/vantrel/* ]] || fail "the Chromium manifest links to $link"
declare -A manifests=(
  [chromium]="$root$link"
  [firefox]="$root/usr/lib/mozilla/native-messaging-hosts/org.vantrel.host.json"
)
host="$root/usr/bin/vantrel-nm-host"
# What the scratch root's host writes for itself, as the browser tests have it write.
"$host" --install chromium --user-data-dir "$work/written" >/dev/null
HOME="$work/written" "$host" --install firefox >/dev/null
declare -A written=(
  [chromium]="$work/written/NativeMessagingHosts/org.vantrel.host.json"
  [firefox]="$work/written/.mozilla/native-messaging-hosts/org.vantrel.host.json"
)
for browser in chromium firefox; do
  packed="${manifests[$browser]}"
  [ -f "$packed" ] || { fail "no $browser manifest"; continue; }
  [ "$(json "$packed" path)" = /usr/bin/vantrel-nm-host ] ||
    fail "the $browser manifest names $(json "$packed" path), not /usr/bin/vantrel-nm-host"
  same_manifest "$packed" "$host" "${written[$browser]}" ||
    fail "the packed $browser manifest differs from the one the host writes: $(cat "$packed")"
  shown="$(json "$root/usr/share/vantrel/extension/$browser/manifest.json" version)"
  [ "$shown" = "$version" ] || fail "the $browser extension is version $shown"
done

for program in vantrel-host vantrel-nm-host vantrel-regsvr; do
  shown="$("$root/usr/bin/$program" --version)"
  echo "$shown"
  [[ "$shown" == "$program $version"* ]] || fail "$program --version says \"$shown\""
done

# The stripped module still registers, and the host creates the control from the registry.
export VANTREL_MACHINE_REGISTRY="$work/registry/machine" VANTREL_USER_REGISTRY="$work/registry/user"
"$root/usr/bin/vantrel-regsvr" "$root/usr/lib/vantrel/module/Vantrel2x64.so" ||
  fail "vantrel-regsvr cannot register the packed module"
answer="$(echo '{"name":"init","config":{"Folder":"'"$work"'/registered"}}' |
  timeout 60 "$root/usr/bin/vantrel-host" --progid Korbex.DownloaderPartition64)"
grep -q '"name":"load_complete"' <<<"$answer" || fail "the registered module did not load: $answer"

echo "== get from nginx"
site="$work/site"
mkdir -p "$site/files"
cp -r "$root/usr/share/vantrel/vantrel.js" "$root/usr/share/vantrel/demo" "$site/"
head -c $((12 * 1024 * 1024)) /dev/urandom >"$site/files/big.bin"
for n in 1 2 3; do
  head -c $((2 * 1024 * 1024 + n * 4099)) /dev/urandom >"$site/files/part$n.bin"
done
nginx_start "$site" "$work/nginx" 2m || { echo "FAIL: nginx did not start"; exit 1; }
base="http://127.0.0.1:$NGINX_PORT"
timeout 120 "$root/usr/bin/vantrel-host" get -q --folder "$work/got" "$base/files/part1.bin" ||
  fail "vantrel-host get exited with $?"
cmp -s "$work/got/part1.bin" "$site/files/part1.bin" || fail "the file got differs from its source"

if [ "$status" -ne 0 ]; then
  exit "$status"
fi

echo "== the demo page in the browsers"
bash "$repo/scripts/install-browser-deps.sh"
deps=$?
if [ "$deps" -eq 77 ]; then
  echo "chromium cannot be had: the browser part is skipped"
  exit 77
fi
[ "$deps" -eq 0 ] || { echo "FAIL: the browser tests' packages cannot be installed"; exit 1; }
export VANTREL_NM_HOST="$host" VANTREL_WORK="$work/browser" VANTREL_SITE="$site"
export VANTREL_OUT="$build/test-output/package" VANTREL_PORT="$NGINX_PORT"
export VANTREL_EXTENSION="$root/usr/share/vantrel/extension/chromium"
export VANTREL_ACCESS_LOG="$work/nginx/logs/access.log"
mkdir -p "$VANTREL_WORK" "$VANTREL_OUT"
node --test --test-concurrency=1 --test-name-pattern='^the demo page downloads' \
  "$here/../browser/demo.test.mjs" "$here/../browser/firefox.test.mjs" ||
  fail "the demo page did not download through the packed extension and host"
exit "$status"
