#!/usr/bin/env bash
# The three programs against their manual pages: --help and the page's SYNOPSIS and OPTIONS name
# the same options, both ways, so that neither falls behind when an option is added; each page
# renders without a warning (when groff is installed; lintian checks the packed pages as well);
# --version tells the project's version.
#   tests/e2e/package/man-pages-test.sh BIN_DIR MAN_DIR VERSION
# Exit 0 when all holds, 1 otherwise, each difference told.
set -uo pipefail
bin="$1"
pages="$2"
version="$3"
programs=(vantrel-host vantrel-nm-host vantrel-regsvr)

# The options a text names: -x or --long-name after a blank, a bracket, a bar, a comma or a
# parenthesis, so that words such as Ctrl-C or add-on are not taken for options.
options_in() {
  grep -oE '(^|[][ (|,])--?[A-Za-z][A-Za-z0-9-]*' | sed -E 's/^[][ (|,]//' | sort -u
}

# The options of a page's SYNOPSIS and OPTIONS sections (subsections included); the other
# sections may name other programs' options. roff writes a dash as \- and fonts as \fB.
page_options() {
  awk '/^\.SH /{keep = ($2 == "SYNOPSIS" || $2 == "OPTIONS")} keep' "$1" |
    sed -E 's/\\-/-/g; s/\\f[BIRP]//g' | options_in
}

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for program in "${programs[@]}"; do
  page="$pages/$program.1"
  [ -f "$page" ] || { fail "$program: no page $page"; continue; }
  help="$("$bin/$program" --help)" || fail "$program --help exits non-zero"
  from_help="$(options_in <<<"$help")"
  from_page="$(page_options "$page")"
  [ -n "$from_help" ] || fail "$program: --help names no option"
  while read -r option; do
    [ -n "$option" ] && fail "$program: $option is in --help but not in the page's SYNOPSIS or OPTIONS"
  done < <(comm -23 <(echo "$from_help") <(echo "$from_page"))
  while read -r option; do
    [ -n "$option" ] && fail "$program: $option is in the page's SYNOPSIS or OPTIONS but not in --help"
  done < <(comm -13 <(echo "$from_help") <(echo "$from_page"))

  if command -v groff >/dev/null; then
    warnings="$(groff -man -ww -z -Tutf8 "$page" 2>&1)" || fail "$program: groff failed on the page"
    [ -z "$warnings" ] || fail "$program: the page renders with warnings: $warnings"
  fi

  shown="$("$bin/$program" --version)"
  [[ "$shown" == "$program $version"* ]] || fail "$program --version says \"$shown\", not $version"
done
[ "$status" -eq 0 ] && echo "the pages, --help and --version of ${programs[*]} agree"
exit "$status"
