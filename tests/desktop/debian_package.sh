#!/usr/bin/env bash
# The Debian package from end to end: build it from a copy of the source tree,
# check it with lintian, install it with apt, play it as an ordinary user on a
# headless X server, end the game, purge the package and check that nothing it
# installed is left, then remove the user.
#
# Installing a system package needs root: anyone else skips (exit 77).  So does
# a machine that already has a numvella package: the test would replace it and
# then purge it.
#
# Every way out goes through cleanup, which undoes whatever was done so far.
# ctest ends an overrunning test with SIGKILL, which no trap sees, so the long
# steps run under a deadline of their own that leaves cleanup time to finish.
set -uo pipefail
src=$(cd "$1" && pwd)
budget=${2:-1020}  # seconds, cleanup not included

pkg=numvella
app_id=org.numvella.Numvella
. "$(dirname "$0")/program.sh"

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
state=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
  echo "SKIP: a $pkg package is already on this system ($state); not replacing it"
  exit 77
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"  # the throwaway user's home is in here
user=nvt$$
home=$tmp/home
copy=$tmp/build/$pkg
game_pid=
installed=no
user_made=no
planted_root_copy=no
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $(date +%T) $*"; }

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [ -n "$game_pid" ] && kill -0 "$game_pid" 2>/dev/null; then
    kill -KILL "$game_pid" 2>/dev/null
  fi
  x11_stop_xvfb
  if [ "$installed" = yes ]; then
    echo "cleanup: purging $pkg" >&2
    apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "$pkg" >/dev/null 2>&1 || dpkg --purge "$pkg" >/dev/null 2>&1
  fi
  if [ "$user_made" = yes ]; then
    echo "cleanup: removing user $user" >&2
    # Only this user's processes, by id: it was made for this run.
    for p in $(pgrep -u "$user" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    userdel -r -f "$user" >/dev/null 2>&1
  fi
  [ "$planted_root_copy" = yes ] && rm -f /usr/games/SkinH_EL.dll
  rm -rf "$tmp"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Runs a command with whatever is left of the budget.
bounded() {
  local left=$((budget - SECONDS))
  [ "$left" -gt 0 ] || fail "out of time before: $*"
  timeout --kill-after=10 "$left" "$@"
}

# ---------------------------------------------------------------------------
step "1. build the package"
# dpkg-buildpackage writes next to the source tree, so it builds a copy in the
# temporary directory: the checkout stays clean.  Tracked and new files are
# copied, ignored ones (build trees) are not.
mkdir -p "$copy"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do
      if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
    done | xargs -0 -r cp -P --parents -t "$copy") || fail "copying the source tree"
else
  tar -C "$src" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$copy" -xf - ||
    fail "copying the source tree"
fi
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=2 ${DEB_BUILD_OPTIONS:-}" bounded dpkg-buildpackage -b -us -uc) \
  >"$tmp/build.log" 2>&1 || { tail -n 60 "$tmp/build.log" >&2; fail "dpkg-buildpackage (log above)"; }
