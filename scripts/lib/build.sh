# Configures a build folder of the project and builds in it; the one place the scripts do so.
# Source this file, then:
#   configure_and_build [--quiet] [--keep-settings] [--target NAME]... DIR [CMAKE OPTION...]
#     DIR             the build folder, created when missing
#     CMAKE OPTION    passed to the configure step (-DVANTREL_WERROR=ON, ...); ccache is made the
#                     compiler launcher when it is installed
#     --keep-settings a folder that is configured already keeps its own settings: the options
#                     (ccache included) are passed only to a new folder
#     --target NAME   builds NAME (again for more) instead of everything
#     --quiet         the build's progress is not shown either (the configure step's never is;
#                     warnings and errors always are)
# Builds with as many jobs as there are cores. Returns non-zero when either step fails.

configure_and_build() {
  local quiet=no keep=no targets=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --quiet) quiet=yes; shift ;;
      --keep-settings) keep=yes; shift ;;
      --target) targets+=("$2"); shift 2 ;;
      *) break ;;
    esac
  done
  local folder="$1"
  shift
  local repo options=()
  repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  if [ "$keep" = no ] || [ ! -f "$folder/CMakeCache.txt" ]; then
    options=("$@")
    if command -v ccache >/dev/null; then
      options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
  fi
  cmake -S "$repo" -B "$folder" "${options[@]}" >/dev/null || return
  local run=(cmake --build "$folder" -j"$(nproc)")
  [ ${#targets[@]} -eq 0 ] || run+=(--target "${targets[@]}")
  if [ "$quiet" = yes ]; then
    "${run[@]}" >/dev/null
  else
    "${run[@]}"
  fi
}
