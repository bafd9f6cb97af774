#!/usr/bin/env bash
# The Windows tool chain: Debian's MinGW-w64 cross compilers, Wine, NSIS, and
# Qt 6.4.2 (qtbase only) built for 64-bit Windows from Debian's own source
# package, as static libraries, so that the game is one numvella.exe.  The Qt
# build is cached outside the tree and is made again only when its version or
# its configuration changes.
#
# Prints the Qt installation's prefix on its last line of standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
. scripts/lib/packages.sh

QT_VERSION=6.4.2
cache="${NUMVELLA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/numvella}"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 nsis
  cmake ninja-build dpkg-dev qt6-base-dev
  xvfb xauth xdotool imagemagick zip unzip advancecomp python3 patch
)
packages_install "${packages[@]}"

# What the build depends on; a change to any of it makes a new build.
toolchain_file="$root/cmake/mingw-w64-x86_64.cmake"
qt_options=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DCMAKE_BUILD_TYPE=Release
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  # Static libraries and a static C++ runtime: the game and the tests link
  # everything in, and need no DLL but Windows' own.
  -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON
  # Small code, and a section per function so the game's link drops what it
  # never calls.
  "-DCMAKE_CXX_FLAGS_RELEASE=-Os -ffunction-sections -fdata-sections"
  "-DCMAKE_C_FLAGS_RELEASE=-Os -ffunction-sections -fdata-sections"
  # Qt sets its own optimisation level per module (-O2, and -O3 for Core and
  # Gui) over the flags above unless told to optimise for size.
  -DFEATURE_optimize_size=ON -DFEATURE_optimize_full=OFF
  # Only Core, Gui, Widgets, Test and the platform plugins.
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_network=OFF -DFEATURE_xml=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF
  # Widgets, dialogs and document formats the game never shows.  Each is a
  # leaf: nothing the game uses (labels, buttons, edit boxes, the message
  # box, style sheets, the Fusion style the skin draws over) depends on it.
  -DFEATURE_calendarwidget=OFF -DFEATURE_colordialog=OFF -DFEATURE_columnview=OFF
  -DFEATURE_commandlinkbutton=OFF -DFEATURE_datawidgetmapper=OFF
  -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_dockwidget=OFF
  -DFEATURE_errormessage=OFF -DFEATURE_filedialog=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_fontdialog=OFF -DFEATURE_graphicsview=OFF -DFEATURE_inputdialog=OFF
  -DFEATURE_keysequenceedit=OFF -DFEATURE_lcdnumber=OFF -DFEATURE_mdiarea=OFF
  -DFEATURE_progressdialog=OFF -DFEATURE_splashscreen=OFF
  -DFEATURE_syntaxhighlighter=OFF -DFEATURE_undoview=OFF -DFEATURE_wizard=OFF
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_movie=OFF
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_sessionmanager=OFF -DFEATURE_systemtrayicon=OFF
  # Item views and their models, main windows, menu bars, tabs, touch
  # gestures and kinetic scrolling, rich-text browsers and QPicture: no
  # window of the game has one.  The line edit's context menu is a QMenu,
  # which stays.
  -DFEATURE_itemviews=OFF -DFEATURE_itemmodel=OFF -DFEATURE_mainwindow=OFF
  -DFEATURE_menubar=OFF -DFEATURE_tabbar=OFF -DFEATURE_tabwidget=OFF
  -DFEATURE_toolbox=OFF -DFEATURE_gestures=OFF -DFEATURE_scroller=OFF
  -DFEATURE_textbrowser=OFF -DFEATURE_picture=OFF -DFEATURE_animation=OFF
  # Core services the game never asks for: MIME types (their database alone
  # is 390 KB), XML streams, watched files, time zones other than the
  # system's local time, parsing dates from text, and non-Gregorian
  # calendars.
  -DFEATURE_mimetype=OFF -DFEATURE_xmlstream=OFF -DFEATURE_filesystemwatcher=OFF
  -DFEATURE_timezone=OFF -DFEATURE_datetimeparser=OFF
  -DFEATURE_hijricalendar=OFF -DFEATURE_jalalicalendar=OFF
  # The game draws its skin over Fusion; the Vista style is never chosen.
  -DFEATURE_style_windowsvista=OFF
  # Left on on purpose: FreeType (the game draws text through DirectWrite or
  # GDI, but the offscreen platform plugin that the test suites run on needs
  # it), and the raster engine's 64-bit and floating-point paths (without
  # them 6.4.2 paints every translucent colour opaque into a non-premultiplied
  # image).
  # The Windows platform plugin does not compile without OpenGL in 6.4.2.
  -DFEATURE_opengl=ON -DINPUT_opengl=desktop
)
patches=("$root"/scripts/qt-patches/*.patch)
# Qt must come out the same on every machine, byte for byte, since the game
# links it in: the prefix it records (it is compiled into Qt Core) is this
# fixed name, and the real folder under the cache is reached through DESTDIR;
# the source and build folders are mapped to fixed names in every path the
# compiler writes; every time it records (the resource compiler's file times)
# is the source package's own; ar writes no times by default.
install_prefix="/numvella-qt-$QT_VERSION"
reproducible="install prefix $install_prefix; -ffile-prefix-map=<source>=/qtbase,<build>=/qtbase-build; SOURCE_DATE_EPOCH from debian/changelog"
key="$( { echo "$QT_VERSION"; printf '%s\n' "${qt_options[@]}"; echo "$reproducible";
          cat "$toolchain_file" "${patches[@]}";
          x86_64-w64-mingw32-g++-posix --version | head -1; } | sha256sum | cut -c1-12)"
destdir="$cache/qt-$QT_VERSION-mingw64-$key"
prefix="$destdir$install_prefix"

# One Qt build at a time: a second run (another clone, another terminal)
# waits for the first and then uses what it built.
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
  echo "Waiting for another run that is building Qt for Windows in $cache" >&2
  flock 9
fi

if [ ! -f "$prefix/.complete" ]; then
  # A source package needs a deb-src entry.  Add one mirroring the system's
  # own entries, only when there is none.
  if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    src=/etc/apt/sources.list.d/numvella-deb-src.sources
    echo "No deb-src entry: adding $src, a copy of the system's Debian entries for source packages" >&2
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src" >/dev/null
    else
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $SUDO tee /etc/apt/sources.list.d/numvella-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
  fi

  # A build that was interrupted goes on where it stopped.
  work="$cache/qt-build-$key"
  rm -rf "$destdir"
  mkdir -p "$work"
  echo "Building Qt $QT_VERSION for Windows, once, about 30 minutes on two cores (cached in $cache)" >&2
  start=$(date +%s)
  source_dir="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"
  if [ -z "$source_dir" ]; then
    (cd "$work" && apt-get source -qq "qt6-base" >/dev/null 2>&1) || true
    source_dir="$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)"
  fi
  if [ -z "$source_dir" ] || ! grep -q "$QT_VERSION" "$source_dir/.cmake.conf"; then
    echo "windows-toolchain: could not get the source of qt6-base $QT_VERSION" >&2
    exit 1
  fi
  # Small fixes to Qt's own source where a feature left out above breaks the
  # build: each applied once, and skipped when a resumed build finds it there.
  for p in "${patches[@]}"; do
    if ! patch -d "$source_dir" -p1 -R --dry-run -s -f <"$p" >/dev/null 2>&1; then
      patch -d "$source_dir" -p1 -s -f <"$p" || { echo "windows-toolchain: $p does not apply" >&2; exit 1; }
    fi
  done
  # The installed Qt chain-loads the tool chain file it was configured with
  # by its absolute path: a copy beside it, so that it outlives the clone
  # that built it.
  mkdir -p "$destdir"
  cp "$toolchain_file" "$destdir/mingw-w64-x86_64.cmake"
  SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -STimestamp)"
  export SOURCE_DATE_EPOCH
  maps="-ffile-prefix-map=$source_dir=/qtbase -ffile-prefix-map=$work/build=/qtbase-build"
  cmake -S "$source_dir" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$destdir/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$install_prefix" \
    "-DCMAKE_C_FLAGS=$maps" "-DCMAKE_CXX_FLAGS=$maps" \
    "${qt_options[@]}" >"$work/configure.log" 2>&1 || {
      tail -40 "$work/configure.log" >&2; exit 1; }
  total=$(ninja -C "$work/build" -n 2>/dev/null | grep -c '^\[' || true)
  echo "  configured; $total build steps" >&2
  # Progress every 100 steps, so a long quiet build is not taken for a hang.
  if ! nice -n 10 ninja -C "$work/build" -k 0 -j"$(nproc)" 2>&1 | tee "$work/build.log" |
    awk -v total="$total" '/^\[[0-9]+\/[0-9]+\]/ { split(substr($1,2),a,"/"); if (a[1] % 100 == 0) { printf "  Qt for Windows: %d/%d steps\n", a[1], a[2] > "/dev/stderr"; fflush("/dev/stderr") } }
                           /FAILED:|error:/ { print > "/dev/stderr" }'; then
    echo "windows-toolchain: the Qt build failed; see $work/build.log" >&2
    exit 1
  fi
  DESTDIR="$destdir" cmake --install "$work/build" >/dev/null
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "  Qt for Windows built in $(( ($(date +%s) - start) / 60 )) min" >&2
  # Older builds of another configuration are of no more use.
  find "$cache" -maxdepth 1 -name "qt-*-mingw64-*" ! -name "$(basename "$destdir")" -exec rm -rf {} +
fi
echo "$prefix"
