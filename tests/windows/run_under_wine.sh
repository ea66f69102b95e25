#!/bin/sh
# Runs a Windows test program under wine in a throw-away prefix, without a
# display, and passes its exit status on.
set -eu
prefix="$(mktemp -d /tmp/torvek-wine.XXXXXX)"
trap 'WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
"${WINE64:-/usr/lib/wine/wine64}" "$@"
