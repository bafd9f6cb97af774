#!/usr/bin/env bash
# The real program beside a skin library that crashes its helper (in its
# constructor or in one of the two operations, by each kind of fault), that
# hangs or exits there, or that the system loader refuses: every start ends
# in the error box, on a real X display, then status 1 once it is closed,
# with the fault or the loader's reason on standard error.  Never a crash,
# never a hang.  What the library does after its operations have returned (a
# thread that faults, a destructor that crashes or hangs) dies with the
# helper: the game plays on, as it does when the library starts 4,000
# threads.  Two starts at once each end in their own box.
# Usage: library_crash.sh PROGRAM FAULTY_LIBRARY REFUSED_LIBRARY
set -uo pipefail
. "$(dirname "$0")/../../scripts/lib/x11.sh"
x11_under_xvfb --timeout 400 "$0" "$@"
program=$1
faulty=$2
refused=$3

. "$(dirname "$0")/program.sh"
begin_test
chmod 755 "$tmp"
private_home "$tmp"
unset QT_QPA_PLATFORM XDG_DATA_HOME

fail() {
  echo "FAIL ($1): $2" >&2
  [ -f "$tmp/err.log" ] && { echo "--- standard error:" >&2; cat "$tmp/err.log" >&2; }
  exit 1
}

# Starts the program from a fresh folder, with a fresh home, and the
# library beside it as SkinH_EL.dll.
start_beside() {
  rm -rf "$tmp/game" "$HOME"/.local
  mkdir -p "$tmp/game"
  cp "$program" "$tmp/game/numvella"
  cp "$1" "$tmp/game/SkinH_EL.dll"
  chmod 644 "$tmp/game/SkinH_EL.dll"
  "$tmp/game/numvella" >"$tmp/out.log" 2>"$tmp/err.log" &
  pid=$!
}

# Expects a line on standard error for each of the given texts.
said() {
  local name=$1 text
  shift
  for text in "$@"; do
    grep -q "^numvella: .*$text" "$tmp/err.log" || fail "$name" "standard error does not say \"$text\""
  done
  echo "ok: $name"
}

# One start: expects the box (named by its caption), closes it with Return,
# then status 1 and a line on standard error that holds each of the given
# texts.
expect_box() {
  local name=$1
  start_beside "$2"
  shift 2
  closes_with_status_1 "$name" "$pid"
  pid=
  said "$name" "$@"
}

# Waits for the error box of the start with the given pid, closes it, and
# expects status 1.
closes_with_status_1() {
  local name=$1 game=$2 box status=
  # Up to 30 s: a sanitizer build starts slowly, and twice here.
  if ! box=$(x11_wait_process_window "$game" '^信息：$'); then
    x11_running "$game" && fail "$name" "no error box"
    wait "$game"
    fail "$name" "ended (status $?) without the error box"
  fi
  # Return on the box's OK button, again each second until it has gone (a
  # box just mapped may not take the focus yet).
  for i in $(seq 1 100); do
    [ $((i % 10)) = 1 ] && xdotool windowfocus "$box" key Return >/dev/null 2>&1
    if ! x11_running "$game"; then
      wait "$game"
      status=$?
      break
    fi
    sleep 0.1
  done
  [ -n "$status" ] || fail "$name" "still running 10 s after the box was closed"
  [ "$status" = 1 ] || fail "$name" "status $status, not 1"
}

# Ends the game as a player does, Esc on the intro and Esc on the main
# window, and expects the given status and a line holding the text.
expect_end() {
  local name=$1 expected=$3
  start_beside "$2"
  end_with_escape 60 || fail "$name" "still running after 60 s of Esc"
  [ "$status" = "$expected" ] || fail "$name" "status $status, not $expected"
  said "$name" "$4"
}

