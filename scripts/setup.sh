#!/usr/bin/env bash
# Installs what is missing, and stays quick and silent on a machine that
# already has everything.
#
#   scripts/setup.sh          what building and playing need
#   scripts/setup.sh --test   that, plus what the tests and the package need
set -euo pipefail
. "$(dirname "$0")/lib/packages.sh"

mode=play
case "${1:-}" in
  "") ;;
  --test) mode=test ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

# Building and playing: the compiler, the build tools, Qt's development files,
# the two font families the program maps its Windows faces to (WenQuanYi for
# the Chinese text, Lato for the number labels; see platform/fonts.cpp) and
# Qt's own Chinese texts for the message box buttons and context menus.
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev
  fonts-wqy-microhei fonts-lato
  qt6-translations-l10n
)

# Tests add: GoogleTest and Google Benchmark, clang for libFuzzer and the
# sanitizer runtimes, a headless X server and a way to find its windows, an
# accessibility bus and client, the desktop-file and AppStream validators, the
# other CJK family the substitutions fall back to, locales that write numbers
# differently, a JavaScript engine the evaluator is checked against, and the
# tools that build, check and install the Debian package.
if [ "$mode" = test ]; then
  packages+=(
    fonts-noto-cjk
    googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth xdotool imagemagick
    at-spi2-core gir1.2-atspi-2.0 python3-gi libglib2.0-bin dbus
    desktop-file-utils appstream
    locales
    qt6-declarative-dev
    debhelper dpkg-dev fakeroot lintian passwd
  )
fi

packages_install "${packages[@]}"

if [ "$mode" = test ]; then
  # Locales with a decimal comma and the program's own language, generated
  # only when the system does not have them yet.  locale -a spells them
  # without the dash ("de_DE.utf8").
  wanted=(de_DE.UTF-8 ru_RU.UTF-8 zh_CN.UTF-8)
  have="$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')"
  need=()
  for l in "${wanted[@]}"; do
    short="$(echo "${l%%.*}.utf8" | tr '[:upper:]' '[:lower:]')"
    grep -qx "$short" <<<"$have" || need+=("$l")
  done
  if [ ${#need[@]} -gt 0 ]; then
    echo "Generating locales: ${need[*]}"
    for l in "${need[@]}"; do
      if grep -q "^# *$l UTF-8" /etc/locale.gen; then
        as_root sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
      elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
        echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
      fi
    done
    as_root locale-gen >/dev/null
  fi
fi
