# Installs the Debian packages that are missing; the one place the scripts do so. Source this
# file, then:
#   need_packages PACKAGE...   does nothing when every package is installed already; otherwise
#                              refreshes the package lists and installs the missing ones (through
#                              sudo when not root). Returns apt-get's status.
#   missing_packages PACKAGE...  prints the ones that are not installed, one a line.

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

need_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
}
