#!/usr/bin/env bash
# Measures vantrel-host against curl, wget and aria2c on a loopback nginx: median wall time,
# CPU time (user + system) and peak resident memory of each contender for each case, written to
# a tmpfs folder and to a disk folder. Contenders take turns inside every round, in an order that
# rotates from round to round, so that load from elsewhere falls on all of them alike.
# Run by hand, never by CI:
#   bench/run.sh [--rounds N] [--host PATH] [--targets "tmpfs disk"]
#                [--cases "one queue folder five small2k small20k"]
#                [--contenders "vantrel get get-pty curl wget aria2c copy"] [--keep RESULTS.tsv]
# Cases: one      one 1 GiB file
#        queue    200 files of 256 KiB, five at a time
#        folder   the same 200 files as one folder entry (the others fetch the same list)
#        five     five 1 GiB files at once
#        small2k  2000 files of 4 KiB, five at a time
#        small20k 20000 files of 4 KiB, five at a time
# Contenders: vantrel  vantrel-host playing the page on standard input, its answers to /dev/null
#             get      `vantrel-host get -i LIST`, its plain lines to /dev/null
#             get-pty  the same on a terminal (a pseudo-terminal of 120 x 40 made by script(1)),
#                      so that its live lines are redrawn at each begin and end
# The contender "copy" is the physical limit of the case "one": the served file copied from the
# page cache to the same target with dd, no network in between. It sits out the other cases.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/.."
# shellcheck source=../scripts/lib/nginx.sh
source "$root/scripts/lib/nginx.sh"
# shellcheck source=../scripts/lib/packages.sh
source "$root/scripts/lib/packages.sh"

rounds=5
host="$root/build/bin/vantrel-host"
targets="tmpfs disk"
cases="one queue folder five small2k small20k"
contenders="vantrel get get-pty curl wget aria2c copy"
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --host) host="$2"; shift 2 ;;
    --targets) targets="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --contenders) contenders="$2"; shift 2 ;;
    --keep) keep="$2"; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

gib=$((1024 * 1024 * 1024))
small=$((256 * 1024))
small_count=200
tiny=4096
tiny_counts="small2k:2000 small20k:20000"
queue_threads=5

# The project's nginx settings are for correctness; a benchmark wants the server out of the way.
nginx_write_config() {
  local www="$1" work="$2" port="$4"
  cat >"$work/nginx.conf" <<CONF
$(nginx_process_config "$work")
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
$(nginx_temp_paths "$work")
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $www;
  }
}
CONF
}

work="$(mktemp -d /var/tmp/vantrel-bench.XXXXXX)"
shm="$(mktemp -d /dev/shm/vantrel-bench.XXXXXX)"
cleanup() {
  nginx_stop
  rm -rf "$work" "$shm"
}
trap cleanup EXIT

# The number of files of a case of many small files.
tiny_count() {
  local pair
  for pair in $tiny_counts; do
    [ "${pair%%:*}" = "$1" ] && echo "${pair#*:}" && return 0
  done
  return 1
}

# Whether any of the chosen cases is one of `names`.
wanted() {
  local kase name
  for kase in $cases; do
    for name in "$@"; do [ "$kase" = "$name" ] && return 0; done
  done
  return 1
}

# Served from tmpfs so that the server never waits for the disk; the five big names share one file.
# Only what the chosen cases fetch is made. The small cases share one folder: small2k fetches the
# first 2000 of its files.
make_content() {
  local www="$shm/www" i most=0 count kase
  mkdir -p "$www/set" "$www/tiny"
  if wanted one five; then
    head -c "$gib" /dev/urandom >"$www/big.bin"
    for i in 1 2 3 4 5; do ln -s big.bin "$www/big$i.bin"; done
  fi
  if wanted queue folder; then
    for i in $(seq -w 0 $((small_count - 1))); do
      head -c "$small" /dev/urandom >"$www/set/f$i.bin"
    done
  fi
  for kase in $cases; do
    count=$(tiny_count "$kase") && [ "$count" -gt "$most" ] && most=$count
  done
  if [ "$most" -gt 0 ]; then
    # One process for all of them: a process per file would take minutes for 20000.
    head -c $((tiny * most)) /dev/urandom |
      split -b "$tiny" -a 5 -d --additional-suffix=.bin - "$www/tiny/f"
  fi
}

