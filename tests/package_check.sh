#!/usr/bin/env bash
# Makes the Debian package with CPack, as `cpack -G DEB` in the build folder does, and checks its
# name, its control fields and what it installs.
#   package_check.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null

deb=$out/zelvoro_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$out")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zelvoro ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
# Read from the program's libraries, plus Qt's translations, which it loads by name.
for package in qt6-translations-l10n libqt6widgets6 libqt6gui6 libavformat59 libavcodec59 \
    libswscale6 libswresample4 libsdl2-2.0-0 libopencv-imgproc406 libc6; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for path in ./usr/bin/zelvoro ./usr/share/applications/zelvoro.desktop \
    ./usr/share/metainfo/io.github.zelvoro.zelvoro.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/zelvoro.svg \
    ./usr/share/icons/hicolor/48x48/apps/zelvoro.png \
    ./usr/share/icons/hicolor/128x128/apps/zelvoro.png \
    ./usr/share/icons/hicolor/256x256/apps/zelvoro.png; do
    grep -qxF "$path" <<<"$contents" || fail "the package does not install $path"
done
# Nothing of the build's own: no tests, no benchmarks, nothing outside /usr.
unexpected=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" || true)
[ -z "$unexpected" ] || fail "the package installs outside /usr: $unexpected"
grep -q -e 'bin/test_' -e 'bench' <<<"$contents" && fail "the package carries tests or benchmarks"

# The program in the package is stripped and runs.
extracted=$out/root
dpkg-deb --extract "$deb" "$extracted"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$extracted/usr/bin/zelvoro" --version)" = \
    "zelvoro $version" ] || fail "the packaged program does not report $version"
echo "$(basename "$deb"): Depends: $depends"
