#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the end-to-end runs need.
# Does nothing when every package is present already.
set -euo pipefail
# shellcheck source=lib/packages.sh
source "$(dirname "$0")/lib/packages.sh"

packages=(
  build-essential cmake pkg-config
  libboost-dev libboost-thread-dev libboost-date-time-dev libboost-system-dev
  libjsoncpp-dev liblog4cplus-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev googletest
  nginx-light openssl
)
need_packages "${packages[@]}"