# The addresses of a case, one a line.
case_urls() {
  local base="http://127.0.0.1:$NGINX_PORT" i
  case "$1" in
    one) echo "$base/big.bin" ;;
    queue | folder) for i in $(seq -w 0 $((small_count - 1))); do echo "$base/set/f$i.bin"; done ;;
    five) for i in 1 2 3 4 5; do echo "$base/big$i.bin"; done ;;
    *) seq -f "$base/tiny/f%05g.bin" 0 $(($(tiny_count "$1") - 1)) ;;
  esac
}

case_bytes() {
  case "$1" in
    one) echo "$gib" ;;
    queue | folder) echo $((small * small_count)) ;;
    five) echo $((5 * gib)) ;;
    *) echo $((tiny * $(tiny_count "$1"))) ;;
  esac
}

# The host's whole input for a case: the full protocol, every answer goes to /dev/null.
vantrel_input() {
  local kase="$1" dest="$2" url
  echo "{\"name\":\"init\",\"config\":{\"Folder\":\"$dest\",\"ThreadCount\":$queue_threads}}"
  if [ "$kase" = folder ]; then
    local files="" sep=""
    while read -r url; do
      files+="$sep{\"fileUrl\":\"$url\",\"pathLoc\":\"/remote/set/${url##*/}\",\"lenSvr\":$small}"
      sep=","
    done < <(case_urls folder)
    echo "{\"name\":\"add_folder\",\"id\":1,\"nameLoc\":\"set\",\"pathLoc\":\"/remote/set\",\"lenSvr\":$((small * small_count)),\"files\":[$files]}"
  else
    case_urls "$kase" | awk '{printf "{\"name\":\"add_file\",\"id\":%d,\"fileUrl\":\"%s\"}\n", NR, $0}'
  fi
  echo '{"name":"start_queue"}'
}

# The command line of a contender for a case, into the array `command`; its input file, if any,
# is prepared in $work. A folder case writes below dest/set, as the host places a folder entry.
build_command() {
  local who="$1" kase="$2" dest="$3" into="$3"
  [ "$kase" = folder ] && into="$dest/set"
  mkdir -p "$into"
  case "$who" in
    vantrel)
      vantrel_input "$kase" "$dest" >"$work/input.jsonl"
      command=("$host")
      ;;
    get)
      case_urls "$kase" >"$work/urls.txt"
      command=("$host" get --threads "$queue_threads" --folder "$into" -i "$work/urls.txt")
      ;;
    get-pty)
      case_urls "$kase" >"$work/urls.txt"
      local line
      printf -v line '%q ' "$host" get --threads "$queue_threads" --folder "$into" -i "$work/urls.txt"
      command=(script -q -e -c "stty cols 120 rows 40; exec $line" /dev/null)
      ;;
    curl)
      case_urls "$kase" | sed 's/.*/url = "&"/' >"$work/curl.cfg"
      command=(curl -s -S --fail --remote-name-all --output-dir "$into" -K "$work/curl.cfg")
      [ "$kase" = one ] || command+=(--parallel --parallel-max "$queue_threads")
      ;;
    wget)
      # wget fetches one address at a time; "five at once" runs five of them side by side.
      case_urls "$kase" >"$work/urls.txt"
      if [ "$kase" = five ]; then
        command=(sh -c 'for u in $(cat "$1"); do wget -q -P "$2" "$u" & done; wait' sh "$work/urls.txt" "$into")
      else
        command=(wget -q -P "$into" -i "$work/urls.txt")
      fi
      ;;
    aria2c)
      case_urls "$kase" >"$work/urls.txt"
      command=(aria2c -q -j "$queue_threads" -x 1 -s 1 --file-allocation=none --allow-overwrite=true
        --auto-file-renaming=false --summary-interval=0 -d "$into" -i "$work/urls.txt")
      ;;
    copy)
      command=(dd if="$shm/www/big.bin" of="$into/big.bin" bs=1M status=none)
      ;;
  esac
}

# Whether a contender runs a case at all.
takes_part() {
  [ "$1" != copy ] || [ "$2" = one ]
}