for case_ in "load segv:SkinH_SetAero:SIGSEGV" "SkinH_SetAero segv:SkinH_SetAero:SIGSEGV" \
  "SkinH_SetAero ill:SkinH_SetAero:SIGILL" "SkinH_SetAero fpe:SkinH_SetAero:SIGFPE" \
  "SkinH_SetAero bus:SkinH_SetAero:SIGBUS" "SkinH_SetAero abort:SkinH_SetAero:SIGABRT" \
  "SkinH_SetAero trap:SkinH_SetAero:SIGTRAP" "SkinH_SetAero sys:SkinH_SetAero:SIGSYS" \
  "SkinH_SetAero xcpu:SkinH_SetAero:SIGXCPU" "SkinH_SetAero overflow:SkinH_SetAero:SIGSEGV" \
  "SkinH_AttachRes segv:SkinH_AttachRes:SIGSEGV" "SkinH_AttachRes throw:SkinH_AttachRes:SIGABRT" \
  "SkinH_SetAero exit:SkinH_SetAero:"; do
  IFS=: read -r fault operation signal <<<"$case_"
  export NUMVELLA_TEST_FAULT=$fault
  if [ -n "$signal" ]; then
    expect_box "$fault" "$faulty" "$tmp/game/SkinH_EL.dll crashed in $operation: $signal"
  else
    expect_box "$fault" "$faulty" "$tmp/game/SkinH_EL.dll ended its helper in $operation (status 0)"
  fi
done
for case_ in "load hang:SkinH_SetAero" "SkinH_AttachRes hang:SkinH_AttachRes"; do
  IFS=: read -r fault operation <<<"$case_"
  export NUMVELLA_TEST_FAULT=$fault
  expect_box "$fault" "$faulty" "$tmp/game/SkinH_EL.dll hung in $operation (no answer within 10 s)"
done
# What the library does once its operations have returned dies with its
# helper: a thread of its own that faults later, its destructors.  The game
# plays on and ends as the player ends it, and says nothing.
for fault in "thread segv" "thread abort" "thread overflow" "unload segv" "unload hang" "SkinH_SetAero threads"; do
  export NUMVELLA_TEST_FAULT=$fault
  start_beside "$faulty"
  end_with_escape 60 || fail "$fault" "still running after 60 s of Esc"
  [ "$status" = 0 ] || fail "$fault" "status $status, not 0"
  grep -q '^numvella:' "$tmp/err.log" && fail "$fault" "a failure was said"
  echo "ok: $fault: the game played on"
done

# Two starts at once from one folder, beside a library that crashes: each
# has its own helper, and each ends in its own box.
export NUMVELLA_TEST_FAULT="SkinH_SetAero segv"
start_beside "$faulty"
"$tmp/game/numvella" >"$tmp/out2.log" 2>"$tmp/err2.log" &
second=$!
closes_with_status_1 "two at once (first)" "$pid"
closes_with_status_1 "two at once (second)" "$second"
pid=
said "two at once" "crashed in SkinH_SetAero: SIGSEGV"
grep -q "^numvella: .*crashed in SkinH_SetAero: SIGSEGV" "$tmp/err2.log" ||
  fail "two at once" "the second start does not say its library crashed"

# The helper of a start, once it has started (the game's one child).
helper_of() {
  local i child
  for i in $(seq 1 300); do
    child=$(cat "/proc/$1/task/$1/children" 2>/dev/null)
    [ -n "$child" ] && { echo "$child"; return 0; }
    sleep 0.1
  done
  return 1
}

# Killed from outside while it hangs: the box, naming the signal.
export NUMVELLA_TEST_FAULT="SkinH_SetAero hang"
(
  sleep 1
  helper=$(helper_of "$(pgrep -of "$tmp/game/numvella")") && kill -KILL "$helper"
) &
expect_box "helper killed" "$faulty" "$tmp/game/SkinH_EL.dll crashed in SkinH_SetAero: SIGKILL"

