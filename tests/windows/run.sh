#!/usr/bin/env bash
# The Windows tests, under Wine with a fresh prefix, on a headless X server:
#   1. the GoogleTest suites, cross-compiled, through ctest (Wine is their
#      launcher, Qt's offscreen platform draws);
#   2. the zip: numvella.exe and the licence texts, nothing else;
#   3. numvella.exe alone, copied into a new folder named in Chinese, on a
#      Chinese system (code page 936), driven with clicks and keys;
#   4. the installer and uninstaller: install, a running game, an upgrade,
#      folders that hold other programs' files, the finish page, removal.
#
#   tests/windows/run.sh BUILD_DIR ZIP SETUP_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"
zip="$(realpath "$2")"
setup="$(realpath "$3")"

# shellcheck source=../../scripts/lib/x11.sh
. "$root/scripts/lib/x11.sh"
x11_under_xvfb "$0" "$@"

work="$(mktemp -d /tmp/numvella-wine.XXXXXX)"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko prompts in a fresh prefix
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8  # Wine then runs code page 936, as Chinese Windows
unset QT_QPA_PLATFORM
cleanup() {
  # The installer test makes the installed folder immutable for a while.
  chattr -i "$WINEPREFIX/drive_c/Program Files/Numvella" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

# ---------------------------------------------------------------------------
# Waiting for windows and clicking in them, each wait bounded, through the
# shared helpers; a wait that runs out fails the test.
wait_for() {  # seconds what command...: until the command succeeds
  local seconds=$1 what=$2
  shift 2
  x11_poll "$seconds" "FAIL: $what: not within $seconds s" "$@" || exit 1
}
visible() {  # title-pattern: prints the ids of visible windows with that title
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
click() {  # window-id form object-name
  x11_click "$1" "$root/ui/$2" "$3" || fail "no control $3 in $2"
}
click_and_wait() {  # window-id form object-name: clicks, then waits for the window to show it
  local before
  before="$(x11_picture_sum "$1")"
  click "$@"
  x11_wait_changed "$1" "$before" || exit 1
}
wait_exit() {  # pid seconds: the process's status; fails when it does not end in time
  local pid=$1 watchdog status=0
  (sleep "$2" && kill -TERM "$pid" 2>/dev/null && echo timeout >"$work/watchdog") &
  watchdog=$!
  rm -f "$work/watchdog"
  wait "$pid" || status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  [ ! -e "$work/watchdog" ] || fail "the program did not end within $2 s"
  return "$status"
}
attributes() {  # windows-path: attrib's flags column, in UTF-8
  wine cmd /c attrib "$1" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | head -1
}
# A command line given to Wine as it stands: an uninstaller run in place
# (_?=, which must come last and unquoted) returns the real status.
wine_raw() {  # command line
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$1" | iconv -f UTF-8 -t GBK >"$work/raw.bat"
  wine cmd /c "$(winepath -w "$work/raw.bat")"
}

# Every text shows whole in whatever faces this machine has, read back from
# the screen: the intro's two pages and the hint end above the bottoms of
# their boxes, their last lines as tall as the others, and a typed
# expression leaves dark glyphs in its field.
text_rows() {  # window-id form control lines|dark colour|count
  local x y w h
  read -r x y w h < <(python3 "$root/scripts/form_point.py" "$root/ui/$2" "$3" rect)
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root "$work/rows.png"
  convert "$work/rows.png" -crop "${w}x${h}+$((X + x))+$((Y + y))" +repage -depth 8 rgb:- |
    python3 "$here/text_rows.py" "$w" "$h" "$4" "$5"
}
check_text_shows() {  # folder holding numvella.exe
  local pid intro main before status=0
  (cd "$1" && wine numvella.exe) &
  pid=$!
  intro=$(x11_wait_window '^Numvella$' 582 369) || fail "no intro window"
  # Each reading is taken again until it holds, within a bound: the window
  # may be mapped before its first frame is drawn.
  wait_for 30 "the intro's first page whole on the screen" \
    text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0
  click_and_wait "$intro" intro_window.ui 按钮1
  wait_for 30 "the intro's rules whole on the screen" \
    text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0
  click "$intro" intro_window.ui 按钮1
  main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window after the intro"
  wait_for 30 "the hint whole on the screen" text_rows "$main" main_window.ui 透明标签1 lines 00FFFF
  click "$main" main_window.ui 编辑框6
  before=$(text_rows "$main" main_window.ui 编辑框6 dark 0 | sed -n 's/^dark pixels: \([0-9]*\) .*/\1/p' || true)
  xdotool type --delay 50 '12*2'
  wait_for 30 "the typed expression's glyphs in its field" \
    text_rows "$main" main_window.ui 编辑框6 dark "${before:-0}"
  xdotool key Escape
  wait_exit "$pid" 30 || status=$?
  [ "$status" = 0 ] || fail "the program ended with status $status"
}

# Starts the game in a folder, passes the intro and leaves the main window
# with Esc, expecting status 0.
start_and_leave() {  # folder [arguments...]
  local dir=$1 pid intro main
  shift
  (cd "$dir" && wine numvella.exe "$@") &
  pid=$!
  intro=$(x11_wait_window '^Numvella$' 582 369) || fail "no intro on the screen (arguments: $*)"
  xdotool key --window "$intro" Escape
  main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window (arguments: $*)"
  xdotool key --window "$main" Escape
  wait_exit "$pid" 30 || fail "ended with status $?"
}

step "a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

# ---------------------------------------------------------------------------
step "the test suites under Wine"
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)

# ---------------------------------------------------------------------------
step "the zip holds numvella.exe and the licence texts, nothing else"
unpacked="$work/zip"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
top="$(find "$unpacked" -mindepth 1 -maxdepth 1)"
if [ "$(echo "$top" | wc -l)" != 1 ] || [ ! -d "$top" ]; then fail "the zip does not hold one folder"; fi
contents="$(cd "$top" && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
expected="./licenses/GCC-runtime-library-exception.txt ./licenses/GPL-3.0.txt ./licenses/LGPL-3.0.txt "
expected+="./licenses/MinGW-w64-runtime-and-winpthreads.txt ./licenses/Numvella-MIT.txt "
expected+="./licenses/Qt-copyright.txt ./licenses/README.txt ./numvella.exe "
[ "$contents" = "$expected" ] || fail "the zip holds: $contents"
grep -q 'scripts/windows.sh' "$top/licenses/README.txt" || fail "the notice does not say how to rebuild against another Qt"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$top/licenses/GCC-runtime-library-exception.txt" ||
  fail "the GCC runtime's licence lacks its exception"
# Nothing but Windows' own DLLs: no Qt, no MinGW runtime.
imports="$(x86_64-w64-mingw32-objdump -p "$top/numvella.exe" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)"
echo "    imports: $(echo "$imports" | tr '\n' ' ')"
! echo "$imports" | grep -Eq '^(qt6|libstdc|libgcc|libwinpthread)' || fail "numvella.exe needs DLLs beside it"

# ---------------------------------------------------------------------------
step "numvella.exe alone, in a new folder named in Chinese"
game="$work/下载/算24点 游戏"
mkdir -p "$game"
cp "$top/numvella.exe" "$game/"
wgame="$(winepath -w "$game")"

step "the intro comes first and alone; the library is written beside the program, hidden"
(cd "$game" && wine numvella.exe) &
pid=$!
intro=$(x11_wait_window '^Numvella$' 582 369) || fail "no intro window of 582 x 369"
[ -z "$(visible 'Verdelin')" ] || fail "the main window is up during the intro"
[ -f "$game/SkinH_EL.dll" ] || fail "SkinH_EL.dll was not written next to the program"
flags="$(attributes "$wgame\\SkinH_EL.dll")"
echo "    attrib: $flags"
[[ "${flags:0:12}" == *H* ]] || fail "SkinH_EL.dll is not hidden"
cmp -s "$game/SkinH_EL.dll" "$build/skinlib/SkinH_EL.dll" || fail "the written library is not the built one"

step "two clicks on the intro's button bring up the main window"
click_and_wait "$intro" intro_window.ui 按钮1
click "$intro" intro_window.ui 按钮1
main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window titled Verdelin精品【Numvella】"
[ -z "$(visible '^Numvella$')" ] || fail "the intro is still up"
eval "$(xdotool getwindowgeometry --shell "$main")"
import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$build/main-windows.png"

step "a round: start, deal, type, check, continue"
click_and_wait "$main" main_window.ui 计时按钮
click_and_wait "$main" main_window.ui 按钮1
click "$main" main_window.ui 编辑框6
before="$(x11_picture_sum "$main")"
xdotool type --delay 50 '(1+2)*8'
x11_wait_changed "$main" "$before" || exit 1
click "$main" main_window.ui 按钮2
result=$(x11_wait_window '^Numvella$' 321 119) || fail "no result window after the check"
[ -z "$(visible 'Verdelin')" ] || fail "the main window stays up beside the verdict"
eval "$(xdotool getwindowgeometry --shell "$result")"
import -silent -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$build/result-windows.png"
click "$result" result_window.ui 继续
main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "the main window did not come back after 继续"

step "Esc ends the program with status 0"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
xdotool key --window "$main" Escape
status=0
wait_exit "$pid" 30 || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(cd "$game" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = "./SkinH_EL.dll ./numvella.exe " ] ||
  fail "the program wrote more than its library: $(cd "$game" && find . -type f | tr '\n' ' ')"

step "every text shows whole, from the screen's pixels"
check_text_shows "$game"

step "a second start leaves the library untouched"
before="$(stat -c '%i %y %s' "$game/SkinH_EL.dll")"
start_and_leave "$game"
[ "$(stat -c '%i %y %s' "$game/SkinH_EL.dll")" = "$before" ] || fail "the library was written again"

step "Qt's own options on the command line change nothing"
# -platform offscreen obeyed would put no window on the screen.
start_and_leave "$game" -reverse -style windows -platform offscreen

step "the zip's program starts as well"
start_and_leave "$top"

step "a damaged library: the error box, then a failure status"
printf 'not a library' >"$game/SkinH_EL.dll"
(cd "$game" && wine numvella.exe 2>"$work/stderr") &
pid=$!
box=$(x11_wait_window '^信息：$') || fail "no error box for a damaged library"
[ -z "$(visible '^Numvella$')" ] || fail "the intro came up despite the damaged library"
xdotool key --window "$box" Return
status=0
wait_exit "$pid" 30 || status=$?
[ "$status" != 0 ] || fail "a failed start ended with status 0"
grep -q 'SkinH_EL.dll' "$work/stderr" || fail "standard error does not give the cause: $(cat "$work/stderr")"
echo "    status $status; stderr: $(head -1 "$work/stderr")"

step "a library that crashes, in DllMain or in an operation: the error box, then status 1"
# Code the game cannot check before it runs: a copy of the library with a
# bad instruction, say.  Here a library faults where the test asks it to.
crash="$work/crash"
mkdir -p "$crash"
cp "$game/numvella.exe" "$crash/"
for fault in "load segv" "SkinH_SetAero segv" "SkinH_SetAero ill" "SkinH_AttachRes abort"; do
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  (cd "$crash" && NUMVELLA_TEST_FAULT="$fault" wine numvella.exe 2>"$work/stderr") &
  pid=$!
  box=$(x11_wait_window '^信息：$') || fail "$fault: no error box"
  [ -z "$(visible '^Numvella$')" ] || fail "$fault: the intro came up despite the crash"
  xdotool key --window "$box" Return
  status=0
  wait_exit "$pid" 30 || status=$?
  [ "$status" = 1 ] || fail "$fault: the program ended with status $status, not 1"
  grep -q 'SkinH_EL.dll' "$work/stderr" || fail "$fault: standard error does not give the cause: $(cat "$work/stderr")"
  echo "    $fault: status 1; stderr: $(grep -m1 'numvella:' "$work/stderr")"
done

# ---------------------------------------------------------------------------
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella'
registered() { wine reg query "$key" /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }
programs="$WINEPREFIX/drive_c/Program Files/Numvella"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
in_menu() { compgen -G "$menu/*Numvella*" >/dev/null; }
listing() { (cd "$1" && find . -type f -printf '%p %s %T@\n' | sort); }

step "the installer: silent install"
wine "$setup" /S
[ -f "$programs/numvella.exe" ] || fail "nothing installed under Program Files"
[ "$(registered)" = 'C:\Program Files\Numvella' ] || fail "the uninstaller is not registered: $(registered)"
in_menu || fail "no Start-menu entry"
installed="$(cd "$programs" && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
[ "$installed" = "${expected/.\/numvella.exe /./numvella.exe ./uninstall.exe }" ] ||
  fail "the install holds: $installed"

step "the installed game starts; its folder is read-only, so its library goes per user"
perUser="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Numvella/numvella/SkinH_EL.dll"
locked=""
if chattr +i "$programs" 2>/dev/null; then locked=1; fi
start_and_leave "$programs"
if [ -n "$locked" ]; then
  chattr -i "$programs"
  [ -f "$perUser" ] || fail "no per-user library at $perUser"
  [ ! -e "$programs/SkinH_EL.dll" ] || fail "a library was written into the read-only folder"
else
  echo "    (this file system cannot make the folder read-only for root: the library went next to the program)"
fi

step "while the game runs, neither a silent uninstall nor an upgrade changes anything"
(cd "$programs" && wine numvella.exe) &
pid=$!
intro=$(x11_wait_window '^Numvella$' 582 369) || fail "no intro for the running-game case"
before="$(listing "$programs")"
status=0
wine_raw "\"C:\\Program Files\\Numvella\\uninstall.exe\" /S _?=C:\\Program Files\\Numvella" || status=$?
[ "$status" != 0 ] || fail "the silent uninstall of a running game reported success"
[ "$(listing "$programs")" = "$before" ] || fail "the uninstall removed files of a running game"
[ -n "$(registered)" ] || fail "the registration went while the files stayed"
in_menu || fail "the Start-menu entry went while the files stayed"
echo "    uninstall status $status"
status=0
wine "$setup" /S || status=$?
[ "$status" != 0 ] || fail "the silent upgrade of a running game reported success"
[ "$(listing "$programs")" = "$before" ] || fail "the upgrade changed files of a running game"
echo "    upgrade status $status"
xdotool key --window "$intro" Escape
main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window"
xdotool key --window "$main" Escape
wait_exit "$pid" 30 || fail "ended with status $?"

step "an upgrade removes a skin library the game wrote into the installed folder"
# An elevated start writes the library beside the program; here a different
# valid DLL stands in for an older library.
cp "$build/skinlib-noattach/SkinH_EL.dll" "$programs/SkinH_EL.dll" 2>/dev/null ||
  cp "$WINEPREFIX/drive_c/windows/system32/version.dll" "$programs/SkinH_EL.dll"
wine "$setup" /S || fail "the upgrade failed with status $?"
[ ! -e "$programs/SkinH_EL.dll" ] || fail "the upgrade kept the game's old library"
[ "$(registered)" = 'C:\Program Files\Numvella' ] || fail "the upgrade lost the registration"
start_and_leave "$programs"
if [ -e "$programs/SkinH_EL.dll" ]; then
  cmp -s "$programs/SkinH_EL.dll" "$build/skinlib/SkinH_EL.dll" || fail "the game wrote another library"
fi

step "silent uninstall removes every installed file, then the registration"
wine "$programs/uninstall.exe" /S
# It runs from a copy of itself, and returns before that copy is done.
wineserver -w
[ ! -e "$programs" ] || fail "left behind: $(cd "$programs" && find . | tr '\n' ' ')"
[ ! -e "$perUser" ] || fail "the per-user library was left behind"
[ ! -e "$(dirname "$(dirname "$perUser")")" ] || fail "the per-user folder was left behind"
! in_menu || fail "the Start-menu entry was left behind"
[ -z "$(registered)" ] || fail "the uninstaller's registration was left behind"
echo "    installed and removed: $(echo "$installed" | wc -w) files"

step "a folder that holds other programs' files gets a Numvella folder of its own"
desk="$WINEPREFIX/drive_c/users/Public/Desktop"
mkdir -p "$desk"
echo "another program's library" >"$desk/Qt6Core.dll"
echo "another program's uninstaller" >"$desk/uninstall.exe"
others="$(listing "$desk")"
wine "$setup" /S '/D=C:\users\Public\Desktop' || fail "the install beside other files failed with status $?"
[ -f "$desk/Numvella/numvella.exe" ] || fail "not installed into a Numvella folder of its own"
[ "$(registered)" = 'C:\users\Public\Desktop\Numvella' ] || fail "registered as $(registered)"
wine_raw 'C:\users\Public\Desktop\Numvella\uninstall.exe /S _?=C:\users\Public\Desktop\Numvella' ||
  fail "the uninstall failed with status $?"
rm -f "$desk/Numvella/uninstall.exe"   # in place, the uninstaller cannot remove itself
rmdir "$desk/Numvella"
[ "$(listing "$desk")" = "$others" ] || fail "the other program's files were changed"

step "a file the installer did not put there is never overwritten"
taken="$WINEPREFIX/drive_c/游戏/Numvella"
mkdir -p "$taken"
echo "the player's own file" >"$taken/numvella.exe"
others="$(listing "$taken")"
status=0
wine "$setup" /S "/D=C:\\游戏\\Numvella" || status=$?
[ "$status" != 0 ] || fail "the install over another program's numvella.exe reported success"
[ "$(listing "$taken")" = "$others" ] || fail "the install changed a file it did not put there"
[ -z "$(registered)" ] || fail "a refused install registered itself"
echo "    status $status"

step "the finish page starts the game through the shell"
wine "$setup" &
installer=$!
page=$(x11_wait_window 'Numvella') || fail "no installer window"
xdotool key --window "$page" Return    # the folder page: install
# The finish page comes once the files are in; its run box is ticked.
installed_and_registered() { [ -f "$programs/uninstall.exe" ] && [ -n "$(registered)" ]; }
wait_for 60 "the install from the folder page" installed_and_registered
# Then the page stays as it is.
x11_wait_still "$page" 1 30 || fail "the finish page kept changing"
xdotool key --window "$page" Return    # finish
wait_exit "$installer" 30 || fail "the installer ended with status $?"
intro=$(x11_wait_window '^Numvella$' 582 369) || fail "the finish page did not start the game"
xdotool key --window "$intro" Escape
main=$(x11_wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window after the finish page"
xdotool key --window "$main" Escape
wineserver -w
wine "$programs/uninstall.exe" /S
wineserver -w
[ ! -e "$programs" ] || fail "left behind after the finish-page install: $(cd "$programs" && find . | tr '\n' ' ')"

echo "Windows tests: all passed"
