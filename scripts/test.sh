#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test; then
# builds and runs the whole suite again under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, each in its own build folder.
#   scripts/test.sh                  all three runs (what CI runs)
#   scripts/test.sh --no-sanitizers  the plain run only
set -euo pipefail
cd "$(dirname "$0")/.."
sanitizers=yes
case "${1:-}" in
  "") ;;
  --no-sanitizers) sanitizers=no ;;
  *) echo "usage: $0 [--no-sanitizers]" >&2; exit 2 ;;
esac
bash scripts/install-deps.sh
cmake -S . -B build -DVANTREL_WERROR=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
if [ "$sanitizers" = yes ]; then
  bash scripts/sanitize.sh thread
  bash scripts/sanitize.sh address
fi
