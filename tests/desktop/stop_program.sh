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
