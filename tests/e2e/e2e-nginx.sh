#!/usr/bin/env bash
# End-to-end run of vantrel-host against a real nginx on a loopback port: a file, a Chinese file
# name, a stop then a resume with the page's figures, SIGTERM in the middle of a download, the end
# of input while the queue runs, a folder, and get run twice with an interruption in between, each
# checked by checksum.
#   tests/e2e/e2e-nginx.sh [path/to/vantrel-host]
# Exit 0 when every case passes, 1 when one fails, 77 when nginx is not installed.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
host="${1:-$here/../../build/bin/vantrel-host}"
# shellcheck source=../../scripts/lib/nginx.sh
source "$here/../../scripts/lib/nginx.sh"

nginx_binary >/dev/null || { echo "nginx is not installed; skipping"; exit 77; }
[ -x "$host" ] || { echo "no host at $host" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.out "$work"/*.err; do
    [ -s "$log" ] && { echo "--- $log" >&2; grep -v '"down_process"' "$log" | tail -40 >&2; }
  done
  exit 1
}
pass() { echo "ok - $*"; }

checksum() { sha256sum <"$1" | cut -d' ' -f1; }
same_file() {
  [ -f "$2" ] || fail "$3: $2 was not written"
  [ "$(checksum "$1")" = "$(checksum "$2")" ] || fail "$3: $2 differs from the served file"
}
json_text() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" <<<"$2"; }
json_number() { sed -n "s/.*\"$1\":\(-\{0,1\}[0-9]*\).*/\1/p" <<<"$2"; }
# The names of the host's messages, progress left out, one line.
message_names() { grep -v '"down_process"' "$1" | sed -n 's/.*"name":"\([a-z_]*\)".*/\1/p' | tr '\n' ' '; }

# The host as a coprocess: host_start NAME ARGS..., host_send LINE, host_await REGEX,
# host_signal SIG, host_finish (closes the input, reads the rest, sets HOST_STATUS).
host_start() {
  local name="$1"
  shift
  HOST_LOG="$work/$name.out"
  : >"$HOST_LOG"
  coproc HOST { exec "$host" "$@" 2>"$work/$name.err"; }
  HOST_IN=${HOST[1]}
  HOST_OUT=${HOST[0]}
  HOST_PROCESS=$HOST_PID
}
host_send() { printf '%s\n' "$1" >&"$HOST_IN"; }
host_await() {
  local line
  while IFS= read -r -t 60 line <&"$HOST_OUT"; do
    printf '%s\n' "$line" >>"$HOST_LOG"
    if [[ $line =~ $1 ]]; then
      AWAITED=$line
      return 0
    fi
  done
  fail "no line matching $1 from the host"
}
host_signal() { kill "-$1" "$HOST_PROCESS"; }
host_finish() {
  local line
  exec {HOST_IN}>&-
  while IFS= read -r -t 60 line <&"$HOST_OUT"; do
    printf '%s\n' "$line" >>"$HOST_LOG"
  done
  wait "$HOST_PROCESS"
  HOST_STATUS=$?
}
# Runs the host with the given lines as its whole input; output in $work/NAME.out.
host_batch() {
  local name="$1"
  shift
  printf '%s\n' "$@" | "$host" >"$work/$name.out" 2>"$work/$name.err"
}

www="$work/www"
downloads="$work/downloads"
mkdir -p "$www/set/sub" "$downloads"
head -c 3000000 /dev/urandom >"$www/small.bin"
head -c 4194304 /dev/urandom >"$www/big.bin"
head -c 1048576 /dev/urandom >"$www/medium.bin"
head -c 200000 /dev/urandom >"$www/中文名.bin"
head -c 300000 /dev/urandom >"$www/set/one.bin"
head -c 5000 /dev/urandom >"$www/set/sub/two.txt"
nginx_start "$www" "$work/nginx" 1m || fail "nginx did not start"
base="http://127.0.0.1:$NGINX_PORT"
init() { echo "{\"name\":\"init\",\"config\":{\"Folder\":\"$1\",\"ThreadCount\":2${2:-}}}"; }

# A file from the start to its end, with the messages in their order.
host_batch file "$(init "$downloads/file")" \
  "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/small.bin\"}" '{"name":"start_queue"}' ||
  fail "file: the host ended with $?"
# How many checkpoints depends on where the blocks end: at least one, all before down_complete.
expected="load_complete queue_begin down_recv_size down_recv_name down_begin down_complete queue_complete queue_end "
[ "$(message_names "$work/file.out" | sed 's/\(down_part \)\{1,\}//')" = "$expected" ] ||
  fail "file: messages were $(message_names "$work/file.out")"
grep -q '"name":"down_part"' "$work/file.out" || fail "file: no down_part"
grep -q '"len":3000000' "$work/file.out" || fail "file: no length 3000000"
same_file "$www/small.bin" "$downloads/file/small.bin" file
pass "a file arrives whole with its messages in order"

# Chinese names travel through the messages and the file system: one the server gives in its
# Content-Disposition, one the page chooses, both into a folder with a Chinese name.
chinese="$downloads/下载"
encoded="%E4%B8%AD%E6%96%87%E5%90%8D.bin"
host_batch chinese "$(init "$chinese")" \
  "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/named/$encoded?name=$encoded\"}" \
  "{\"name\":\"add_file\",\"id\":2,\"fileUrl\":\"$base/$encoded\",\"nameCustom\":\"页面的名字.bin\"}" \
  '{"name":"start_queue"}' || fail "chinese: the host ended with $?"
grep -q "\"nameSvr\":\"中文名.bin\",\"pathLoc\":\"$chinese/中文名.bin\"" "$work/chinese.out" ||
  fail "chinese: the server's name was not taken"
grep -q "\"nameSvr\":\"页面的名字.bin\",\"pathLoc\":\"$chinese/页面的名字.bin\"" "$work/chinese.out" ||
  fail "chinese: the page's name was not taken"
same_file "$www/中文名.bin" "$chinese/中文名.bin" chinese
same_file "$www/中文名.bin" "$chinese/页面的名字.bin" chinese
pass "Chinese file and folder names"

# A stop, then a resume with the figures the page kept.
host_start resume
host_send "$(init "$downloads/resume" ',"FilePart":262144')"
host_send "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/slow/big.bin\"}"
host_send '{"name":"start_queue"}'
host_await '"name":"down_recv_size"'
lenSvr=$(json_number len "$AWAITED")
host_await '"name":"down_recv_name"'
pathLoc=$(json_text pathLoc "$AWAITED")
host_await '"name":"down_part"'
# The block's own progress follows its checkpoint: the page keeps that lenLoc.
host_await '"name":"down_process"'
host_send '{"name":"stop_file","id":1}'
host_await '"name":"down_stoped"'
lenLoc=$(json_number lenLoc "$(grep '"name":"down_process"' "$HOST_LOG" | tail -1)")
[ "${lenLoc:-0}" -gt 0 ] && [ "$lenLoc" -lt "$lenSvr" ] || fail "resume: stopped at ${lenLoc:-?} of $lenSvr"
[ "$(stat -c %s "$pathLoc")" -ge "$lenLoc" ] || fail "resume: fewer bytes on disk than lenLoc"
host_send "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/slow/big.bin\",\"pathLoc\":\"$pathLoc\",\"lenLoc\":$lenLoc,\"lenSvr\":$lenSvr}"
host_send '{"name":"start_queue"}'
host_await '"name":"down_complete"'
host_finish
[ "$HOST_STATUS" -eq 0 ] || fail "resume: the host ended with $HOST_STATUS"
grep -q "\"bytes=$lenLoc-\"" "$work/nginx/logs/access.log" || fail "resume: no Range bytes=$lenLoc-"
same_file "$www/big.bin" "$pathLoc" resume
pass "a stop, then a resume from byte $lenLoc with the page's figures"

# SIGTERM in the middle of a download: the job closes its file and reports, the host ends.
host_start sigterm
host_send "$(init "$downloads/sigterm" ',"FilePart":262144')"
host_send "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/slow/big.bin\"}"
host_send '{"name":"start_queue"}'
host_await '"name":"down_part"'
started=$SECONDS
host_signal TERM
host_finish
[ "$HOST_STATUS" -eq 143 ] || fail "sigterm: the host ended with $HOST_STATUS"
grep -q '"name":"down_stoped"' "$HOST_LOG" || fail "sigterm: no down_stoped"
lenLoc=$(json_number lenLoc "$(grep '"name":"down_process"' "$HOST_LOG" | tail -1)")
[ "$(stat -c %s "$downloads/sigterm/big.bin")" -ge "$lenLoc" ] || fail "sigterm: partial file shorter than lenLoc"
cmp -s -n "$lenLoc" "$www/big.bin" "$downloads/sigterm/big.bin" || fail "sigterm: partial file differs"
pass "SIGTERM stops the download, keeps $lenLoc bytes and ends in $((SECONDS - started)) s"

# The end of the input while the queue runs: the host waits for the queue.
host_batch eof "$(init "$downloads/eof")" \
  "{\"name\":\"add_file\",\"id\":1,\"fileUrl\":\"$base/slow/medium.bin\"}" '{"name":"start_queue"}' ||
  fail "eof: the host ended with $?"
grep -q '"name":"queue_end"' "$work/eof.out" || fail "eof: the host did not wait for queue_end"
same_file "$www/medium.bin" "$downloads/eof/medium.bin" eof
pass "the end of input waits for the queue"

# A folder of two files, placed under the download folder.
host_batch folder "$(init "$downloads/folder")" \
  "{\"name\":\"add_folder\",\"id\":1,\"nameLoc\":\"set\",\"pathLoc\":\"/remote/set\",\"lenSvr\":305000,\"files\":[{\"fileUrl\":\"$base/set/one.bin\",\"pathLoc\":\"/remote/set/one.bin\",\"lenSvr\":300000},{\"fileUrl\":\"$base/set/sub/two.txt\",\"pathLoc\":\"/remote/set/sub/two.txt\",\"lenSvr\":5000}]}" \
  '{"name":"start_queue"}' || fail "folder: the host ended with $?"
grep -q '"name":"init_end"' "$work/folder.out" || fail "folder: no init_end"
grep -q '"all":true' "$work/folder.out" || fail "folder: no end of the folder"
same_file "$www/set/one.bin" "$downloads/folder/set/one.bin" folder
same_file "$www/set/sub/two.txt" "$downloads/folder/set/sub/two.txt" folder
pass "a folder"

# get, interrupted, then run again: it resumes from its state file, then knows the file complete.
getdir="$downloads/get"
host_start get1 get "$base/slow/big.bin" --folder "$getdir" --threads 1
host_await '[0-9] big\.bin: [2-9]0%'
host_signal INT
host_finish
[ "$HOST_STATUS" -eq 130 ] || fail "get: the interrupted run ended with $HOST_STATUS"
grep -q 'big.bin: stopped at' "$HOST_LOG" || fail "get: the interrupted run told no stop"
grep -q '"complete" : false' "$getdir/.vantrel-state.json" || fail "get: no state kept"
"$host" get "$base/slow/big.bin" --folder "$getdir" --threads 1 >"$work/get2.out" 2>"$work/get2.err" ||
  fail "get: the second run ended with $?"
grep -q 'big.bin: resuming at' "$work/get2.out" || fail "get: the second run did not resume"
same_file "$www/big.bin" "$getdir/big.bin" get
"$host" get "$base/slow/big.bin" --folder "$getdir" >"$work/get3.out" 2>"$work/get3.err" ||
  fail "get: the third run ended with $?"
grep -q 'big.bin: already complete' "$work/get3.out" || fail "get: the third run fetched again"
pass "get interrupted and run again resumes, then finds the file complete"

# get with an address that fails: exit 8 (an HTTP error), saying which and why; the others still
# arrive.
"$host" get "$base/missing.bin" "$base/small.bin" --folder "$downloads/fail" \
  >"$work/fail.out" 2>"$work/fail.err"
status=$?
[ "$status" -eq 8 ] || fail "failure: get ended with $status"
grep -q "failed: missing.bin ($base/missing.bin)" "$work/fail.err" || fail "failure: not told"
same_file "$www/small.bin" "$downloads/fail/small.bin" failure
pass "a failed address gives exit 8 with the reason"
