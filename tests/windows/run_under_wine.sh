#!/bin/sh
# Runs a Windows test program under wine in a throw-away prefix, without a
# display, and passes its exit status on.
set -eu
prefix="$(mktemp -d /tmp/torvek-wine.XXXXXX)"
# The dying wineserver may still be saving the registry into the prefix: try
# the removal again for a few seconds rather than fail a program that passed.
cleanup() {
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  for _ in 1 2 3 4 5; do
    rm -rf "$prefix" 2>/dev/null && return 0
    sleep 1
  done
  rm -rf "$prefix" || true
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
"${WINE64:-/usr/lib/wine/wine64}" "$@"
