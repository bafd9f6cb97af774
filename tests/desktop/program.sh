# Sourced by the process-level start-up tests: a test's own folder, the
# program started as an installed copy or from a shared folder another user
# can add files to, waiting until it has loaded its skin library and shown
# its intro, and ending it ($pid, a child of the test's shell), politely
# first, on every path out of the test.
#
#   begin_test [CLEANUP]
#       Makes $tmp, a fresh folder, and sets pid (the program, once
#       started) and user (shared_with_stranger's) empty.  On every way out
#       the program is stopped, the function CLEANUP (if any) run, the X
#       server (x11_start_xvfb's) and the stranger (shared_with_stranger's)
#       removed, then $tmp, and the test ends with its status, or fails
#       when the program had to be killed.
#
#   need_tools TOOL...
#       Skips the test (77) when a TOOL is not installed.
#
#   fail MESSAGE...
#       Ends the test, saying FAIL: MESSAGE on standard error and then the
#       program's output, whichever of $tmp/out.log and $tmp/err.log there
#       is.  A test may define its own instead.
#
#   stop_program
#       Returns 1, saying so, when the program outlived SIGTERM by 5 s and
#       had to be killed.
#
#   end_with_escape [SECONDS]
#       Ends the game as a player does, Esc on whichever of its windows is
#       shown (the intro, then the main window), until it has ended; sets
#       $status to its exit status and clears $pid.  Returns 1 when it is
#       still running after SECONDS (default 60).
#
#   start_readonly DIR PROGRAM LOG [HOME_OPTIONS HOME]
#       Starts PROGRAM (a path inside DIR) in a private mount namespace in
#       which DIR is read-only, as for an installed copy even when run by
#       root; with HOME_OPTIONS, HOME is a fresh tmpfs mounted with them.
#       Its output goes to LOG; pid is the program itself (unshare and sh
#       exec in place).  Returns 77, starting nothing, when this machine has
#       no private mount namespace or cannot make DIR read-only for root.
#
#   wait_mapped PID LOG PATTERN [SECONDS]
#       Waits until the running program PID's helper has loaded a skin
#       library whose real path matches PATTERN (an extended regular
#       expression), as it says in LOG (the program's standard error), and
#       returns 0.  Returns 1 when SECONDS (default 30: a sanitizer build
#       starts slowly) pass first, 2 when the program ends first, 3 when the
#       game's own process maps the library; says which on standard error.
#
#   wait_started PID LOG PATTERN [SECONDS]
#       As wait_mapped, and then until the program shows its intro on the X
#       display: the library has loaded and its operations have returned.
#
#   private_home DIR
#       HOME is DIR/home and XDG_RUNTIME_DIR DIR/runtime (mode 700), both
#       made: whatever the program keeps per user stays in DIR.
#
#   shared_with_stranger PROGRAM FILE
#       A shared program folder, $shared (world-writable and sticky, as a
#       games folder everyone may add files to), holding PROGRAM as
#       numvella; a throwaway system user, $user, that stands for another
#       player; and $offered, a copy of FILE that user may read, all in
#       $tmp, which it opens to that user.  Exits 77 when no user can be
#       added.
#
#   remove_stranger
#       Removes the user shared_with_stranger added, if any.

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/x11.sh"

# The mount commands run in the inner sh, which expands its own arguments.
# shellcheck disable=SC2016

start_readonly() {
  local dir=$1 program=$2 log=$3 options=${4:-} home=${5:-}
  local setup='mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"'
  [ -n "$options" ] && setup+=' && mount -t tmpfs -o "$3" numvella-home "$2"'
  if ! unshare -m --propagation private sh -c "$setup"' && ! touch "$1/.probe" 2>/dev/null' \
    sh "$dir" "$home" "$options" 2>/dev/null; then
    rm -f "$dir/.probe"
    return 77
  fi
  unshare -m --propagation private sh -c "$setup"' && exec "$4"' sh "$dir" "$home" "$options" "$program" \
    >"$log" 2>&1 &
  # shellcheck disable=SC2034  # the caller's
  pid=$!
}

loaded_from() {  # pid log pattern: true once the program's helper has loaded a file matching
  # The game's own process never maps the library.
  if grep -q SkinH_EL "/proc/$1/maps" 2>/dev/null; then
    echo "the game's own process maps the skin library" >&2
    return 0
  fi
  grep -qE "^numvella-trace: the skin library is loaded from .*($3)" "$2" 2>/dev/null
}

