# Sourced by the process-level start-up tests: ends the program they started
# ($pid, a child of the test's shell), politely first, on every path out of
# the test.
#
#   trap 'finish_test CLEANUP' EXIT
#       Stops the program, runs the test's own CLEANUP, and ends with the
#       test's status, or fails the test when the program had to be killed.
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

finish_test() {
  local status=$?
  stop_program || status=1
  "$@"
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
    kill "$deadline" 2>/dev/null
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
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      pid=
      return 0
    fi
    if [ $((i % 5)) = 0 ]; then
      window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -1)
      [ -n "$window" ] && xdotool windowfocus "$window" key Escape >/dev/null 2>&1
    fi
    sleep 0.1
  done
  return 1
}
