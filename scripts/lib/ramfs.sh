# The end-to-end tests run their file-system cases on a ramfs too, which keeps no user extended
# attributes; mounting it needs root. Where it cannot be mounted, those cases are skipped, and
# this says so once, rather than failing a run that cannot make them.
ramfs_or_skip() {
  [ "${VANTREL_TEST_SKIP_RAMFS:-}" = 1 ] && return 0
  local probe
  probe="$(mktemp -d)"
  if ! unshare --mount sh -c "mount -t ramfs ramfs '$probe'" 2>/dev/null; then
    echo "a ramfs cannot be mounted here (that needs root): its cases are skipped" >&2
    export VANTREL_TEST_SKIP_RAMFS=1
  fi
  rmdir "$probe"
}
