#!/usr/bin/env bash
# Builds the Debian package vantrel_<version>_<arch>.deb: installs the Debian packages the build
# and the packing need when missing, builds what `cmake --install` installs (target vantrel_dist:
# the programs, the module, the extension, the manual pages, the host manifests) and packs it with
# CPack's DEB generator, the dependencies computed from the binaries by dpkg-shlibdeps.
#   scripts/package.sh [output folder]     (default: the current folder)
# VANTREL_BUILD_DIR picks the build folder: default build-package/, configured with the project's
# default build type (optimised, with debug information, which the packing strips) and without
# the tests; a folder that is configured already is used with its own settings.
# The last line printed is the package's path.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-.}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
dir="${VANTREL_BUILD_DIR:-$repo/build-package}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

# shellcheck source=lib/packages.sh
source "$repo/scripts/lib/packages.sh"
# shellcheck source=lib/build.sh
source "$repo/scripts/lib/build.sh"

bash "$repo/scripts/install-deps.sh"
# dpkg-shlibdeps (dpkg-dev) and file find the dependencies; node builds the extension.
packages=(dpkg-dev file gzip)
command -v node >/dev/null || packages+=(nodejs)
need_packages "${packages[@]}"

# Configured again even when it was: node may have come just now.
configure_and_build --keep-settings --target vantrel_dist "$dir" -DBUILD_TESTING=OFF -DVANTREL_WERROR=ON

staging="$dir/package"
rm -rf "$staging"
(cd "$dir" && cpack -G DEB -B "$staging")
debs=("$staging"/vantrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "cpack made no single package" >&2
  exit 1
fi
mv -f "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
