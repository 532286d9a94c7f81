#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the end-to-end runs need.
# Does nothing when every package is present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-system-dev
  libjsoncpp-dev liblog4cplus-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev googletest
  nginx-light openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
