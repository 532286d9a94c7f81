#!/usr/bin/env bash
# Builds the project and every test with a sanitizer in a folder of its own, runs the suite with
# CTest and then every GoogleTest program once whole in a shuffled order.
#   scripts/sanitize.sh address   AddressSanitizer with UndefinedBehaviorSanitizer
#   scripts/sanitize.sh thread    ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-}"
case "$kind" in
  address|thread) ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac
source scripts/lib/whole-runs.sh
source scripts/lib/build.sh
source scripts/lib/ramfs.sh
bash scripts/install-deps.sh
dir="build-$kind"
configure_and_build "$dir" -DVANTREL_SANITIZE="$kind" -DVANTREL_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ramfs_or_skip
# Both parts run even when the first fails: each tells its own failures.
status=0
# The browser test drives the host through Chromium, whose timing a sanitizer's slowdown would
# test more than the host; test_e2e runs vantrel-nm-host over its frames under the sanitizer.
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -E '^browser$' || status=1
whole_runs "$dir" || status=1
exit "$status"
