#!/usr/bin/env bash
# Standard error can never end or hang the game: started with it closed, as
# a pipe whose reader has gone, or as a file already past the file size
# limit, with a setting that makes the program write a line there at once (a
# scale factor it ignores), the game still shows its windows, and Esc, Esc
# ends it with status 0.  With standard error closed, a damaged skin library
# makes it write its cause line once the display is connected: the error box
# still shows, and closing it ends the game with status 1.
# Usage: standard_error.sh PROGRAM
set -uo pipefail
. "$(dirname "$0")/../../scripts/lib/x11.sh"
x11_under_xvfb --timeout 150 "$0" "$@"
program=$1

. "$(dirname "$0")/program.sh"
begin_test
private_home "$tmp"
mkdir -p "$tmp/game"
cp "$program" "$tmp/game/numvella"
unset QT_QPA_PLATFORM XDG_DATA_HOME
# Ignored with a line on standard error, first thing.
export QT_SCALE_FACTOR=huge ASAN_OPTIONS=detect_leaks=0

fail() { echo "FAIL ($1): $2" >&2; exit 1; }

# Waits for a window of the game, then ends it with Esc and expects the
# status.
played() {
  local name=$1 expected=$2
  if ! x11_wait_process_window "$pid" >/dev/null; then
    x11_running "$pid" && fail "$name" "no window (hung)"
    wait "$pid"
    fail "$name" "ended with status $? before showing a window"
  fi
  end_with_escape 30 || fail "$name" "still running after 30 s of Esc"
  [ "$status" = "$expected" ] || fail "$name" "status $status, not $expected"
  echo "ok: $name"
}

# Closed: the display connection must not take its number, or the cause
# line would go into the display's stream.
"$tmp/game/numvella" 2>&- &
pid=$!
played "standard error closed" 0
echo "not a library" >"$tmp/game/SkinH_EL.dll"
"$tmp/game/numvella" 2>&- &
pid=$!
played "standard error closed, a damaged library" 1
rm "$tmp/game/SkinH_EL.dll"

# A pipe nobody reads: a FIFO opened for reading and writing on 3, then for
# writing alone on 4; once 3 is closed, 4 has no reader left.
mkfifo "$tmp/pipe"
exec 3<>"$tmp/pipe" 4>"$tmp/pipe" 3<&-
"$tmp/game/numvella" 2>&4 &
pid=$!
exec 4>&-
played "standard error a pipe without a reader" 0

# A file already past the size limit (ulimit -f counts 512-byte blocks).
head -c 4096 /dev/zero >"$tmp/err.log"
(ulimit -f 4 && exec "$tmp/game/numvella" 2>>"$tmp/err.log") &
pid=$!
played "standard error a file past ulimit -f" 0
