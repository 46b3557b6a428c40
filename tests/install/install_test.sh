#!/usr/bin/env bash
# What `cmake --install` and `cpack -G DEB` put in place for the desktop: the
# program, its .desktop entry, its icons and its AppStream metadata, checked
# by the desktop's own validators, and a package whose dependencies name the
# libraries the program links to. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=org.tarvo.Tarvo
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root=$work/root/usr
[[ -x $root/bin/tarvo ]] || fail "bin/tarvo is missing or not executable"
for size in 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png: $(file -b "$png" 2>&1)"
done
file "$root/share/icons/hicolor/scalable/apps/$id.svg" | grep -q SVG || fail "no SVG icon"

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Utility;Archiving;' "$desktop" || fail "categories"
grep -qx "Icon=$id" "$desktop" || fail "icon name"
! grep -q '^MimeType=' "$desktop" || fail "the program handles no MIME type"
grep -qx 'Exec=tarvo' "$desktop" || fail "Exec takes no file: the program reads no command line"

appstreamcli validate --no-net --strict "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
# The whole tree: the metadata's launchable and icon are found where it says.
appstreamcli validate-tree --no-net --strict "$work/root" || fail "appstreamcli validate-tree"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/tarvo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libdeflate0 libc6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
[[ $contents == *" ./usr/bin/tarvo"* ]] || fail "the package holds no /usr/bin/tarvo"
[[ $contents == *" ./usr/share/applications/$id.desktop"* ]] || fail "the package holds no .desktop entry"
echo "installed tree and $(basename "$deb") are sound; Depends: $depends"
