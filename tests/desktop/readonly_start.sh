#!/usr/bin/env bash
# An installed copy whose bin directory it cannot write (a system-wide install
# run by an ordinary user) still starts: it writes its skin library to the
# per-user data directory and loads it from there.
#
# Root ignores file modes, so for root the directory is made read-only with a
# read-only bind mount in a private mount namespace; where that is not
# permitted the test is skipped (exit 77), as it is without Xvfb, xauth or
# xdotool: the intro on an X display says the start went through.
set -uo pipefail
cmake=$1
build=$2

. "$(dirname "$0")/program.sh"
writable() { chmod -R u+w "$tmp" 2>/dev/null; }
begin_test writable

DESTDIR=$tmp/root "$cmake" --install "$build" --prefix /usr >/dev/null || { echo "FAIL: install" >&2; exit 1; }
bin=$tmp/root/usr/bin
home=$tmp/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_RUNTIME_DIR=$home/runtime
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
need_tools Xvfb xauth xdotool
x11_start_xvfb || { echo "FAIL: no X server" >&2; exit 1; }
expected=$XDG_DATA_HOME/Numvella/numvella/SkinH_EL.dll

if [ "$(id -u)" = 0 ]; then
  if ! start_readonly "$bin" "$bin/numvella" "$tmp/out.log"; then
    echo "SKIP: running as root and no private mount namespace here (unshare -m); cannot make $bin unwritable"
    exit 77
  fi
else
  chmod a-w "$bin"
  "$bin/numvella" >"$tmp/out.log" 2>&1 &
  pid=$!
fi

# The library must be written to the per-user directory and mapped from
# there, and the intro must show: no failure message box, no exit.
if ! wait_started "$pid" "$tmp/out.log" "$expected\$"; then
  echo "FAIL: $expected was not written and loaded, or the game did not start with it; output:" >&2
  cat "$tmp/out.log" >&2
  ls -la "$bin" "$(dirname "$expected")" >&2 2>/dev/null
  exit 1
fi
if [ -e "$bin/SkinH_EL.dll" ]; then
  echo "FAIL: the library was written into the unwritable $bin" >&2
  exit 1
fi
echo "ok: installed copy started from read-only $bin with the library in $(dirname "$expected")"
