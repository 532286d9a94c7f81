#!/usr/bin/env bash
# Checks that `vantrel-host get --limit-rate` holds its pace: a file served by a loopback nginx
# without a limit of its own is fetched at RATE, its size on disk is sampled four times a second,
# and the bytes that arrive during ten seconds (after the first second, which the start-up
# takes) must be within 10 % of ten times the rate. Run by hand, never by CI:
#   bench/rate-limit.sh [--host PATH] [--rate 2M]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
# shellcheck source=../scripts/lib/nginx.sh
source "$root/scripts/lib/nginx.sh"

host="$root/build/bin/vantrel-host"
rate=2M
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host="$2"; shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
case "$rate" in
  *k) limit=$(( ${rate%k} * 1024 )) ;;
  *M) limit=$(( ${rate%M} * 1024 * 1024 )) ;;
  *) limit=$rate ;;
esac

work="$(mktemp -d /dev/shm/vantrel-rate.XXXXXX)"
trap 'kill "${get_pid:-0}" 2>/dev/null || true; nginx_stop; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/dl"
# Enough for the window and more: the run is stopped once the window is measured.
head -c $(( limit * 14 )) /dev/urandom >"$work/www/paced.bin"
nginx_start "$work/www" "$work/nginx" 1m

"$host" get "http://127.0.0.1:$NGINX_PORT/paced.bin" --folder "$work/dl" --limit-rate "$rate" -q \
  2>"$work/get.err" &
get_pid=$!
target="$work/dl/paced.bin"
now() { date +%s.%N; }
size() { stat -c %s "$target" 2>/dev/null || echo 0; }

while [ "$(size)" -eq 0 ]; do sleep 0.05; done
first="$(now)"
# The window: from one second after the first byte to eleven seconds after it.
while awk -v t="$(now)" -v f="$first" 'BEGIN { exit !(t - f < 1) }'; do sleep 0.05; done
start_time="$(now)"; start_size="$(size)"
samples=()
while awk -v t="$(now)" -v s="$start_time" 'BEGIN { exit !(t - s < 10) }'; do
  sleep 0.25
  samples+=("$(now) $(size)")
done
end_time="$(now)"; end_size="$(size)"
kill -INT "$get_pid" 2>/dev/null || true
wait "$get_pid" 2>/dev/null || true

printf '%s\n' "${samples[@]}" | awk -v t0="$start_time" -v s0="$start_size" \
  '{ printf "  %5.2f s  %10d bytes\n", $1 - t0, $2 - s0 }' | awk 'NR % 4 == 0'
awk -v s0="$start_size" -v s1="$end_size" -v t0="$start_time" -v t1="$end_time" -v limit="$limit" '
  BEGIN {
    measured = (s1 - s0) / (t1 - t0)
    off = (measured - limit) / limit * 100
    printf "limit %d bytes/s, measured %.0f bytes/s over %.2f s: %+.1f %%\n", limit, measured, t1 - t0, off
    if (off < -10 || off > 10) { print "FAIL: more than 10 % off the limit"; exit 1 }
    print "PASS: within 10 % of the limit"
  }'
