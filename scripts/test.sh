#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors into build/ and runs the
# suite with CTest, the end-to-end tests included; then runs every GoogleTest program once whole
# in a shuffled order, which catches a case that only passes in a process of its own.
#   scripts/test.sh        the plain suite and the whole runs (about 10 minutes on two cores)
#   scripts/test.sh --all  that, then the same under ThreadSanitizer and under AddressSanitizer
#                          with UndefinedBehaviorSanitizer (scripts/sanitize.sh; what CI runs)
# VANTREL_BUILD_DIR picks another build folder; VANTREL_TEST_SEED replays a shuffled order.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=no
case "${1:-}" in
  "") ;;
  --all) sanitizers=yes ;;
  *) echo "usage: $0 [--all]" >&2; exit 2 ;;
esac
source scripts/lib/whole-runs.sh
source scripts/lib/build.sh
source scripts/lib/ramfs.sh
bash scripts/install-deps.sh
dir="${VANTREL_BUILD_DIR:-build}"
configure_and_build "$dir" -DVANTREL_WERROR=ON
ramfs_or_skip
# Both parts run even when the first fails: each tells its own failures.
status=0
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" || status=1
whole_runs "$dir" || status=1
[ "$status" -eq 0 ] || exit 1
if [ "$sanitizers" = yes ]; then
  bash scripts/sanitize.sh thread
  bash scripts/sanitize.sh address
fi
