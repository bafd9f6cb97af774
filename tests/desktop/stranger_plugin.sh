#!/usr/bin/env bash
# The real program in a shared program folder (root's, world-writable,
# sticky) where another user has left a Qt image plugin that claims PNG, in
# imageformats/ beside the program and in a folder that a qt.conf beside the
# program names as Qt's plugin folder.  The plugin's code must not run as the
# player, and the intro must still show.  First the same plugin is named
# through QT_PLUGIN_PATH, the player's own setting, which Qt must still
# follow: that shows the plugin would run if Qt looked there.  Last, without
# /proc (a tmpfs over it, in a mount namespace of its own) the system cannot
# say where the program is and Qt takes the folder from argv[0]: started as
# ./numvella from the shared folder, the plugin must not run either.
# Root only (a throwaway user); 77 otherwise, or without Xvfb or xdotool.
set -uo pipefail
program=$1
plugin=$2

if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root"; exit 77; fi
for tool in Xvfb xdotool runuser useradd; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
tmp=$(mktemp -d)
pid='' user='' xvfb_pid=''  # what cleanup ends, once set
. "$(dirname "$0")/stop_program.sh"
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/start_program.sh"
cleanup() {
  stop_program
  stop_xvfb
  remove_stranger
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$tmp/out.log" ] && { echo "--- program output:" >&2; cat "$tmp/out.log" >&2; }
  exit 1
}

shared_with_stranger "$program" "$plugin"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/runtime XDG_CACHE_HOME=$tmp/cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM QT_PLUGIN_PATH QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
export NUMVELLA_TEST_STRANGER_MARK=$tmp/stranger-code-ran

# shellcheck disable=SC2016
runuser -u "$user" -- sh -c '
  mkdir -p "$1/imageformats" "$1/elsewhere/imageformats" &&
  cp "$2" "$1/imageformats/libstranger.so" && cp "$2" "$1/elsewhere/imageformats/libstranger.so" &&
  printf "[Paths]\nPlugins=%s\n" "$1/elsewhere" >"$1/qt.conf"' sh "$shared" "$offered" ||
  fail "the stranger could not leave the plugin"

start_xvfb 1280x800x24

# Starts the game with the given settings and waits for its intro.
start() {
  rm -f "$NUMVELLA_TEST_STRANGER_MARK"
  env DISPLAY="$display" "$@" "$shared/numvella" >"$tmp/out.log" 2>&1 &
  pid=$!
  [ -n "$(visible_window)" ] || fail "$*: no visible intro within 30 s"
  sleep 1  # the intro's pictures have been read by now
}

start QT_PLUGIN_PATH="$shared"
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] || fail "with QT_PLUGIN_PATH naming the folder the plugin did not run: the test proves nothing"
stop_program

start
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "the stranger's plugin ran as the player"
grep -q libstranger "/proc/$pid/maps" && fail "the stranger's plugin is mapped"
stop_program

# Without /proc the game cannot load its skin library and shows its error
# box; whatever window it shows, by then Qt has looked for its plugins.
rm -f "$NUMVELLA_TEST_STRANGER_MARK"
(cd "$shared" && exec env DISPLAY="$display" unshare -m --propagation private \
  sh -c 'mount -t tmpfs none /proc && exec ./numvella') >"$tmp/out.log" 2>&1 &
pid=$!
shown=
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  shown=$(DISPLAY=$display xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
  [ -n "$shown" ] && break
  sleep 0.1
done
[ -n "$shown" ] || fail "without /proc: no window within 30 s"
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "without /proc the stranger's plugin ran as the player"
stop_program
echo "ok: the plugin a stranger left beside the program (and the one its qt.conf pointed to) did not run; the intro showed; nor without /proc"
