#!/usr/bin/env bash
# Installs the build into a temporary prefix as `cmake --install` does for a user, then checks
# what a desktop needs of it and runs the installed program.
#   install_check.sh BUILD_DIR VERSION SMOKE_WINDOW XVFB_RUN...
set -euo pipefail
build=$1 version=$2 smoke_window=$3
shift 3
xvfb_run=("$@")

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/zelvoro
desktop=$prefix/share/applications/zelvoro.desktop
metainfo=$prefix/share/metainfo/io.github.zelvoro.zelvoro.metainfo.xml
[ -x "$program" ] || fail "no program at $program"
[ -f "$desktop" ] || fail "no desktop entry at $desktop"
[ -f "$metainfo" ] || fail "no metainfo at $metainfo"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/zelvoro.svg" ||
    fail "no scalable icon"

# Each PNG icon is as large as the folder it is in says: width and height from the PNG header.
for size in 48 128 256; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/zelvoro.png
    [ -f "$png" ] || fail "no $size px icon"
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "$width $height" = "$size $size" ] || fail "$png is ${width}x${height}"
done

desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The metainfo, the desktop entry it launches and the icon, as a software centre reads them.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
grep -qx 'Exec=zelvoro %f' "$desktop" || fail "the desktop entry does not pass the file"
grep -qx 'Icon=zelvoro' "$desktop" || fail "the desktop entry names another icon"
grep -q '<launchable type="desktop-id">zelvoro.desktop</launchable>' "$metainfo" ||
    fail "the metainfo does not launch zelvoro.desktop"
# The newest release the metainfo announces is the version the program and its package carry.
grep -m1 -o '<release version="[^"]*"' "$metainfo" | grep -qF "\"$version\"" ||
    fail "the metainfo's newest release is not $version"

# Answers that need no display: run with none.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
    fail "--version exited with $?"
[ "$out" = "zelvoro $version" ] || fail "--version printed '$out'"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" one.mp4 two.mp4 2>/dev/null ||
    status=$?
[ "$status" -eq 2 ] || fail "two files exited with $status, not 2"

# The installed program in a real window: its icon, and a clip given on its command line.
ZELVORO_PROGRAM=$program QT_QPA_PLATFORM=xcb "${xvfb_run[@]}" "$smoke_window" ||
    fail "the installed program in a window"
echo "installed into $prefix: program, desktop entry, icons and metainfo check out"
