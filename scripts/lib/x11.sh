# shellcheck shell=bash
# Driving a program's windows from outside, on an X display: starting a
# headless X server, waiting for a window, clicking a control of a Qt
# Designer form, taking a window's picture.  Sourced, not run; needs xdotool,
# python3 (to read the forms) and, for pictures, ImageMagick.
#
#   x11_under_xvfb [--timeout SECONDS] COMMAND [ARGUMENTS...]
#       Returns at once when this script already runs under the X server
#       that x11_under_xvfb started (NUMVELLA_UNDER_XVFB is set); otherwise
#       runs COMMAND in this script's place under a fresh Xvfb (1280x800x24,
#       a free display number) and never returns.  COMMAND is normally the
#       script itself: x11_under_xvfb "$0" "$@".  --timeout ends it all
#       after SECONDS.  A script that must do some work only once, outside,
#       tests [ -z "${NUMVELLA_UNDER_XVFB:-}" ] before calling it.
#
#   x11_wait_window PATTERN [WIDTH HEIGHT] [SECONDS]
#       Waits until a visible window whose title matches PATTERN (an
#       extended regular expression) is mapped, with that client size when
#       WIDTH and HEIGHT are given, and prints its id.  After SECONDS
#       (default 30) without one, says so on standard error and returns 1.
#
#   x11_wait_gone WINDOW [SECONDS]
#       Waits until WINDOW is no longer visible (unmapped or destroyed);
#       returns 1 with a message after SECONDS (default 30).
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
#   x11_shoot WINDOW FILE
#       Saves the window's area of the screen as a picture.

x11_lib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

x11_under_xvfb() {
  [ -n "${NUMVELLA_UNDER_XVFB:-}" ] && return 0
  local limit=()
  if [ "${1:-}" = --timeout ]; then
    limit=(timeout "$2")
    shift 2
  fi
  # -noreset: a server resets when its last client leaves, and a program
  # started in that moment cannot connect; scripts start programs one after
  # another.
  NUMVELLA_UNDER_XVFB=1 exec "${limit[@]}" xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$@"
}

# Monotonic enough for a deadline: the shell's own clock, in milliseconds.
x11_now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}

x11_deadline() {  # seconds (may be fractional): prints the deadline in ms
  echo $(($(x11_now_ms) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }')))
}

# Runs COMMAND every 50 ms until it succeeds; after SECONDS says MESSAGE on
# standard error and returns 1.
x11_poll() {  # seconds message command [arguments...]
  local seconds=$1 message=$2 deadline
  shift 2
  deadline=$(x11_deadline "$seconds")
  until "$@"; do
    if [ "$(x11_now_ms)" -ge "$deadline" ]; then
      echo "$message" >&2
      return 1
    fi
    sleep 0.05
  done
}

x11_find_window() {  # pattern [width height]: prints the id of one such visible window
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
  local size=() seconds=${2:-30}
  if [ $# -ge 3 ]; then
    size=("$2" "$3")
    seconds=${4:-30}
  fi
  x11_poll "$seconds" "no visible window titled $1${size[0]:+ of ${size[0]} x ${size[1]}} within $seconds s" \
    x11_find_window "$1" "${size[@]}"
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

x11_shoot() {
  # shellcheck disable=SC2034  # all that getwindowgeometry sets, kept local
  local window=$1 file=$2 WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
}