wait_mapped() {  # pid log pattern [seconds]
  local program=$1 log=$2 pattern=$3 seconds=${4:-30} status=0
  x11_poll_process "$program" "$seconds" "a load of $pattern" loaded_from "$program" "$log" "$pattern" || status=$?
  if grep -q SkinH_EL "/proc/$program/maps" 2>/dev/null; then
    echo "the game's own process maps the skin library" >&2
    return 3
  fi
  [ "$status" = 1 ] && echo "its helper said: $(grep '^numvella-trace:' "$log")" >&2
  return "$status"
}

# Waits until the program has loaded its skin library (a path that matches
# the pattern) and shown its intro, which it does only once both of the
# library's operations have returned.
wait_started() {  # pid log pattern [seconds]
  local seconds=${4:-30}
  wait_mapped "$1" "$2" "$3" "$seconds" && x11_wait_process_window "$1" '^Numvella$' "$seconds" >/dev/null
}

private_home() {
  export HOME=$1/home XDG_RUNTIME_DIR=$1/runtime
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
}

# A throwaway user, the stranger ($user), who can reach $tmp; the test is
# skipped (77) where none can be made.
add_stranger() {
  user=nvstranger$$
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 || {
    user=
    echo "SKIP: cannot add a throwaway user"
    exit 77
  }
  chmod 755 "$tmp"
}

# shellcheck disable=SC2034  # user, shared and offered are the caller's
shared_with_stranger() {
  add_stranger
  shared=$tmp/shared
  mkdir -p "$shared"
  chmod 1777 "$shared"
  cp "$1" "$shared/numvella" || fail "copying the program to $shared"
  offered=$tmp/offered-$(basename "$2")
  cp "$2" "$offered" || fail "copying $2 for the stranger"
  chmod 644 "$offered"
}

remove_stranger() {
  if [ -n "${user:-}" ]; then userdel "$user" 2>/dev/null; fi
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool"; exit 77; }
  done
}

fail() {
  local log
  echo "FAIL: $*" >&2
  for log in "$tmp/out.log" "$tmp/err.log"; do
    if [ -f "$log" ]; then
      echo "--- $(basename "$log"):" >&2
      cat "$log" >&2
    fi
  done
  exit 1
}

# shellcheck disable=SC2120  # a test without a cleanup of its own passes none
begin_test() {
  tmp=$(mktemp -d)
  # The helper says which file it loaded (wait_mapped reads it).
  export NUMVELLA_SKIN_LIBRARY_TRACE=1
  pid='' user=''
  # shellcheck disable=SC2064  # the cleanup's name, fixed now
  trap "finish_test $*" EXIT
}

finish_test() {
  local status=$?
  stop_program || status=1
  "$@"
  x11_stop_xvfb
  remove_stranger
  rm -rf "$tmp"
  exit "$status"
}

stop_program() {
  if [ -z "${pid:-}" ] || ! kill -0 "$pid" 2>/dev/null; then return 0; fi
  kill "$pid" 2>/dev/null
  # Whichever ends first: the program, or the 5 s it is given.
  sleep 5 >/dev/null 2>&1 &
  local deadline=$! ended
  wait -n -p ended "$pid" "$deadline" 2>/dev/null
  if [ "${ended:-}" = "$pid" ]; then
    # SIGKILL: a deadline just forked may not have become sleep yet, and a
    # copy of this shell ends a SIGTERM by running its EXIT trap, which
    # removes the test's folder and its X server under the test.
    kill -KILL "$deadline" 2>/dev/null
    wait "$deadline" 2>/dev/null
    return 0
  fi
  echo "FAIL: the program did not end within 5 s of SIGTERM; killed" >&2
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}

end_with_escape() {
  local seconds=${1:-60} i window
  status=
  for i in $(seq 1 $((seconds * 10))); do
    if ! x11_running "$pid"; then
      wait "$pid"
      status=$?
      pid=
      return 0
    fi
    # Each half second, on the window shown last: a window just mapped may
    # not take the key yet.
    if [ $((i % 5)) = 0 ]; then
      window=$(x11_process_windows "$pid" | tail -n 1)
      [ -n "$window" ] && xdotool windowfocus "$window" key Escape >/dev/null 2>&1
    fi
    sleep 0.1
  done
  return 1
}
