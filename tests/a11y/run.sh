#!/usr/bin/env bash
# Plays one round through the accessibility bus, as a screen reader would.
# Usage: run.sh PROGRAM.  Starts its own X display and session bus.
set -euo pipefail
program=$(readlink -f "$1")
here=$(dirname "$(readlink -f "$0")")

. "$here/../../scripts/lib/x11.sh"
x11_under_xvfb --timeout 120 dbus-run-session -- "$0" "$@"

/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  kill "$launcher" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bus_up() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1
}
x11_poll 10 "the accessibility bus did not come up within 10 s" bus_up

# A copy of its own, so the skin library is written into a fresh directory.
cp "$program" "$work/numvella"
unset QT_QPA_PLATFORM
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 "$work/numvella" &
app=$!
/usr/bin/python3 "$here/play.py" "$app"
