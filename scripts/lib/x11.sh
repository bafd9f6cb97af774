# shellcheck shell=bash
# Driving programs' windows from outside, on a headless X server: starting
# the server, waiting for a window (of a title, or of a process), clicking a
# control of a Qt Designer form, taking and comparing a window's picture.
# Sourced, not run; needs Xvfb, xauth, xdotool, python3 (to read the forms)
# and, for pictures, ImageMagick.  Every wait is bounded: it says what it
# waited for on standard error and returns 1 when its time runs out.
#
#   x11_start_xvfb [SIZE]
#       Starts Xvfb with one screen of SIZE (default 1280x800x24) on a
#       display number the server picks itself (-displayfd), so runs in
#       parallel cannot collide, and with a fresh cookie, so only clients
#       given $XAUTHORITY may connect.  Exports DISPLAY and XAUTHORITY
#       (a file another user may be given a copy of) and returns once the
#       server accepts clients; returns 1 with the server's log when none
#       came up within 30 s.  x11_stop_xvfb ends it; a script's cleanup
#       calls it.
#
#   x11_under_xvfb [--timeout SECONDS] COMMAND [ARGUMENTS...]
#       Returns at once when this script already runs under the X server
#       that x11_under_xvfb started (NUMVELLA_UNDER_XVFB is set); otherwise
#       runs COMMAND under a server of its own (x11_start_xvfb) and exits
#       with COMMAND's status once it has ended the server: it never
#       returns.  COMMAND is normally the script itself: x11_under_xvfb "$0"
#       "$@".  --timeout ends COMMAND after SECONDS.  A script that must do
#       some work only once, outside, tests [ -z "${NUMVELLA_UNDER_XVFB:-}" ]
#       before calling it.
#
#   x11_poll SECONDS MESSAGE COMMAND [ARGUMENTS...]
#       Runs COMMAND every 50 ms until it succeeds; after SECONDS says
#       MESSAGE on standard error and returns 1.
#
#   x11_poll_process PID SECONDS WHAT COMMAND [ARGUMENTS...]
#       The same while the process PID runs: returns 1 when SECONDS pass
#       first, 2 when PID ends first, saying which, after WHAT.
#
#   x11_running PID
#       True while PID runs; a process that has ended but has not been
#       waited for counts as ended.
#
#   x11_wait_window PATTERN [WIDTH HEIGHT] [SECONDS]
#       Waits until a visible window whose title matches PATTERN (an
#       extended regular expression) is mapped, with that client size when
#       WIDTH and HEIGHT are given, and prints its id (default 30 s).
#
#   x11_wait_process_window PID [PATTERN] [SECONDS]
#       Waits until the process PID has a visible window, titled to match
#       PATTERN when given, and prints its id; as x11_poll_process, returns
#       2 when PID ends first (default 30 s: a sanitizer build starts
#       slowly).  Only that process's windows count: one an earlier start
#       left may not be gone yet.
#
#   x11_process_windows PID [PATTERN]
#       Prints the ids of the visible windows of the process PID (titled to
#       match PATTERN when given); returns 1 when it has none.
#
#   x11_wait_gone WINDOW [SECONDS]
#       Waits until WINDOW is no longer visible (unmapped or destroyed).
#
#   x11_click WINDOW FORM CONTROL [SCALE]
#       Clicks the middle of CONTROL, found by its object name in FORM (a
#       .ui file), inside WINDOW shown at the device pixel ratio SCALE
#       (default 1).  Returns once the pointer is there and the click is
#       sent; what the click brings is the caller's to wait for.
#
#   x11_picture_sum WINDOW
#       Prints a checksum of the window's picture as the X server has it.
#
#   x11_wait_changed WINDOW SUM [SECONDS]
#       Waits until the window's picture differs from SUM (taken before an
#       action): the program has drawn what the action brought.
#
#   x11_wait_still WINDOW [QUIET_SECONDS] [SECONDS]
#       Waits until the window's picture stays the same for QUIET_SECONDS
#       (default 0.5): whatever the program was drawing is drawn.
#
#   x11_wait_showing WINDOW PICTURE X Y WIDTH HEIGHT [SECONDS]
#       Waits until the rectangle X Y WIDTH HEIGHT of WINDOW shows the same
#       rectangle of PICTURE (a file) stretched to the window's size: the
#       program has read that picture and drawn it.  The rectangle is one no
#       control covers.  Close, not exact: the program scales the picture
#       its own way (default 30 s).
#
#   x11_shoot WINDOW FILE
#       Saves the window's area of the screen as a picture.

