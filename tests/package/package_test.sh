#!/usr/bin/env bash
# The program installed as a desktop program and packed for Debian:
#   1. `cmake --install` into a temporary DESTDIR puts exactly the program, the
#      desktop entry, the AppStream metadata and the icons in place, and the
#      entry and the metadata pass desktop-file-validate and
#      `appstreamcli validate --no-net`;
#   2. the installed program's window carries the entry's StartupWMClass;
#   3. the Debian package that CPack makes of the same tree has the identity's
#      fields, dependencies found by dpkg-shlibdeps, the same files (the
#      program stripped), no maintainer scripts, and no lintian error but
#      those that need facts the identity does not give.
#
#   package_test.sh BUILD-FOLDER
# ctest passes the identity (TORVEK_PRODUCT_NAME, TORVEK_DESCRIPTION,
# TORVEK_IDENTIFIER, TORVEK_PACKAGE_NAME, TORVEK_VERSION) and the program's
# file name (TORVEK_PROGRAM); step 2 needs the display of scripts/session.
set -euo pipefail
build="$1"
id="$TORVEK_IDENTIFIER" name="$TORVEK_PACKAGE_NAME" version="$TORVEK_VERSION"
program="$TORVEK_PROGRAM"

# The lintian errors that only facts missing from the identity would mend: the
# maintainer field carries the authors' name but no mail address (which also
# keeps a Debian changelog from being written), and there is no copyright and
# licence text to ship.
allowed_errors=(malformed-contact no-changelog no-copyright-file)

work="$(mktemp -d /tmp/torvek-package.XXXXXX)"
pid= cpack_pid=
cleanup() {
  local p
  for p in $pid $cpack_pid; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "package test: $*" >&2
  exit 1
}
step() { echo "--- $*"; }

# CPack packs the build tree meanwhile (dpkg-shlibdeps takes some seconds).
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 &
cpack_pid=$!

