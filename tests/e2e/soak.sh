#!/usr/bin/env bash
# Soak run: vantrel-host downloads many files from nginx through its queue, five at a time, while
# random "stop_file" and "stop_queue" messages cut runs short; every stopped entry is added again
# with the figures the host reported, and the queue started again, until every file is complete or
# the time is up. Checks that every entry a run started ends exactly once in that run, that the
# bytes on disk are never fewer than the reported "lenLoc", that every completed file equals its
# source, and that the host's resident memory stays flat (sampled five times a second; the last
# third of the samples against the first third, after a warm-up).
#   tests/e2e/soak.sh [files] [seconds] [path/to/vantrel-host]
# Defaults: 3000 files, 600 seconds. Exit 0 when every check passes, 1 when one fails, 77 when
# nginx is not installed.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
count="${1:-3000}"
limit="${2:-600}"
host="${3:-$here/../../build/bin/vantrel-host}"
# shellcheck source=../../scripts/lib/nginx.sh
source "$here/../../scripts/lib/nginx.sh"

nginx_binary >/dev/null || { echo "nginx is not installed; skipping"; exit 77; }
[ -x "$host" ] || { echo "no host at $host" >&2; exit 1; }

work="$(mktemp -d)"
sampler=
cleanup() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null
  [ -n "${host_pid:-}" ] && kill "$host_pid" 2>/dev/null
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

www="$work/www"
downloads="$work/downloads"
mkdir -p "$www" "$downloads"
# Sizes from 1 KiB to 129 KiB, so that some files end within one read and others are cut short.
for ((i = 1; i <= count; i++)); do
  head -c $((1024 + RANDOM * 4)) /dev/urandom >"$www/f$i.bin"
done
# Slow enough per connection that stops land in the middle of transfers.
nginx_start "$www" "$work/nginx" 1m || fail "nginx did not start"
base="http://127.0.0.1:$NGINX_PORT/slow"

declare -A state pathLoc lenLoc lenSvr endsInRun
for ((i = 1; i <= count; i++)); do state[$i]=new; done

coproc HOST { exec "$host" 2>"$work/host.err"; }
HOST_IN=${HOST[1]}
HOST_OUT=${HOST[0]}
# Kept: bash forgets the coprocess's id once it has ended.
host_pid=$HOST_PID
send() { printf '%s\n' "$1" >&"$HOST_IN"; }

: >"$work/rss"
(while [ -r "/proc/$host_pid/status" ]; do
  sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$host_pid/status" >>"$work/rss"
  sleep 0.2
done) &
sampler=$!

send "{\"name\":\"init\",\"config\":{\"Folder\":\"$downloads\",\"ThreadCount\":5,\"FilePart\":65536}}"

# An entry whose file has a path is added again with it, so that it goes on in its own file: the
# control never writes a name it chooses over a file that is there, its own partial one included.
add_entry() {
  local id=$1 resume=""
  if [ -n "${pathLoc[$id]:-}" ]; then
    local have
    have=$(stat -c %s "${pathLoc[$id]}" 2>/dev/null || echo 0)
    [ "$have" -ge "${lenLoc[$id]:-0}" ] ||
      fail "entry $id: ${lenLoc[$id]} bytes reported, $have on disk"
    resume=",\"pathLoc\":\"${pathLoc[$id]}\",\"lenLoc\":${lenLoc[$id]:-0},\"lenSvr\":${lenSvr[$id]:-0}"
  fi
  send "{\"name\":\"add_file\",\"id\":$id,\"fileUrl\":\"$base/f$id.bin\"$resume}"
  state[$id]=waiting
}