x11_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

x11_start_xvfb() {
  local size=${1:-1280x800x24} cookie number=
  x11_xvfb_dir=$(mktemp -d) || return 1
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # The server takes every cookie in the file, whatever display it names;
  # the display's own entry, for clients, is added once it is known.
  : >"$x11_xvfb_dir/auth"
  xauth -q -f "$x11_xvfb_dir/auth" add :0 . "$cookie" || return 1
  mkfifo "$x11_xvfb_dir/display"
  # -noreset: a server resets when its last client leaves, and a program
  # started in that moment cannot connect; scripts start programs one after
  # another.  The display number comes through the FIFO once the server
  # accepts clients, and end of file if it dies first.
  Xvfb -displayfd 3 -nolisten tcp -noreset -auth "$x11_xvfb_dir/auth" -screen 0 "$size" \
    3>"$x11_xvfb_dir/display" >"$x11_xvfb_dir/log" 2>&1 &
  x11_xvfb_pid=$!
  read -r -t 30 number <"$x11_xvfb_dir/display"
  if [ -z "$number" ]; then
    echo "Xvfb did not start within 30 s:" >&2
    cat "$x11_xvfb_dir/log" >&2
    x11_stop_xvfb
    return 1
  fi
  xauth -q -f "$x11_xvfb_dir/auth" add ":$number" . "$cookie" || return 1
  export DISPLAY=:$number XAUTHORITY=$x11_xvfb_dir/auth
}

x11_stop_xvfb() {
  if [ -n "${x11_xvfb_pid:-}" ]; then
    kill "$x11_xvfb_pid" 2>/dev/null || true
    wait "$x11_xvfb_pid" 2>/dev/null || true
  fi
  if [ -n "${x11_xvfb_dir:-}" ]; then rm -rf "$x11_xvfb_dir"; fi
  x11_xvfb_pid='' x11_xvfb_dir=''
}

x11_under_xvfb() {
  [ -n "${NUMVELLA_UNDER_XVFB:-}" ] && return 0
  local limit=() status=0 child
  if [ "${1:-}" = --timeout ]; then
    limit=(timeout "$2")
    shift 2
  fi
  x11_start_xvfb 1280x800x24 || exit 1
  # In the background, so that a signal to this shell ends the command and
  # the server at once rather than once the command has ended.
  NUMVELLA_UNDER_XVFB=1 "${limit[@]}" "$@" <&0 &
  child=$!
  # (Each step may fail: the script may have set -e.)
  trap 'kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; x11_stop_xvfb; exit 143' TERM INT HUP
  wait "$child" || status=$?
  x11_stop_xvfb
  exit "$status"
}

# Monotonic enough for a deadline: the shell's own clock, in milliseconds.
x11_now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}

