#!/usr/bin/env bash
# The real program started where its skin library's path or folder is
# hostile; it must start (or stop with its message), never hang, crash, load
# a stranger's file or leave files behind.  One case per run:
#   killed    killed by strace just as the written library gets its name,
#             three times: no name is left behind, and the next start is whole
#   stranger  another user's library in a shared sticky folder: not loaded
#             (root only: needs a throwaway user)
#   swap      the player's library is a link into a folder of another user,
#             who swaps it with a folder holding their own library in a loop:
#             in 200 starts their code never runs (root only)
#   noexec    installed (read-only program folder) with HOME on a noexec
#             mount: the library loads from memory (root only: mounts)
#   fullhome  installed, HOME on a file system too full for the library: it
#             loads from memory and no empty folders are left (root only)
#   loader    started through the dynamic loader (ld.so path/numvella, as
#             from a noexec stick), as root: its helper loads the library,
#             written per user; nothing is written beside the loader or the
#             program, whose folder the system cannot name then
#   nproc     a player's process limit (ulimit -u) leaves no room for the
#             helper: the game says so and plays on in its own look, blaming
#             nothing on the library (root only: root is not bound by the
#             limit, so a throwaway user runs it; on the offscreen platform,
#             as Qt cannot start its X thread under that limit either)
#   stack     started with a stack limit of 100 KB, and with none (ulimit -s)
#   deleted   its file deleted before the library is loaded (held at its
#             first system call by strace): it loads one all the same
#   procpid   a /proc that shows processes only (subset=pid): the library
#             is written beside it and loaded as ever (root only: mounts)
# On an X display: the intro on screen says the library has loaded and its
# operations have returned.
# Exit 77: the case cannot be set up here (or no Xvfb, xauth or xdotool).
set -uo pipefail
case_=$1
program=$2
carried=$3      # the library the program carries, as built
stranger=${4:-} # a library that marks when its code runs
swapper=${5:-}  # swaps two folders in a loop

. "$(dirname "$0")/program.sh"
swapping=
stop_swapping() {
  if [ -n "$swapping" ]; then kill "$swapping" 2>/dev/null; wait "$swapping" 2>/dev/null; fi
}
begin_test stop_swapping

fail() {
  echo "FAIL ($case_): $*" >&2
  [ -f "$tmp/out.log" ] && { echo "--- program output:" >&2; cat "$tmp/out.log" >&2; }
  exit 1
}

private_home "$tmp"
home=$HOME
export XDG_CACHE_HOME=$tmp/cache
unset XDG_DATA_HOME XDG_CONFIG_HOME QT_QPA_PLATFORM WAYLAND_DISPLAY
need_tools Xvfb xauth xdotool
x11_start_xvfb || fail "no X server"

# Waits until the running program has loaded its skin library (a path that
# matches the pattern, as its helper says) and shown its intro, and has said
# no failure.
wait_loaded() {
  wait_started "$pid" "$tmp/out.log" "$1" || fail "it did not start with a library matching $1"
  grep -q '^numvella:' "$tmp/out.log" && fail "it reported a failure"
  return 0
}

need_root() {
  if [ "$(id -u)" != 0 ]; then
    echo "SKIP: $case_ needs root"
    exit 77
  fi
}

need_strace() {
  need_tools strace
  if ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: tracing is not permitted here"
    exit 77
  fi
}

# The program in a folder of its own, read-only (as installed) inside a
# private mount namespace, with HOME a fresh tmpfs mounted with the given
# options; pid is the program itself.
start_installed() {
  mkdir -p "$tmp/bin"
  cp "$program" "$tmp/bin/numvella"
  if ! start_readonly "$tmp/bin" "$tmp/bin/numvella" "$tmp/out.log" "$1" "$home"; then
    echo "SKIP: no private mount namespace here (unshare -m)"
    exit 77
  fi
}

