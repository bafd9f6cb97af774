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

stage_start=$(date +%s)
qt="$(scripts/windows-toolchain.sh | tail -n 1)"
echo "Windows tool chain ready in $(( $(date +%s) - stage_start )) s: $qt"

version="$(sed -n 's/^project(Numvella VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
build="$root/build/windows"
game="$build/game"
stage="$build/stage/numvella-$version"
dist="$build/dist"

stage_start=$(date +%s)
"$qt/bin/qt-cmake" -S . -B "$game" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUMVELLA_TESTS="$test" \
  -DNUMVELLA_WERROR=ON >"$build.configure.log" 2>&1 || { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$game"
echo "Windows game built in $(( $(date +%s) - stage_start )) s"

# The portable folder, zipped.
rm -rf "$build/stage" "$dist"
mkdir -p "$dist"
cmake --install "$game" --prefix "$stage" >/dev/null
zip_name="numvella-$version-windows-x64.zip"
(cd "$build/stage" && zip -qr -X "$dist/$zip_name" "numvella-$version")

# The installer installs the same files; it lists each one, so that the
# uninstaller removes exactly what was installed.
files="$build/stage/files.nsh"
remove="$build/stage/remove.nsh"
: >"$files"
: >"$remove"
(cd "$stage" && find . -type d | sort) | while read -r d; do
  d="${d#./}"
  [ "$d" = "." ] && continue
  echo "CreateDirectory \"\$INSTDIR\\${d//\//\\}\"" >>"$files"
done
(cd "$stage" && find . -type f | sort) | while read -r f; do
  f="${f#./}"
  win="${f//\//\\}"
  dir="$(dirname "$f")"
  if [ "$dir" = "." ]; then out='$INSTDIR'; else out="\$INSTDIR\\${dir//\//\\}"; fi
  echo "SetOutPath \"$out\"" >>"$files"
  echo "File \"/oname=\$INSTDIR\\$win\" \"$stage/$f\"" >>"$files"
  echo "Delete \"\$INSTDIR\\$win\"" >>"$remove"
done
echo 'SetOutPath "$INSTDIR"' >>"$files"
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
  d="${d#./}"
  echo "RMDir \"\$INSTDIR\\${d//\//\\}\"" >>"$remove"
done
setup_name="numvella-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DICON="$root/packaging/windows/numvella.ico" -DSTAGE="$stage" -DFILES="$files" -DREMOVE="$remove" \
  -DOUTFILE="$dist/$setup_name" packaging/windows/installer.nsi >"$build/makensis.log" 2>&1 ||
  { cat "$build/makensis.log" >&2; exit 1; }

echo "Windows downloads in build/windows/dist/:"
(cd "$dist" && ls -l --block-size=K "$zip_name" "$setup_name" | awk '{print "  " $NF "  " $5}')

if [ "$test" = ON ]; then
  stage_start=$(date +%s)
  tests/windows/run.sh "$game" "$dist/$zip_name" "$dist/$setup_name"
  echo "Windows tests passed in $(( $(date +%s) - stage_start )) s"
fi
