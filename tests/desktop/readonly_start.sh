#!/usr/bin/env bash
# An installed copy whose bin directory it cannot write (a system-wide install
# run by an ordinary user) still starts: it writes its skin library to the
# per-user data directory and loads it from there.
#
# Root ignores file modes, so for root the directory is made read-only with a
# read-only bind mount in a private mount namespace; where that is not
# permitted the test is skipped (exit 77).
set -uo pipefail
cmake=$1
build=$2

tmp=$(mktemp -d)
pid=
. "$(dirname "$0")/stop_program.sh"
. "$(dirname "$0")/start_program.sh"
cleanup() {
  chmod -R u+w "$tmp" 2>/dev/null
  rm -rf "$tmp"
}
trap 'finish_test cleanup' EXIT

DESTDIR=$tmp/root "$cmake" --install "$build" --prefix /usr >/dev/null || { echo "FAIL: install" >&2; exit 1; }
bin=$tmp/root/usr/bin
home=$tmp/home
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
  XDG_RUNTIME_DIR=$home/runtime
export QT_QPA_PLATFORM=offscreen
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

# The library must be written to the per-user directory and mapped from there.
if ! wait_mapped "$pid" "^.* $expected\$"; then
  echo "FAIL: $expected was not written and loaded; output:" >&2
  cat "$tmp/out.log" >&2
  ls -la "$bin" "$(dirname "$expected")" >&2 2>/dev/null
  exit 1
fi

# Still running a moment later: no failure message box, no exit.  Not a
# wait: a failed start shows its box and exits, which must not come.
sleep 1
if ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program ended after loading the library; its output:" >&2
  cat "$tmp/out.log" >&2
  exit 1
fi
if [ -e "$bin/SkinH_EL.dll" ]; then
  echo "FAIL: the library was written into the unwritable $bin" >&2
  exit 1
fi
echo "ok: installed copy started from read-only $bin with the library in $(dirname "$expected")"