# One measured run: appends "target case contender round wall cpu rss_kib ok" to $results.
measure() {
  local target="$1" kase="$2" who="$3" round="$4" dest="$5" status=0
  rm -rf "$dest"
  mkdir -p "$dest"
  sync
  build_command "$who" "$kase" "$dest"
  if [ "$who" = vantrel ]; then
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${command[@]}" <"$work/input.jsonl" \
      >/dev/null 2>"$work/err.txt" || status=$?
  else
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "${command[@]}" </dev/null \
      >/dev/null 2>"$work/err.txt" || status=$?
  fi
  local got ok=yes
  got=$(find "$dest" -type f ! -name '*.aria2' ! -name .vantrel-state.json -printf '%s\n' | awk '{s += $1} END {printf "%.0f\n", s}')
  if [ "$status" -ne 0 ] || [ "$got" -ne "$(case_bytes "$kase")" ]; then
    ok=no
    echo "  $who $kase on $target: exit $status, $got bytes" >&2
    head -5 "$work/err.txt" >&2
  fi
  # The last line: with a non-zero exit time writes a note before the figures.
  tail -1 "$work/time.txt" | awk -v t="$target" -v c="$kase" -v w="$who" -v r="$round" -v ok="$ok" \
    '{printf "%s\t%s\t%s\t%s\t%.2f\t%.2f\t%d\t%s\n", t, c, w, r, $1, $2 + $3, $4, ok}' >>"$results"
  rm -rf "$dest"
}

# The contenders list rotated left by `n`.
rotated() {
  local n="$1"
  shift
  local list=("$@") count=$#
  local i
  for ((i = 0; i < count; i++)); do echo "${list[$(((i + n) % count))]}"; done
}

# Median wall, CPU and RSS per target, case and contender, with ratios against curl.
report() {
  awk -F'\t' '
    $8 == "yes" {
      key = $1 SUBSEP $2 SUBSEP $3
      n[key]++
      wall[key, n[key]] = $5; cpu[key, n[key]] = $6; rss[key, n[key]] = $7
      if (!(($1, $2) in seenCase)) { seenCase[$1, $2] = 1; cases[++nc] = $1 SUBSEP $2 }
      if (!($3 in seenWho)) { seenWho[$3] = 1; whos[++nw] = $3 }
    }
    $8 != "yes" { failed[$1 SUBSEP $2 SUBSEP $3]++ }
    function median(arr, key, count,    v, i, j, t) {
      for (i = 1; i <= count; i++) v[i] = arr[key, i]
      for (i = 2; i <= count; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return count % 2 ? v[(count + 1) / 2] : (v[count / 2] + v[count / 2 + 1]) / 2
    }
    END {
      printf "| target | case | contender | runs | wall s | CPU s | peak RSS MiB | wall/curl | CPU/curl |\n"
      printf "|---|---|---|---|---|---|---|---|---|\n"
      for (c = 1; c <= nc; c++) {
        split(cases[c], tc, SUBSEP)
        ck = tc[1] SUBSEP tc[2] SUBSEP "curl"
        cw = (ck in n) ? median(wall, ck, n[ck]) : 0
        cc = (ck in n) ? median(cpu, ck, n[ck]) : 0
        for (w = 1; w <= nw; w++) {
          key = tc[1] SUBSEP tc[2] SUBSEP whos[w]
          if (!(key in n)) continue
          mw = median(wall, key, n[key]); mc = median(cpu, key, n[key]); mr = median(rss, key, n[key])
          runs = n[key] (failed[key] ? "+" failed[key] " failed" : "")
          printf "| %s | %s | %s | %s | %.2f | %.2f | %.1f | %s | %s |\n", tc[1], tc[2], whos[w], runs,
            mw, mc, mr / 1024, (cw > 0 ? sprintf("%.2f", mw / cw) : "-"), (cc > 0 ? sprintf("%.2f", mc / cc) : "-")
        }
      }
    }' "$results"
}

need_packages curl wget aria2 time nginx-light
[ -x "$host" ] || { echo "no host at $host (build it first)" >&2; exit 1; }
results="${keep:-$work/results.tsv}"
: >"$results"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), kernel $(uname -r)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "generating content..."
make_content
nginx_start "$shm/www" "$work/nginx" || exit 1

read -r -a who_list <<<"$contenders"
for round in $(seq 1 "$rounds"); do
  for target in $targets; do
    case "$target" in
      tmpfs) dest_root="$shm/dest" ;;
      disk) dest_root="$work/dest" ;;
      *) echo "unknown target $target" >&2; exit 2 ;;
    esac
    for kase in $cases; do
      while read -r who; do
        takes_part "$who" "$kase" || continue
        measure "$target" "$kase" "$who" "$round" "$dest_root"
      done < <(rotated $((round - 1)) "${who_list[@]}")
    done
  done
  echo "round $round of $rounds done, load $(cut -d' ' -f1-3 /proc/loadavg)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
report