case $case_ in
  killed)
    need_strace
    dir=$tmp/game
    mkdir -p "$dir"
    cp "$program" "$dir/numvella"
    for i in 1 2 3; do
      # The first call that would give a file its name kills the program.
      strace -f -qq -o /dev/null -e inject=rename,renameat,renameat2,linkat:signal=SIGKILL:when=1 \
        "$dir/numvella" >"$tmp/out.log" 2>&1
      status=$?
      [ "$status" = 137 ] || fail "start $i was not killed while naming its library (status $status)"
      left=$(cd "$dir" && ls -A | grep -vx numvella | grep -vx SkinH_EL.dll)
      [ -z "$left" ] && continue
      fail "start $i, killed, left behind: $left"
    done
    "$dir/numvella" >"$tmp/out.log" 2>&1 &
    pid=$!
    wait_loaded "$dir/SkinH_EL.dll"
    cmp -s "$dir/SkinH_EL.dll" "$carried" || fail "the library written after the kills is not the carried one"
    left=$(cd "$dir" && ls -A | grep -vx numvella | grep -vx SkinH_EL.dll)
    [ -z "$left" ] || fail "files left beside the program: $left"
    echo "ok: three starts killed while naming the library left nothing; the next start wrote it whole"
    ;;

  stranger)
    need_root
    shared_with_stranger "$program" "$stranger"
    runuser -u "$user" -- cp "$offered" "$shared/SkinH_EL.dll" || fail "the stranger could not leave a file"
    export NUMVELLA_TEST_STRANGER_MARK=$tmp/stranger-code-ran
    before=$(stat -c '%U %s %Y' "$shared/SkinH_EL.dll")
    "$shared/numvella" >"$tmp/out.log" 2>&1 &
    pid=$!
    wait_loaded "$home/.local/share/Numvella/numvella/SkinH_EL.dll|memfd:SkinH_EL.dll"
    [ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "the stranger's code ran as the player"
    grep -qF "loaded from $shared/SkinH_EL.dll" "$tmp/out.log" && fail "the stranger's library was loaded"
    [ "$(stat -c '%U %s %Y' "$shared/SkinH_EL.dll")" = "$before" ] || fail "the stranger's file was changed"
    echo "ok: a library another user left in the shared folder was not loaded; the game started with its own"
    ;;

  swap)
    need_root
    add_stranger
    # The stranger's folder, mode 755: theirs/a holds the player's library
    # (a file the player owns), theirs/b the stranger's.
    theirs=$tmp/theirs
    mkdir -p "$theirs"
    chown "$user" "$theirs"
    runuser -u "$user" -- mkdir -m 755 "$theirs/a" "$theirs/b" || fail "the stranger could not make folders"
    cp "$carried" "$theirs/a/SkinH_EL.dll"
    chmod 644 "$theirs/a/SkinH_EL.dll"
    cp "$stranger" "$tmp/stranger.so"
    chmod 644 "$tmp/stranger.so"
    runuser -u "$user" -- cp "$tmp/stranger.so" "$theirs/b/SkinH_EL.dll" || fail "the stranger could not leave a file"
    dir=$tmp/game
    mkdir -p "$dir"
    cp "$program" "$dir/numvella"
    ln -s "$theirs/a/SkinH_EL.dll" "$dir/SkinH_EL.dll"
    cp "$swapper" "$tmp/swap"
    chmod 755 "$tmp/swap"
    runuser -u "$user" -- "$tmp/swap" "$theirs/a" "$theirs/b" &
    swapping=$!
    export NUMVELLA_TEST_STRANGER_MARK=$tmp/stranger-code-ran
    SECONDS=0
    for i in $(seq 1 200); do
      kill -0 "$swapping" 2>/dev/null || fail "the swapping loop stopped"
      "$dir/numvella" >"$tmp/out.log" 2>&1 &
      pid=$!
      # Until a skin library is mapped, then until the first window the
      # program shows after loading it (the intro, or the error box) or its
      # end: the load has returned, and with it any constructor of the
      # library.  The mark says whose code ran.
      loaded=
      if wait_mapped "$pid" "$tmp/out.log" 'SkinH_EL' 30; then
        loaded=1
        x11_wait_process_window "$pid" '^(Numvella|信息：)$' 30 >/dev/null
        [ $? = 1 ] && fail "start $i hung after mapping a skin library"
      fi
      mapped=$(grep -F "loaded from $theirs/" "$tmp/out.log" 2>/dev/null | head -1)
      kill -KILL "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      pid=
      [ -e "$NUMVELLA_TEST_STRANGER_MARK" ] && fail "start $i ran the stranger's code"
      [ -n "$mapped" ] && fail "start $i loaded a file from the stranger's folder: $mapped"
      [ -n "$loaded" ] || fail "start $i ended or hung before loading a skin library"
    done
    echo "ok: 200 starts with the library's folder swapped by another user never ran their code ($SECONDS s)"
    ;;

  noexec)
    need_root
    start_installed noexec,size=64m
    wait_loaded "memfd:SkinH_EL.dll"
    found=$(find "/proc/$pid/root$home" -name 'SkinH_EL.dll*' 2>/dev/null)
    [ -z "$found" ] || fail "a copy that can never be loaded was written: $found"
    echo "ok: with HOME mounted noexec the installed game loaded its library from memory"
    ;;

  fullhome)
    need_root
    # Room for the folders, not for the library.
    start_installed size=16k
    wait_loaded "memfd:SkinH_EL.dll"
    found=$(find "/proc/$pid/root$home" -path '*Numvella*' 2>/dev/null)
    [ -z "$found" ] || fail "the failed write left behind: $found"
    echo "ok: with no room in HOME the installed game loaded its library from memory and left no folders"
    ;;

  loader)
    need_root
    interpreter=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    [ -x "$interpreter" ] || fail "no dynamic loader named in $program"
    loader_folder=$(dirname "$(readlink -f "$interpreter")")
    before=$(ls -A "$loader_folder" | md5sum)
    dir=$tmp/game
    mkdir -p "$dir" "$tmp/elsewhere"
    cp "$program" "$dir/numvella"
    (cd "$tmp/elsewhere" && exec "$interpreter" "$dir/numvella") >"$tmp/out.log" 2>&1 &
    pid=$!
    wait_loaded "$home/.local/share/Numvella/numvella/SkinH_EL.dll"
    [ "$(ls -A "$loader_folder" | md5sum)" = "$before" ] || fail "something was written beside the dynamic loader"
    [ -e "$loader_folder/SkinH_EL.dll" ] && fail "the library was written into $loader_folder"
    [ -e "$dir/SkinH_EL.dll" ] && fail "the library was written beside the program, whose folder is not known"
    echo "ok: started through the dynamic loader, the game loaded its library per user and wrote nothing beside the loader"
    ;;

  nproc)
    need_root
    add_stranger
    dir=$tmp/game
    mkdir -p "$dir" "$tmp/player"
    cp "$program" "$dir/numvella"
    chown -R "$user" "$dir" "$tmp/player"
    HOME=$tmp/player QT_QPA_PLATFORM=offscreen setpriv --reuid="$user" --regid="$user" --clear-groups \
      bash -c 'ulimit -u 1 && exec "$0"' "$dir/numvella" >"$tmp/out.log" 2>&1 &
    pid=$!
    said="numvella: cannot start the helper that loads the skin library ($(perl -MPOSIX -e 'print strerror(EAGAIN)')): the game goes on without its skin"
    for _ in $(seq 1 300); do
      grep -qxF "$said" "$tmp/out.log" && break
      kill -0 "$pid" 2>/dev/null || fail "it ended without saying why (status $(wait "$pid"; echo $?))"
      sleep 0.1
    done
    grep -qxF "$said" "$tmp/out.log" || fail "it never said that the helper could not be started"
    # Whatever it does next, it does at once: it is still running, and has
    # said nothing more of the library.
    sleep 2
    kill -0 "$pid" 2>/dev/null || fail "it ended after saying the helper could not be started"
    [ "$(grep -c '^numvella:' "$tmp/out.log")" = 1 ] || fail "it said more than that the helper could not be started"
    grep -q 'SkinH_\|crashed\|hung' "$tmp/out.log" && fail "the library was blamed"
    echo "ok: with no room for its helper under ulimit -u, the game said so and played on"
    ;;

  stack)
    for limit in 100 unlimited; do
      dir=$tmp/game-$limit
      mkdir -p "$dir"
      cp "$program" "$dir/numvella"
      (ulimit -s "$limit" && exec "$dir/numvella") >"$tmp/out.log" 2>&1 &
      pid=$!
      wait_loaded "$dir/SkinH_EL.dll"
      kill "$pid" && wait "$pid" 2>/dev/null
      echo "ok: with a stack limit of $limit, the game loaded its library"
    done
    ;;

  deleted)
    need_strace
    dir=$tmp/game
    mkdir -p "$dir"
    cp "$program" "$dir/numvella"
    strace -o /dev/null -e trace=openat -e inject=openat:delay_enter=3000000:when=1 "$dir/numvella" \
      >"$tmp/out.log" 2>&1 &
    tracer=$!
    for _ in $(seq 1 100); do
      pid=$(tr -d " " <"/proc/$tracer/task/$tracer/children" 2>/dev/null)
      [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe")" = "$dir/numvella" ] && break
      pid=
      sleep 0.05
    done
    if [ -z "$pid" ]; then
      pkill -KILL -P "$tracer"
      kill -KILL "$tracer"
      fail "the program was not started"
    fi
    rm "$dir/numvella"
    # Its folder cannot be named for a file that is gone: the per-user copy.
    wait_loaded "$dir/SkinH_EL.dll|$home/.local/share/Numvella/numvella/SkinH_EL.dll"
    kill "$pid"
    wait "$tracer" 2>/dev/null
    echo "ok: deleted before its library was loaded, the game loaded one all the same: $(sed -n "s/^numvella-trace: the skin library is loaded from //p" "$tmp/out.log")"
    ;;

  procpid)
    need_root
    dir=$tmp/game
    mkdir -p "$dir"
    cp "$program" "$dir/numvella"
    mount_procpid='mount -t proc -o subset=pid proc /proc'
    if ! unshare -m --propagation private sh -c "$mount_procpid" 2>/dev/null; then
      echo "SKIP: no /proc with subset=pid here"
      exit 77
    fi
    unshare -m --propagation private sh -c "$mount_procpid"' && exec "$0"' "$dir/numvella" >"$tmp/out.log" 2>&1 &
    pid=$!
    wait_loaded "$dir/SkinH_EL.dll"
    echo "ok: with a /proc that shows processes only, the game wrote its library beside itself and loaded it"
    ;;

  *)
    echo "unknown case $case_" >&2
    exit 2
    ;;
esac
