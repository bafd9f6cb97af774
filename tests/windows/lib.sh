# shellcheck shell=bash
# What every Windows test suite does, sourced by each: a headless X server,
# a fresh Wine prefix on a Chinese system that goes when the suite ends,
# bounded waits and clicks, and the game's start and end.
#
#   . "$(dirname "$0")/lib.sh"
#   wine_suite_start "$0" BUILD_DIR [ZIP [SETUP_EXE]]
#       sets $build, $zip and $setup to those given, runs the suite again
#       under Xvfb, then makes the prefix; $work is its scratch folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=../../scripts/lib/x11.sh
. "$root/scripts/lib/x11.sh"

intro_title='^Numvella$'
main_title='^Verdelin精品【Numvella】$'
unlock_on_exit=()   # folders a suite made immutable, released on every path

wine_suite_start() {  # script build-dir [zip [setup-exe]]
  # shellcheck disable=SC2034  # the suites' own
  {
    build="$(cd "$2" && pwd)"
    zip="" setup=""
    if [ $# -ge 3 ]; then zip="$(realpath "$3")"; fi
    if [ $# -ge 4 ]; then setup="$(realpath "$4")"; fi
  }
  x11_under_xvfb "$@"
  work="$(mktemp -d /tmp/numvella-wine.XXXXXX)"
  export WINEPREFIX="$work/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts in a fresh prefix
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8  # Wine then runs code page 936, as Chinese Windows
  unset QT_QPA_PLATFORM
  trap wine_suite_end EXIT
  step "a fresh Wine prefix"
  wineboot -i >/dev/null 2>&1
  wineserver -w
}

wine_suite_end() {
  local dir
  for dir in "${unlock_on_exit[@]}"; do chattr -i "$dir" 2>/dev/null || true; done
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

# Waiting for windows and clicking in them, each wait bounded, through the
# shared helpers; a wait that runs out fails the test.
wait_for() {  # seconds what command...: until the command succeeds
  local seconds=$1 what=$2
  shift 2
  x11_poll "$seconds" "FAIL: $what: not within $seconds s" "$@" || exit 1
}
visible() {  # title-pattern: prints the ids of visible windows with that title
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
click() {  # window-id form object-name
  x11_click "$1" "$root/ui/$2" "$3" || fail "no control $3 in $2"
}
click_and_wait() {  # window-id form object-name: clicks, then waits for the window to show it
  local before
  before="$(x11_picture_sum "$1")"
  click "$@"
  x11_wait_changed "$1" "$before" || exit 1
}
wait_exit() {  # pid seconds: the process's status; fails when it does not end in time
  local pid=$1 watchdog status=0
  # Its output goes nowhere, so that the sleep a killed watchdog leaves
  # behind holds no pipe of the test's open.
  (exec >/dev/null 2>&1; sleep "$2" && kill -TERM "$pid" && echo timeout >"$work/watchdog") &
  watchdog=$!
  rm -f "$work/watchdog"
  wait "$pid" || status=$?
  # SIGKILL: a copy of this shell that has not yet become the watchdog ends
  # a SIGTERM by running the suite's EXIT trap.
  kill -KILL "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  [ ! -e "$work/watchdog" ] || fail "the program did not end within $2 s"
  return "$status"
}
# A command line given to Wine as it stands: an uninstaller run in place
# (_?=, which must come last and unquoted) returns the real status.
wine_raw() {  # command line
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" | iconv -f UTF-8 -t GBK >"$work/raw.bat"
  wine cmd /c "$(winepath -w "$work/raw.bat")"
}

files_in() {  # folder: its files, byte-wise sorted, on one line
  (cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
}
listing() {  # folder: its files with their sizes and times, to compare before and after
  (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort)
}

unpack_zip() {  # zip: unpacks it under $work and sets $top, the one folder it must hold
  local unpacked="$work/zip"
  mkdir -p "$unpacked"
  unzip -q "$1" -d "$unpacked"
  top="$(find "$unpacked" -mindepth 1 -maxdepth 1)"
  if [ "$(echo "$top" | wc -l)" != 1 ] || [ ! -d "$top" ]; then fail "the zip does not hold one folder"; fi
}

# The game: started in a folder with $pid its process and its standard error
# in $work/stderr; its intro and main window, by title and client size.
launch() {  # folder [arguments...]
  local dir=$1
  shift
  (cd "$dir" && wine numvella.exe "$@" 2>"$work/stderr") &
  pid=$!
}
wait_intro() {  # what: sets $intro
  intro=$(x11_wait_window "$intro_title" 582 369) || fail "no intro window of 582 x 369 ($1)"
}
wait_main() {  # what: sets $main
  main=$(x11_wait_window "$main_title" 452 259) || fail "no main window titled ${main_title//[\^$]/} ($1)"
}
leave_game() {  # what: Esc on the intro, then on the main window
  xdotool key --window "$intro" Escape
  wait_main "$1"
  xdotool key --window "$main" Escape
}
# Starts the game in a folder, passes the intro and leaves the main window
# with Esc, expecting status 0.
start_and_leave() {  # folder [arguments...]
  local what="arguments: ${*:2}"
  launch "$@"
  wait_intro "$what"
  leave_game "$what"
  wait_exit "$pid" 30 || fail "ended with status $? ($what)"
}
# A start that cannot go on: the error box comes instead of the intro, Return
# closes it, and the program ends with the expected status and the cause on
# standard error.
expect_error_box() {  # what status|nonzero
  local box status=0
  box=$(x11_wait_window '^信息：$') || fail "$1: no error box"
  [ -z "$(visible "$intro_title")" ] || fail "$1: the intro came up"
  xdotool key --window "$box" Return
  wait_exit "$pid" 30 || status=$?
  if [ "$2" = nonzero ]; then
    [ "$status" != 0 ] || fail "$1: the program ended with status 0"
  else
    [ "$status" = "$2" ] || fail "$1: the program ended with status $status, not $2"
  fi
  grep -q 'SkinH_EL.dll' "$work/stderr" || fail "$1: standard error does not give the cause: $(cat "$work/stderr")"
  echo "    $1: status $status; stderr: $(grep -m1 'numvella:' "$work/stderr" || head -1 "$work/stderr")"
}