# 1. The install tree.
step "cmake --install into a DESTDIR"
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
sizes=(16 22 24 32 48 64 128 256)
expected=(
  "usr/bin/$program"
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in "${sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
installed="$(cd "$work/root" && find . -type f -printf '%P\n' | sort)"
[[ "$installed" == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
  fail "the install tree holds other files than expected:
$(diff <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$installed") || true)"

entry="$work/root/usr/share/applications/$id.desktop"
step "desktop-file-validate"
report="$(desktop-file-validate "$entry" 2>&1)" || fail "desktop-file-validate: $report"
[[ -z "$report" ]] || fail "desktop-file-validate reports: $report"
for line in "Name=$TORVEK_PRODUCT_NAME" "Comment=$TORVEK_DESCRIPTION" "Exec=$program" \
  "Icon=$id" "Terminal=false" "StartupWMClass=$id"; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks the line $line"
done

step "appstreamcli validate --no-net"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli rejects the metadata"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in "${sizes[@]}"; do
  png="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  dimensions="$(od -An -tu1 -j16 -N8 "$png" | awk '{
    printf "%dx%d", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8
  }')"
  [[ "$dimensions" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $dimensions"
done

# 2. The installed program's windows, in a home of its own (its data folder
# and the web view's files go there): the shown window and the client leader
# window carry the entry's StartupWMClass as both parts of their WM_CLASS.
step "the installed program's window class"
[[ -n "${DISPLAY:-}" ]] || fail "no display: run the test inside scripts/session"
startup_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
home="$work/home"
mkdir -p "$home"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config" "$work/root/usr/bin/$program" >"$work/program.log" 2>&1 &
pid=$!

# The ids of the display's top-level windows, one a line, into `open_windows`.
list_windows() {
  local listing
  listing="$(xwininfo -root -children 2>"$work/xwininfo.err")" ||
    fail "xwininfo cannot list the display's windows: $(cat "$work/xwininfo.err")"
  open_windows="$(awk '/^ +0x/ { print $1 }' <<<"$listing")"
}
# Runs the command that follows, a query about window $1, its output into
# `answer`. Any window may close between the listing and a query (the
# program's own short-lived ones, those of other programs on the shared
# display): 1 when the window is gone; any other failure ends the test.
answer=
query() {
  local window="$1" failure
  shift
  answer="$("$@" 2>"$work/query.err")" && return 0
  failure="$(cat "$work/query.err")"
  list_windows
  grep -qxF "$window" <<<"$open_windows" || return 1
  fail "$* failed: $failure"
}

shown=0 open_windows="" classes=()
# A bound for a hang: a start on a busy machine takes seconds.
deadline=$((SECONDS + 60))
while ((!shown && SECONDS < deadline)); do
  sleep 0.1
  kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$work/program.log")"
  classes=()
  list_windows
  for window in $open_windows; do
    query "$window" xprop -id "$window" _NET_WM_PID || continue
    [[ "$answer" == "_NET_WM_PID(CARDINAL) = $pid" ]] || continue
    query "$window" xprop -id "$window" WM_CLASS || continue
    classes+=("$window $answer")
    query "$window" xwininfo -id "$window" || continue
    if [[ "$answer" == *"Map State: IsViewable"* ]]; then shown=1; fi
  done
done
((shown)) || fail "the program showed no window within 60 s"
for class in "${classes[@]}"; do
  [[ "${class#* }" == "WM_CLASS(STRING) = \"$startup_class\", \"$startup_class\"" ]] ||
    fail "window ${class%% *} has ${class#* }; the desktop entry's class is $startup_class"
done
((${#classes[@]} >= 2)) || fail "the program has no client leader window: ${classes[*]}"
kill "$pid" 2>/dev/null || fail "the program ended before it was stopped: $(cat "$work/program.log")"
wait "$pid" 2>/dev/null || true
pid=

# 3. The package, from the same tree.
step "cpack"
status=0
wait "$cpack_pid" || status=$?
cpack_pid=
((status == 0)) || fail "cpack failed: $(cat "$work/cpack.log")"
deb="$work/package/${name}_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "cpack made no $(basename "$deb"): $(ls "$work/package")"

step "dpkg-deb fields and contents"
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Package)" == "$name" ]] || fail "Package: $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version: $(field Version)"
[[ "$(field Description | head -1)" == "$TORVEK_DESCRIPTION" ]] ||
  fail "the package's summary is $(field Description | head -1)"
[[ "$(field Description | wc -l)" -gt 1 ]] || fail "the package has no extended description"
[[ "$(field Recommends)" == "gnome-keyring, fonts-noto-cjk" ]] ||
  fail "Recommends: $(field Recommends)"
depends=", $(field Depends),"
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libssl3 libc6; do
  [[ "$depends" =~ ,\ $library[\ ,] ]] || fail "Depends lacks $library: $depends"
done
packed="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./||; /[^/]$/p' | sort)"
[[ "$packed" == "$installed" ]] || fail "the package holds other files than the install tree:
$(diff <(printf '%s\n' "$installed") <(printf '%s\n' "$packed") || true)"
dpkg-deb --control "$deb" "$work/control"
scripts="$(cd "$work/control" && ls | grep -vxE 'control|md5sums' || true)"
[[ -z "$scripts" ]] || fail "the package runs scripts at install or removal: $scripts"
dpkg-deb --extract "$deb" "$work/unpacked"
if readelf --section-headers "$work/unpacked/usr/bin/$program" | grep -qE '\.debug_|\.symtab'; then
  fail "the packed program is not stripped"
fi

step "lintian"
lintian --fail-on none --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian did not run: $(cat "$work/lintian.log")"
cat "$work/lintian.log"
errors="$(sed -nE 's/^E: [^:]+: ([^ ]+).*/\1/p' "$work/lintian.log" | sort -u)"
for tag in $errors; do
  [[ " ${allowed_errors[*]} " == *" $tag "* ]] || fail "lintian error $tag"
done
echo "package test: passed"
