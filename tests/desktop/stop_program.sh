# Sourced by the process-level start-up tests: ends the program they started
# ($pid), politely first, on every path out of the test.
stop_program() {
  if [ -n "${pid:-}" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    sleep 0.5
    kill -KILL "$pid" 2>/dev/null
  fi
}
