#!/usr/bin/env bash
# The real program on a real X display (Xvfb, 1280x800) with display scale
# settings it cannot use: each is ignored with a line on standard error, and
# the intro comes up at the size it has without them.  Usable settings still
# scale it.  Exit 77 without Xvfb, xauth or xdotool.
set -uo pipefail
program=$1

. "$(dirname "$0")/program.sh"
need_tools Xvfb xauth xdotool
begin_test
export HOME=$tmp XDG_RUNTIME_DIR=$tmp/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
x11_start_xvfb 1280x800x24 || fail "no X server"
mkdir -p "$tmp/game"
cp "$program" "$tmp/game/numvella"

# Starts the game with the given environment settings and sets $size to its
# intro's width x height.
intro_size() {
  env "$@" "$tmp/game/numvella" >/dev/null 2>"$tmp/err.log" &
  pid=$!
  local id
  id=$(x11_wait_process_window "$pid" '^Numvella$') || fail "$*: no intro"
  eval "$(xdotool getwindowgeometry --shell "$id")"
  size=${WIDTH}x$HEIGHT
  stop_program
  pid=
}

intro_size
plain=$size
[ "${plain%x*}" -ge 200 ] && [ "${plain%x*}" -le 640 ] || fail "the intro at no setting is $plain"

for value in 0 nan inf 1e9 1e-4 -1 abc; do
  intro_size QT_SCALE_FACTOR="$value"
  [ "$size" = "$plain" ] || fail "QT_SCALE_FACTOR=$value: the intro is $size, not $plain"
  grep -qF "QT_SCALE_FACTOR=\"$value\" ignored" "$tmp/err.log" || fail "QT_SCALE_FACTOR=$value: no line says it was ignored"
done
for value in inf '1e9;2' '-1;x=0'; do
  intro_size QT_SCREEN_SCALE_FACTORS="$value"
  [ "$size" = "$plain" ] || fail "QT_SCREEN_SCALE_FACTORS=$value: the intro is $size, not $plain"
  grep -qF "QT_SCREEN_SCALE_FACTORS \"${value%%;*}\"" "$tmp/err.log" ||
    fail "QT_SCREEN_SCALE_FACTORS=$value: no line says it was ignored"
done

# Usable settings are kept.
double=$((${plain%x*} * 2))x$((${plain#*x} * 2))
for setting in QT_SCALE_FACTOR=2 'QT_SCREEN_SCALE_FACTORS=2;inf'; do
  intro_size "$setting"
  [ "$size" = "$double" ] || fail "$setting: the intro is $size, not $double"
done
grep -q "ignored" "$tmp/err.log" || fail "QT_SCREEN_SCALE_FACTORS=2;inf: no line says inf was ignored"
echo "ok: every unusable scale setting was ignored and said so; the intro stayed $plain; 2 still made it $double"
