# Runs every GoogleTest program of a build folder once whole, in a shuffled order, as many at once
# as there are cores. CTest runs each case in a process of its own, which hides state that one case
# leaves behind for the next; this run does not. Source this file, then:
#   whole_runs BUILD_DIR [SEED]   SEED defaults to VANTREL_TEST_SEED, else a random one; it is
#                                 printed, so that a failing order can be replayed with
#                                 VANTREL_TEST_SEED=<seed> or by hand with
#                                 <program> --gtest_shuffle --gtest_random_seed=<seed>.
# A program gets 30 minutes. Each program's output goes to BUILD_DIR/whole-runs/<program>.log and
# is printed when it fails.
# Ends with one summary line and returns non-zero when any program failed.

whole_runs() {
  local dir="$1"
  local seed="${2:-${VANTREL_TEST_SEED:-$((RANDOM % 99999 + 1))}}"
  local logs="$dir/whole-runs"
  rm -rf "$logs"
  mkdir -p "$logs"
  local programs=()
  local program
  for program in "$dir"/bin/test_*; do
    [ -x "$program" ] && programs+=("$program")
  done
  if [ ${#programs[@]} -eq 0 ]; then
    echo "whole runs: no test programs in $dir/bin" >&2
    return 1
  fi
  echo "Whole shuffled runs of ${#programs[@]} programs, --gtest_shuffle --gtest_random_seed=$seed"
  printf '%s\n' "${programs[@]}" |
    xargs -P "$(nproc)" -I{} bash -c '
      program="$1"; seed="$2"; logs="$3"; name="$(basename "$program")"
      start=$SECONDS
      if timeout --kill-after=30 1800 "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$logs/$name.log" 2>&1; then
        echo "    Passed  $name  $((SECONDS - start)) s"
      else
        echo "***Failed  $name  $((SECONDS - start)) s" | tee "$logs/$name.failed"
      fi' _ {} "$seed" "$logs"
  local failed=()
  local mark
  for mark in "$logs"/*.failed; do
    [ -e "$mark" ] && failed+=("$(basename "$mark" .failed)")
  done
  for program in "${failed[@]}"; do
    echo "----- $program --gtest_shuffle --gtest_random_seed=$seed (failed cases and the end)"
    grep -E -A8 ': Failure$' "$logs/$program.log" | head -n 120
    tail -n 40 "$logs/$program.log"
  done
  local total=${#programs[@]}
  local passed=$((total - ${#failed[@]}))
  echo
  echo "$((passed * 100 / total))% programs passed whole and shuffled, ${#failed[@]} programs" \
       "failed out of $total (seed $seed)"
  [ ${#failed[@]} -eq 0 ]
}
