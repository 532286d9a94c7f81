#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang into build-fuzz/ and runs each for a bounded
# time from its seeds in fuzz/corpus/<target>/, as many at once as there are cores.
#   scripts/fuzz.sh [seconds] [target...]    (default: 60 seconds each, every target)
# Each run works in a scratch folder of its own, as the user nobody when started as root, since a
# page's messages may name any folder. New inputs stay in the scratch folder; a crashing input is
# copied to build-fuzz/findings/ and the script ends with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(text header_values http_response folder_placement post_message)

source scripts/lib/packages.sh
source scripts/lib/build.sh

bash scripts/install-deps.sh
need_packages clang-14 libclang-rt-14-dev

dir=build-fuzz
wanted=()
for target in "${targets[@]}"; do wanted+=(--target "fuzz_$target"); done
configure_and_build "${wanted[@]}" "$dir" -DCMAKE_CXX_COMPILER=clang++-14 -DVANTREL_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo

bin="$PWD/$dir/bin"
seeds="$PWD/fuzz/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  chmod 755 "$work"
fi
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# fuzz_one TARGET: the run's log goes to $work/TARGET.log.
fuzz_one() {
  local target="$1" scratch="$work/$1"
  mkdir -p "$scratch/corpus" "$scratch/files"
  [ -z "${run_as[*]}" ] || chown -R nobody:nogroup "$scratch"
  (cd "$scratch/files" && "${run_as[@]}" "$bin/fuzz_$target" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "$scratch/corpus" "$seeds/$target") \
    >"$work/$target.log" 2>&1
}

failed=0
report() {
  local target="$1" status="$2"
  local stats
  stats=$(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/$target.log" | tr '\n' ' ')
  if [ "$status" -eq 0 ]; then
    echo "ok - $target: ${seconds}s, $stats"
    return
  fi
  failed=1
  mkdir -p "$dir/findings"
  cp "$work/$target"/crash-* "$work/$target"/leak-* "$work/$target"/timeout-* \
    "$work/$target"/oom-* "$dir/findings/" 2>/dev/null || true
  echo "FAIL - $target (exit $status); inputs in $dir/findings/" >&2
  grep -E -A30 'ERROR|SUMMARY|runtime error' "$work/$target.log" | head -60 >&2
}

# As many runs at once as there are cores.
declare -A pids=()
for target in "${targets[@]}"; do
  while [ ${#pids[@]} -ge "$(nproc)" ]; do
    for t in "${!pids[@]}"; do
      if ! kill -0 "${pids[$t]}" 2>/dev/null; then
        status=0
        wait "${pids[$t]}" || status=$?
        report "$t" "$status"
        unset "pids[$t]"
      fi
    done
    sleep 1
  done
  fuzz_one "$target" &
  pids[$target]=$!
done
for t in "${!pids[@]}"; do
  status=0
  wait "${pids[$t]}" || status=$?
  report "$t" "$status"
done
exit "$failed"