debs=("$tmp"/build/${pkg}_*_amd64.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one ${pkg}_<version>_amd64.deb, found: ${debs[*]}"
# The library the program carries, byte for byte: the per-user copy must be this.
carried=$(find "$copy" -path '*/skinlib/libSkinH_EL.so' -type f | head -n 1)
[ -n "$carried" ] || fail "the build tree has no skinlib/libSkinH_EL.so"
echo "built $(basename "${debs[0]}"), carrying a skin library of $(($(stat -c %s "$carried") / 1024)) KiB"

# ---------------------------------------------------------------------------
step "2. lintian"
# Errors and warnings fail, so a new warning is looked at rather than scrolled
# past.  Accepted: initial-upload-closes-no-bugs, as the package is built from
# this repository for its own releases and no Debian bug asks for it.
bounded lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs \
  "$tmp"/build/${pkg}_*_amd64.changes || fail "lintian reports errors or warnings"

# ---------------------------------------------------------------------------
step "3. install with apt"
installed=yes  # from here on cleanup purges, also after a half-done install
(cd "$tmp/build" && DEBIAN_FRONTEND=noninteractive bounded apt-get install -y -qq -o DPkg::Lock::Timeout=120 \
  ./"$(basename "${debs[0]}")") >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install"; }
dpkg -L "$pkg" | LC_ALL=C sort >"$tmp/files" || fail "dpkg -L $pkg"
for f in /usr/games/$pkg /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
  /usr/share/icons/hicolor/64x64/apps/$pkg.png /usr/share/icons/hicolor/128x128/apps/$pkg.png \
  /usr/share/man/man6/$pkg.6.gz /usr/share/doc/$pkg/copyright; do
  grep -qxF "$f" "$tmp/files" || fail "the package does not install $f"
done
[ -x /usr/games/$pkg ] || fail "/usr/games/$pkg is not executable"
if grep -q '^/usr/bin/' "$tmp/files"; then fail "the package installs to /usr/bin: $(grep '^/usr/bin/' "$tmp/files")"; fi

# ---------------------------------------------------------------------------
step "4. play it as an ordinary user"
useradd --create-home --home-dir "$home" --shell /bin/sh --user-group "$user" || fail "useradd"
user_made=yes
uid=$(id -u "$user")
gid=$(id -g "$user")

# The menu entry names the program; a login session's PATH must find the
# installed one.
exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' /usr/share/applications/$app_id.desktop)
found=$(runuser -l "$user" -c "command -v '$exec_cmd'" 2>/dev/null)
[ "$found" = /usr/games/$pkg ] || fail "Exec=$exec_cmd resolves to '$found' in a login session, not /usr/games/$pkg"

# A copy left by an older version: same size, one byte different, so only a
# comparison of the contents tells it apart.
data=$home/.local/share/Numvella/numvella
lib=$data/SkinH_EL.dll
runuser -u "$user" -- mkdir -p "$data" || fail "mkdir $data"
runuser -u "$user" -- cp "$carried" "$lib" || fail "planting a stale library"
size=$(stat -c %s "$lib")
for byte in '\x00' '\xff'; do
  printf "$byte" | runuser -u "$user" -- dd of="$lib" bs=1 seek=$((size / 2)) conv=notrunc status=none
  cmp -s "$lib" "$carried" || break
done
cmp -s "$lib" "$carried" && fail "could not make the planted library differ"

# The player is given the server's cookie, as a login session would be.
x11_start_xvfb 1024x768x24 || fail "no X server"
install -o "$user" -g "$gid" -m 600 "$XAUTHORITY" "$home/.Xauthority" || fail "giving the player the display"

# setpriv and env exec in place: $! is the game itself.
(cd "$home" && exec setpriv --reuid="$uid" --regid="$gid" --init-groups \
  env -i HOME="$home" USER="$user" LOGNAME="$user" SHELL=/bin/sh LANG=C.UTF-8 \
  PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games DISPLAY="$DISPLAY" \
  XAUTHORITY="$home/.Xauthority" NUMVELLA_SKIN_LIBRARY_TRACE=1 /usr/games/$pkg) >"$tmp/game.log" 2>&1 &
game_pid=$!

wait_started "$game_pid" "$tmp/game.log" "$lib" ||
  { cat "$tmp/game.log" >&2; fail "the game did not load $lib and show its intro (output above)"; }
cmp -s "$lib" "$carried" || fail "$lib is still the stale copy, not the library the program carries"
[ "$(stat -c %U "$lib")" = "$user" ] || fail "$lib is not owned by the player"
[ ! -e /usr/games/SkinH_EL.dll ] || fail "the library was written to /usr/games"
echo "ok: intro on $DISPLAY, library rewritten in $data"

# ---------------------------------------------------------------------------
step "5. end the game"
kill -TERM "$game_pid"
for _ in $(seq 1 50); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$game_pid" 2>/dev/null && fail "the game is still running 5 s after SIGTERM"
wait "$game_pid" 2>/dev/null
game_pid=
x11_stop_xvfb

# ---------------------------------------------------------------------------
step "6. purge"
# What root leaves when it plays: the library next to the program, a file dpkg
# does not know.  Removing the package takes it too.
planted_root_copy=yes
cp "$carried" /usr/games/SkinH_EL.dll
DEBIAN_FRONTEND=noninteractive bounded apt-get purge -y -qq -o DPkg::Lock::Timeout=120 "$pkg" \
  >"$tmp/purge.log" 2>&1 || { cat "$tmp/purge.log" >&2; fail "apt-get purge"; }
installed=no
state=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "after purge dpkg still lists $pkg as $state"
left=()
while IFS= read -r f; do
  [ "$f" = /. ] && continue
  if [ -d "$f" ] && [ ! -L "$f" ]; then
    # Shared directories stay as long as another package owns them.
    dpkg -S "$f" >/dev/null 2>&1 || left+=("$f/")
  elif [ -e "$f" ] || [ -L "$f" ]; then
    left+=("$f")
  fi
done <"$tmp/files"
[ ${#left[@]} = 0 ] || fail "left after purge: ${left[*]}"
[ ! -e /usr/games/SkinH_EL.dll ] || fail "/usr/games/SkinH_EL.dll is left after purge"

# ---------------------------------------------------------------------------
step "7. remove the user"
userdel -r "$user" >/dev/null 2>&1 || fail "userdel $user"
user_made=no
getent passwd "$user" >/dev/null && fail "user $user still exists"
[ ! -e "$home" ] || fail "$home is left after userdel -r"

echo "ok: built, linted, installed, played, purged and cleaned up in ${SECONDS} s"
