#!/usr/bin/env bash
# What `cmake --install` and `cpack -G DEB` put in place for the desktop: the
# program and its command line, its .desktop entry and the file types it
# claims, its icons, manual page, changelog and AppStream metadata, checked by
# the desktop's own tools, and a package whose dependencies name the libraries
# the program links to and Qt's platform plugins. Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
id=org.tarvo.Tarvo
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root=$work/root/usr
[[ -x $root/bin/tarvo ]] || fail "bin/tarvo is missing or not executable"
for size in 16 24 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  file "$png" | grep -q "PNG image data, $size x $size" || fail "$png: $(file -b "$png" 2>&1)"
done
file "$root/share/icons/hicolor/scalable/apps/$id.svg" | grep -q SVG || fail "no SVG icon"
file "$root/share/tarvo/screenshots/main-window.png" | grep -q "PNG image data" || fail "no screenshot"

# The command line: help and version on standard output without a display, one line for a mistake.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/tarvo" --help >"$work/out" 2>"$work/err" ||
  fail "--help exits non-zero"
grep -q '^Usage: tarvo \[OPTION\] \[FILE\]' "$work/out" && [[ ! -s $work/err ]] || fail "--help: $(cat "$work/out" "$work/err")"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/tarvo" --version) == "tarvo 1.0" ]] || fail "--version"
if env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/tarvo" --no-such-option >"$work/out" 2>"$work/err"; then
  fail "an unknown option exits 0"
fi
[[ ! -s $work/out && $(wc -l <"$work/err") -eq 1 ]] || fail "unknown option: $(cat "$work/out" "$work/err")"

# The manual page and the changelog, compressed as Debian wants them: no name or date inside.
man=$root/share/man/man1/tarvo.1.gz
changelog=$root/share/doc/tarvo/changelog.Debian.gz
for gz in "$man" "$changelog"; do
  gzip -t "$gz" || fail "$gz is no gzip file"
  [[ $(od -An -tx1 -j4 -N4 "$gz" | tr -d ' ') == 00000000 ]] || fail "$gz carries a date"
done
gzip -dc "$man" | grep -q '^\.TH TARVO 1 ' || fail "tarvo(1) has no title line"
if command -v man >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "tarvo(1): $warnings"
fi

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Utility;Archiving;' "$desktop" || fail "categories"
grep -qx "Icon=$id" "$desktop" || fail "icon name"
grep -qx 'Exec=tarvo %f' "$desktop" || fail "Exec hands over no file"
for type in application/zip application/x-zip-compressed; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the entry does not claim $type"
  grep -q "<mediatype>$type</mediatype>" "$root/share/metainfo/$id.metainfo.xml" || fail "the metadata lacks $type"
done
# Programs are not claimed: installing Tarvo must not make it what opens every .exe.
for type in application/x-ms-dos-executable application/x-msdownload application/x-msdos-program; do
  ! grep -q "$type" "$desktop" "$root/share/metainfo/$id.metainfo.xml" || fail "the entry claims $type"
done
# In a clean desktop that knows only this installation, the entry opens .zip
# files and nothing opens .exe files by default.
if command -v xdg-mime >/dev/null; then
  update-desktop-database "$root/share/applications"
  query_default() {
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
      XDG_DATA_HOME="$work/home/.local/share" XDG_DATA_DIRS="$root/share" xdg-mime query default "$1"
  }
  default=$(query_default application/zip)
  [[ $default == "$id.desktop" ]] || fail "xdg-mime query default application/zip: '$default'"
  default=$(query_default application/x-ms-dos-executable)
  [[ -z $default ]] || fail "xdg-mime query default application/x-ms-dos-executable: '$default'"
fi

appstreamcli validate --no-net --strict "$root/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
# The whole tree: the metadata's launchable and icon are found where it says.
appstreamcli validate-tree --no-net --strict "$work/root" || fail "appstreamcli validate-tree"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/tarvo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
version=$(dpkg-deb -f "$deb" Version)
[[ $version == *-* ]] || fail "a native version ($version) wants changelog.gz, not changelog.Debian.gz"
[[ $(gzip -dc "$changelog" | dpkg-parsechangelog -l - -S Version) == "$version" ]] || fail "changelog version"
for lib in libqt6widgets6 libdeflate0 libc6 qt6-qpa-plugins; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# Built against Qt's private API: tied to the exact Qt that is installed.
abi=$(dpkg-query -W -f='${Provides}' 'libqt6core6*' 2>/dev/null | grep -o 'qt6-base-abi (= [^)]*)' | head -n1 || true)
if [[ -n $abi ]]; then
  [[ $depends == *"$abi"* ]] || fail "Depends lacks $abi: $depends"
fi
contents=$(dpkg-deb -c "$deb")
[[ $contents == *" ./usr/bin/tarvo"* ]] || fail "the package holds no /usr/bin/tarvo"
for file in "share/applications/$id.desktop" share/man/man1/tarvo.1.gz share/doc/tarvo/changelog.Debian.gz \
    share/doc/tarvo/copyright share/icons/hicolor/16x16/apps/$id.png share/tarvo/screenshots/main-window.png; do
  [[ $contents == *" ./usr/$file"* ]] || fail "the package holds no /usr/$file"
done
# lintian, on a package built as scripts/deb builds it (hardened, Release):
# nothing but the tags app/debian/lintian-overrides gives a reason for.
if command -v lintian >/dev/null && grep -q '^TARVO_HARDEN:BOOL=ON' "$build/CMakeCache.txt"; then
  lintian -i -I --pedantic --fail-on error,warning,info,pedantic "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian"; }
fi
echo "installed tree and $(basename "$deb") are sound; Depends: $depends"