# The game killed while its helper hangs: the helper goes with it.
start_beside "$faulty"
helper=$(helper_of "$pid") || fail "game killed" "no helper"
sleep 1
kill -KILL "$pid"
wait "$pid" 2>/dev/null
pid=
for i in $(seq 1 50); do kill -0 "$helper" 2>/dev/null || break; sleep 0.1; done
kill -0 "$helper" 2>/dev/null && fail "game killed" "its helper $helper lives on"
echo "ok: game killed: its hung helper went with it"

# Stopped for 12 s while the library works for 3 s: the game alone (SIGSTOP),
# and the game with its helper (its process group, as Ctrl-Z stops it).  A
# stop is never taken for a hang: the game plays on.
export NUMVELLA_TEST_FAULT="SkinH_SetAero sleep"
for target in game group; do
  start_beside "$faulty"
  if [ "$target" = group ]; then
    # In a session (and process group) of its own, as a terminal's job.
    kill -KILL "$pid"; wait "$pid" 2>/dev/null
    setsid "$tmp/game/numvella" >"$tmp/out.log" 2>"$tmp/err.log" &
    pid=$!
  fi
  helper_of "$pid" >/dev/null || fail "stopped ($target)" "no helper"
  if [ "$target" = game ]; then stopped=$pid; else stopped=-$pid; fi
  kill -STOP -- "$stopped"
  sleep 12
  kill -CONT -- "$stopped"
  end_with_escape 60 || fail "stopped ($target)" "still running after 60 s of Esc"
  [ "$status" = 0 ] || fail "stopped ($target)" "status $status, not 0"
  grep -q '^numvella:' "$tmp/err.log" && fail "stopped ($target)" "a failure was said: $(cat "$tmp/err.log")"
  echo "ok: stopped ($target) for 12 s during a 3 s operation: the game played on"
done

# Started with the fault signals blocked by its parent: a fault still ends
# its helper, and so in the box.
export NUMVELLA_TEST_FAULT="SkinH_SetAero segv"
rm -rf "$tmp/game" && mkdir -p "$tmp/game" && cp "$program" "$tmp/game/numvella" && cp "$faulty" "$tmp/game/SkinH_EL.dll"
python3 -c 'import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGSEGV, signal.SIGBUS, signal.SIGILL, signal.SIGFPE, signal.SIGTRAP})
os.execv(sys.argv[1], sys.argv[1:])' "$tmp/game/numvella" >"$tmp/out.log" 2>"$tmp/err.log" &
pid=$!
box=$(x11_wait_process_window "$pid" '^信息：$') || fail "blocked signals" "no error box"
xdotool windowfocus "$box" key Return >/dev/null 2>&1
for i in $(seq 1 100); do x11_running "$pid" || break; [ $((i % 10)) = 0 ] && xdotool windowfocus "$box" key Return >/dev/null 2>&1; sleep 0.1; done
wait "$pid"
status=$?
pid=
[ "$status" = 1 ] || fail "blocked signals" "status $status, not 1"
said "blocked signals" "crashed in SkinH_SetAero: SIGSEGV"

# No handler of the game's swallows a fault sent from outside: the game
# ends by it, as any program does (a sanitizer build: with the sanitizer's
# report, which nothing of the game's takes over).
unset NUMVELLA_TEST_FAULT
start_beside "$faulty"
x11_wait_process_window "$pid" '^Numvella$' >/dev/null || fail "SIGSEGV from outside" "no intro"
kill -SEGV "$pid"
wait "$pid"
status=$?
pid=
[ "$status" = 139 ] || { [ "$status" = 1 ] && grep -q 'AddressSanitizer: SEGV' "$tmp/err.log"; } ||
  fail "SIGSEGV from outside" "status $status, not 139"
echo "ok: SIGSEGV from outside ended the game by that signal"

expect_box "refused by the loader" "$refused" "$tmp/game/SkinH_EL.dll: .*undefined symbol: numvella_test_provided_by_nothing"
