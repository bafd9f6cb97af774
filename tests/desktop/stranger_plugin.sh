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
# ./numvella from the shared folder, or by its absolute path from there or
# from a third folder, the plugin must not run either.
# Each check waits until the intro is on screen with its picture (without
# /proc, until the error box is): Qt looks for image plugins when it reads
# the first picture, so by then a plugin it would load has run; the intro's
# window alone may come before.  With QT_PLUGIN_PATH the same wait must find
# the plugin's mark, which shows that it waited long enough.
# Root only (a throwaway user); 77 otherwise, or without Xvfb, xauth,
# xdotool or ImageMagick.
set -uo pipefail
program=$1
plugin=$2

if [ "$(id -u)" != 0 ]; then echo "SKIP: needs root"; exit 77; fi
. "$(dirname "$0")/program.sh"
need_tools Xvfb xauth xdotool import compare convert runuser useradd
root=$(cd "$(dirname "$0")/../.." && pwd)
begin_test

shared_with_stranger "$program" "$plugin"
private_home "$tmp"
export XDG_CACHE_HOME=$tmp/cache
unset QT_QPA_PLATFORM QT_PLUGIN_PATH QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS WAYLAND_DISPLAY
export NUMVELLA_TEST_STRANGER_MARK=$tmp/stranger-code-ran

# shellcheck disable=SC2016
runuser -u "$user" -- sh -c '
  mkdir -p "$1/imageformats" "$1/elsewhere/imageformats" &&
  cp "$2" "$1/imageformats/libstranger.so" && cp "$2" "$1/elsewhere/imageformats/libstranger.so" &&
  printf "[Paths]\nPlugins=%s\n" "$1/elsewhere" >"$1/qt.conf"' sh "$shared" "$offered" ||
  fail "the stranger could not leave the plugin"

x11_start_xvfb 1280x800x24 || fail "no X server"
# Above the intro's text, nothing covers its picture.
read -r strip_x strip_height strip_width _ < <(python3 "$root/scripts/form_point.py" "$root/ui/intro_window.ui" 透明标签1 rect)

# Starts the game with the given settings and waits for its intro, with its
# picture on screen.
start() {
  rm -f "$NUMVELLA_TEST_STRANGER_MARK"
  env "$@" "$shared/numvella" >"$tmp/out.log" 2>&1 &
  pid=$!
  local intro
  intro=$(x11_wait_process_window "$pid" '^Numvella$') || fail "$*: no intro"
  x11_wait_showing "$intro" "$root/assets/pictures/intro_bg.png" "$strip_x" 0 "$strip_width" "$strip_height" ||
    fail "$*: the intro did not show its picture"
}

# Starts the game from FOLDER as COMMAND (./numvella from the shared
# folder, or its absolute path, as a desktop entry or a file manager starts
# it, from there or from a third folder), with the given settings, where
# /proc is an empty tmpfs: it cannot load its skin library and shows its
# error box, whose icon is a picture too, read before the box is shown.
start_without_proc() {
  local folder=$1 command=$2
  shift 2
  rm -f "$NUMVELLA_TEST_STRANGER_MARK"
  (cd "$folder" && exec env "$@" unshare -m --propagation private \
    sh -c 'mount -t tmpfs none /proc && exec "$0"' "$command") >"$tmp/out.log" 2>&1 &
  pid=$!
  x11_wait_process_window "$pid" '^信息：$' >/dev/null || fail "without /proc $*: no error box"
}

start QT_PLUGIN_PATH="$shared"
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] || fail "with QT_PLUGIN_PATH naming the folder the plugin did not run: the test proves nothing"
stop_program

start
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "the stranger's plugin ran as the player"
grep -q libstranger "/proc/$pid/maps" && fail "the stranger's plugin is mapped"
stop_program

start_without_proc "$shared" ./numvella QT_PLUGIN_PATH="$shared"
[ -e "$NUMVELLA_TEST_STRANGER_MARK" ] ||
  fail "without /proc, with QT_PLUGIN_PATH naming the folder the plugin did not run: the test proves nothing"
stop_program

third=$tmp/third
mkdir -p "$third"
for way in "$shared ./numvella" "$shared $shared/numvella" "$third $shared/numvella"; do
  read -r folder command <<<"$way"
  start_without_proc "$folder" "$command"
  [ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "without /proc, started as $command from $folder, the stranger's plugin ran"
  stop_program
done
echo "ok: the plugin a stranger left beside the program (and the one its qt.conf pointed to) did not run; the intro showed; nor without /proc, started by a relative or an absolute path, from its folder or another"