# One line of the host's output during a run.
on_line() {
  local line=$1 name id
  [[ $line =~ \"name\":\"([a-z_]+)\" ]] || return 0
  name=${BASH_REMATCH[1]}
  [[ $line =~ \"id\":([0-9]+) ]] || { [ "$name" = queue_end ] && RUN_OVER=1; return 0; }
  id=${BASH_REMATCH[1]}
  case $name in
    down_process)
      state[$id]=running
      [[ $line =~ \"lenLoc\":([0-9]+) ]] && lenLoc[$id]=${BASH_REMATCH[1]}
      if ((RANDOM % 40 == 0)); then
        send "{\"name\":\"stop_file\",\"id\":$id}"
        ((stops++))
      elif ((RANDOM % 3000 == 0)); then
        send '{"name":"stop_queue"}'
        ((queueStops++))
      fi
      ;;
    down_recv_size)
      [[ $line =~ \"len\":([0-9]+) ]] && lenSvr[$id]=${BASH_REMATCH[1]}
      ;;
    down_recv_name)
      [[ $line =~ \"pathLoc\":\"([^\"]*)\" ]] && pathLoc[$id]=${BASH_REMATCH[1]}
      ;;
    down_complete | down_error | down_stoped)
      endsInRun[$id]=$((${endsInRun[$id]:-0} + 1))
      case $name in
        down_complete) state[$id]=complete ;;
        down_error) state[$id]=failed; ((errors++)) ;;
        down_stoped) state[$id]=stopped ;;
      esac
      ;;
  esac
}

running_left() {
  local i
  for ((i = 1; i <= count; i++)); do
    [ "${state[$i]}" = running ] && return 0
  done
  return 1
}

runs=0 stops=0 queueStops=0 errors=0 started=$SECONDS
for ((i = 1; i <= count; i++)); do add_entry "$i"; done
while ((SECONDS - started < limit)); do
  endsInRun=()
  RUN_OVER=0
  send '{"name":"start_queue"}'
  ((runs++))
  while ((RUN_OVER == 0)) && IFS= read -r -t 120 line <&"$HOST_OUT"; do
    on_line "$line"
  done
  ((RUN_OVER == 1)) || fail "run $runs: no queue_end within 120 s"
  # Entries still running after "queue_end" would be a fault the checks below report.
  while running_left && IFS= read -r -t 120 line <&"$HOST_OUT"; do
    on_line "$line"
  done
  left=0
  for ((i = 1; i <= count; i++)); do
    ends=${endsInRun[$i]:-0}
    case ${state[$i]} in
      running) fail "run $runs: entry $i started and never ended" ;;
      waiting) ((ends == 0)) || fail "run $runs: entry $i ended without starting" ;;
      *) ((ends <= 1)) || fail "run $runs: entry $i ended $ends times" ;;
    esac
    case ${state[$i]} in
      stopped | failed) add_entry "$i"; ((left++)) ;;
      waiting) ((left++)) ;;
    esac
  done
  ((left == 0)) && break
done

exec {HOST_IN}>&-
while IFS= read -r -t 120 line <&"$HOST_OUT"; do :; done
wait "$host_pid"
status=$?
host_pid=
kill "$sampler" 2>/dev/null
sampler=
[ "$status" -eq 0 ] || fail "the host ended with $status"

complete=0
for ((i = 1; i <= count; i++)); do
  [ "${state[$i]}" = complete ] || continue
  cmp -s "$www/f$i.bin" "${pathLoc[$i]}" || fail "f$i.bin differs from its source"
  ((complete++))
done

mapfile -t rss <"$work/rss"
# The first tenth is warm-up (threads, libcurl, allocator arenas); the rest is split in thirds.
skip=$((${#rss[@]} / 10))
rss=("${rss[@]:skip}")
samples=${#rss[@]}
third=$((samples / 3))
first=0 last=0
for ((i = 0; i < third; i++)); do
  first=$((first + rss[i]))
  last=$((last + rss[samples - third + i]))
done
((third > 0)) && first=$((first / third)) last=$((last / third))
peak=$(printf '%s\n' "${rss[@]}" 0 | sort -n | tail -1)

echo "files: $count, complete and equal to their source: $complete, runs of the queue: $runs"
echo "stop_file sent: $stops, stop_queue sent: $queueStops, down_error: $errors"
echo "time: $((SECONDS - started)) s; resident memory (KiB): first third $first, last third $last, peak $peak, $samples samples"
((complete == count)) || fail "$((count - complete)) files not complete within $limit s"
# Flat: the last third may not exceed the first by more than a tenth plus 4 MiB of slack for
# allocator caches. A run too short for 30 samples after the warm-up is not judged.
if ((samples >= 30)); then
  ((last <= first + first / 10 + 4096)) || fail "resident memory grew from $first to $last KiB"
else
  echo "too few memory samples to judge the trend"
fi
echo "ok"