x11_deadline() {  # seconds (may be fractional): prints the deadline in ms
  echo $(($(x11_now_ms) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }')))
}

x11_running() {
  kill -0 "$1" 2>/dev/null && ! grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null
}

# The one polling loop: PID empty for none; each message said when its turn
# comes.
x11_poll_loop() {  # pid seconds timeout-message ended-message command...
  local pid=$1 seconds=$2 timed_out=$3 ended=$4 deadline
  shift 4
  deadline=$(x11_deadline "$seconds")
  until "$@"; do
    if [ -n "$pid" ] && ! x11_running "$pid"; then
      echo "$ended" >&2
      return 2
    fi
    if [ "$(x11_now_ms)" -ge "$deadline" ]; then
      echo "$timed_out" >&2
      return 1
    fi
    sleep 0.05
  done
}

x11_poll() {
  x11_poll_loop '' "$1" "$2" '' "${@:3}"
}

x11_poll_process() {
  x11_poll_loop "$1" "$2" "$3: not within $2 s" "$3: the program ended first" "${@:4}"
}

x11_find_window() {  # pattern [width height]: prints the id of one such visible window
  # shellcheck disable=SC2034  # all that getwindowgeometry sets, kept local
  local id WIDTH HEIGHT X Y SCREEN WINDOW
  for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    if [ $# -lt 3 ]; then
      echo "$id"
      return 0
    fi
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if [ "$WIDTH" = "$2" ] && [ "$HEIGHT" = "$3" ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}

x11_wait_window() {
  local dimensions=() seconds=${2:-30}
  if [ $# -ge 3 ]; then
    dimensions=("$2" "$3")
    seconds=${4:-30}
  fi
  x11_poll "$seconds" \
    "no visible window titled $1${dimensions[0]:+ of ${dimensions[0]} x ${dimensions[1]}} within $seconds s" \
    x11_find_window "$1" "${dimensions[@]}"
}

x11_process_windows() {  # pid [pattern]
  local found
  if [ -n "${2:-}" ]; then
    found=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null)
  else
    found=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)
  fi
  [ -n "$found" ] && echo "$found"
}

x11_first_process_window() {  # pid [pattern]
  local found
  found=$(x11_process_windows "$@") && echo "${found%%$'\n'*}"
}

x11_wait_process_window() {
  local seconds=${3:-30}
  x11_poll_process "$1" "$seconds" "a visible window${2:+ titled $2}" x11_first_process_window "$1" "${2:-}"
}

x11_gone() {  # window: true once it is not mapped and viewable
  ! xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qx "$1"
}

x11_wait_gone() {
  x11_poll "${2:-30}" "window $1 was still visible after ${2:-30} s" x11_gone "$1"
}

x11_click() {
  local window=$1 form=$2 control=$3 scale=${4:-1} cx cy
  read -r cx cy < <(python3 "$x11_lib_dir/../form_point.py" "$form" "$control") || return 1
  [ -n "$cy" ] || return 1
  # Relative to the window: xdotool adds its position on the screen.
  xdotool mousemove --sync --window "$window" $((cx * scale)) $((cy * scale)) click 1
}

x11_picture_sum() {
  import -silent -window "$1" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1
}

x11_changed() {  # window sum: true once the window's picture differs from sum
  [ "$(x11_picture_sum "$1")" != "$2" ]
}

x11_wait_changed() {
  x11_poll "${3:-30}" "window $1 did not change within ${3:-30} s" x11_changed "$1" "$2"
}

x11_wait_still() {
  local window=$1 quiet=${2:-0.5} seconds=${3:-30} deadline quiet_ms last now since
  deadline=$(x11_deadline "$seconds")
  quiet_ms=$(awk -v s="$quiet" 'BEGIN { printf "%d", s * 1000 }')
  last=$(x11_picture_sum "$window")
  since=$(x11_now_ms)
  while :; do
    sleep 0.05
    now=$(x11_picture_sum "$window")
    if [ "$now" != "$last" ]; then
      last=$now
      since=$(x11_now_ms)
    elif [ $(($(x11_now_ms) - since)) -ge "$quiet_ms" ]; then
      return 0
    fi
    if [ "$(x11_now_ms)" -ge "$deadline" ]; then
      echo "window $window kept changing for $seconds s" >&2
      return 1
    fi
  done
}

# Root-mean-square difference, as a fraction of full scale, under which a
# rectangle shows the picture: scaling the same picture with two different
# filters stays well below it, while no one colour comes closer than twice
# it to the intro's paper.
x11_showing_limit=0.02

x11_shows() {  # window expected-file geometry: true once the window's rectangle is close to the file
  local difference
  difference=$(import -silent -window "$1" -crop "$3" +repage png:- 2>/dev/null |
    compare -metric RMSE "$2" png:- null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p')
  [ -n "$difference" ] && awk -v d="$difference" -v l="$x11_showing_limit" 'BEGIN { exit !(d < l) }'
}

x11_wait_showing() {
  # shellcheck disable=SC2034  # all that getwindowgeometry sets, kept local
  local window=$1 picture=$2 geometry="$5x$6+$3+$4" seconds=${7:-30} expected WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")" || return 1
  expected=$(mktemp --suffix=.png) || return 1
  convert "$picture" -resize "${WIDTH}x${HEIGHT}!" -crop "$geometry" +repage "$expected" &&
    x11_poll "$seconds" "window $window did not show $(basename "$picture") within $seconds s" \
      x11_shows "$window" "$expected" "$geometry"
  local status=$?
  rm -f "$expected"
  return "$status"
}

x11_shoot() {
  # shellcheck disable=SC2034  # all that getwindowgeometry sets, kept local
  local window=$1 file=$2 WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
}
