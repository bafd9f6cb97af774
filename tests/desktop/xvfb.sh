# Sourced by the start-up tests that look at the real program's windows:
# start_xvfb starts an X server of the given screen size on a display
# number it picks itself (-displayfd), so parallel tests cannot collide, and
# sets $display and $xvfb_pid; stop_xvfb ends it.  Both need $tmp and fail().
# -noreset: a server resets when its last client leaves, and a program
# started in that moment cannot connect.
start_xvfb() {
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1" 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  display=:$(head -n 1 "$tmp/display")
  [ "$display" != : ] || { cat "$tmp/xvfb.log" >&2; fail "Xvfb did not start"; }
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  xvfb_pid=
}

# The id of the program's visible window titled Numvella, waiting up to 30 s
# while the program ($pid) runs; empty if none came.  Only a window of that
# process counts: the one an earlier start left may not be gone yet.
visible_window() {
  local id
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 0
    id=$(DISPLAY=$display xdotool search --all --onlyvisible --pid "$pid" --name '^Numvella$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
}
