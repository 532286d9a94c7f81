#!/usr/bin/env bash
# Fails when the committed web/protocol.js differs from what protocol-js prints, showing how.
#   web/tools/check-protocol-js.sh path/to/protocol-js path/to/web/protocol.js
set -uo pipefail
generator="$1"
committed="$2"
printed="$(mktemp)"
trap 'rm -f "$printed"' EXIT
"$generator" >"$printed" || { echo "FAIL: $generator did not print the file"; exit 1; }
if ! diff -u "$committed" "$printed"; then
  echo "FAIL: $committed is not what protocol-js prints; regenerate it from the repository root:"
  echo "  cmake --build build --target protocol-js && build/bin/protocol-js >web/protocol.js"
  exit 1
fi
