#!/usr/bin/env bash
# Builds the game for 64-bit Windows on Debian and writes what a Windows
# player downloads into build/windows/dist/:
#   numvella-<version>-windows-x64.zip   unpack anywhere, run numvella.exe
#   numvella-<version>-setup.exe         installer (Program Files, Start menu)
#
#   scripts/windows.sh          the zip and the installer
#   scripts/windows.sh --test   that, then every Windows test under Wine
#
# The first run builds Qt for Windows (about half an hour); later runs reuse it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

test=OFF
case "${1:-}" in
  "") ;;
  --test) test=ON ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# One commit gives the same downloads byte for byte, wherever and whenever it
# is built: every time recorded in them (the resource compiler's file times,
# the zip's entry times, the installer's file times) is the commit's own, and
# the time zone and the order of files are fixed.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
                       dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)"
fi
export SOURCE_DATE_EPOCH TZ=UTC
sorted() { LC_ALL=C sort "$@"; }

stage_start=$(date +%s)
qt="$(scripts/windows-toolchain.sh | tail -n 1)"
echo "Windows tool chain ready in $(( $(date +%s) - stage_start )) s: $qt"

version="$(sed -n 's/^project(Numvella VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
build="$root/build/windows"
game="$build/game"
stage="$build/stage/numvella-$version"
dist="$build/dist"

# Everything under build/windows was configured with one Qt; when the tool
# chain's configuration changed, Qt is in another folder and the old one is
# gone, so those build folders would point at nothing.
if [ "$(cat "$build/qt-prefix" 2>/dev/null)" != "$qt" ]; then
  rm -rf "$build"
fi
mkdir -p "$build"
echo "$qt" >"$build/qt-prefix"
stage_start=$(date +%s)
"$qt/bin/qt-cmake" -S . -B "$game" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUMVELLA_TESTS="$test" \
  -DNUMVELLA_WERROR=ON >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$game"
echo "Windows game built in $(( $(date +%s) - stage_start )) s"

# The portable folder, zipped: numvella.exe and the licence texts.
rm -rf "$build/stage" "$dist"
mkdir -p "$dist"
cmake --install "$game" --prefix "$stage" >/dev/null
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip_name="numvella-$version-windows-x64.zip"
(cd "$build/stage" && find "numvella-$version" | sorted | zip -q -X -9 "$dist/$zip_name" -@)
# Deflated again by a more thorough search: still plain deflate, which every
# unzip reads, and about 3 % smaller.
advzip -q -z -3 "$dist/$zip_name"

# The installer installs the same files.  It names each one with its size,
# so that it can refuse a folder where another program's file has one of
# those names, and it and the uninstaller remove only what was installed, as
# it was installed.
files="$build/stage/files.nsh"
{
  for order in "" -r; do
    if [ -z "$order" ]; then echo "!macro NUMVELLA_DIRECTORIES ACTION"; else echo "!macro NUMVELLA_DIRECTORIES_DEEPEST_FIRST ACTION"; fi
    (cd "$stage" && find . -mindepth 1 -type d | sorted $order) | while read -r d; do
      d="${d#./}"
      echo "  !insertmacro \${ACTION} \"${d//\//\\}\""
    done
    echo "!macroend"
  done
  echo "!macro NUMVELLA_FILES ACTION"
  (cd "$stage" && find . -type f | sorted) | while read -r f; do
    f="${f#./}"
    echo "  !insertmacro \${ACTION} \"${f//\//\\}\" \"$stage/$f\" $(stat -c %s "$stage/$f")"
  done
  echo "!macroend"
} >"$files"
setup_name="numvella-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DICON="$root/packaging/windows/numvella.ico" -DFILES="$files" \
  -DOUTFILE="$dist/$setup_name" packaging/windows/installer.nsi >"$build/makensis.log" 2>&1 ||
  { cat "$build/makensis.log" >&2; exit 1; }

# The sums a player or a download site checks a download against:
#   sha256sum -c SHA256SUMS
(cd "$dist" && sha256sum "$zip_name" "$setup_name" >SHA256SUMS)

# What a player downloads, against the targets of one file: the program at
# most 16 MB, the zip at most 8 MB.
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1e6 }'; }
exe_bytes=$(stat -c %s "$stage/numvella.exe")
zip_bytes=$(stat -c %s "$dist/$zip_name")
unpacked_bytes=$(find "$stage" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
skin_bytes=$(stat -c %s "$game/skinlib/SkinH_EL.dll")
setup_bytes=$(stat -c %s "$dist/$setup_name")
verdict() { if [ "$1" -le "$2" ]; then echo "target $(mb "$2"): met"; else echo "target $(mb "$2"): NOT met"; fi; }
echo "Windows downloads in build/windows/dist/:"
echo "  numvella.exe      $(mb "$exe_bytes")  ($(verdict "$exe_bytes" 16000000)), of which the skin library $(mb "$skin_bytes")"
echo "  $zip_name  $(mb "$zip_bytes")  ($(verdict "$zip_bytes" 8000000)), $(mb "$unpacked_bytes") unpacked"
echo "  $setup_name  $(mb "$setup_bytes")"

if [ "$test" = ON ]; then
  stage_start=$(date +%s)
  tests/windows/run.sh "$game" "$dist/$zip_name" "$dist/$setup_name"
  echo "Windows tests passed in $(( $(date +%s) - stage_start )) s"
fi
