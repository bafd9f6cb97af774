# Sourced by the process-level start-up tests: starting the program as an
# installed copy, or from a shared folder another user can add files to, and
# waiting until it has loaded its skin library.
#
#   start_readonly DIR PROGRAM LOG [HOME_OPTIONS HOME]
#       Starts PROGRAM (a path inside DIR) in a private mount namespace in
#       which DIR is read-only, as for an installed copy even when run by
#       root; with HOME_OPTIONS, HOME is a fresh tmpfs mounted with them.
#       Its output goes to LOG; pid is the program itself (unshare and sh
#       exec in place).  Returns 77, starting nothing, when this machine has
#       no private mount namespace or cannot make DIR read-only for root.
#
#   wait_mapped PID PATTERN [SECONDS]
#       Waits until the running program PID maps a file whose path matches
#       PATTERN (an extended regular expression) and returns 0.  Returns 1
#       when the program ends first, 2 when SECONDS (default 30: a sanitizer
#       build starts slowly) pass first; says which on standard error.
#
#   shared_with_stranger PROGRAM FILE
#       A shared program folder, $shared (world-writable and sticky, as a
#       games folder everyone may add files to), holding PROGRAM as
#       numvella; a throwaway system user, $user, that stands for another
#       player; and $offered, a copy of FILE that user may read, all in
#       $tmp, which it opens to that user.  Needs fail(); exits 77 when no
#       user can be added.
#
#   remove_stranger
#       Removes the user shared_with_stranger added, if any: for the
#       caller's cleanup.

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

wait_mapped() {
  local program=$1 pattern=$2 seconds=${3:-30}
  local now=${EPOCHREALTIME/[.,]/}
  local deadline=$((now + seconds * 1000000))
  until grep -qE "$pattern" "/proc/$program/maps" 2>/dev/null; do
    if ! kill -0 "$program" 2>/dev/null || grep -q '^State:.*zombie' "/proc/$program/status" 2>/dev/null; then
      echo "the program ended before it mapped $pattern" >&2
      return 1
    fi
    now=${EPOCHREALTIME/[.,]/}
    if [ "$now" -ge "$deadline" ]; then
      echo "the program did not map $pattern within $seconds s; its libraries: $(grep -i skin "/proc/$program/maps" 2>/dev/null)" >&2
      return 2
    fi
    sleep 0.05
  done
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
