#!/usr/bin/env bash
# The Windows tests, under Wine with a fresh prefix, on a headless X server:
#   1. the GoogleTest suites, cross-compiled, through ctest (Wine is their
#      launcher, Qt's offscreen platform draws);
#   2. the real program from the zip, unpacked into a folder named in Chinese,
#      on a Chinese system (code page 936), driven with clicks and keys;
#   3. the installer: silent install, one start, silent uninstall.
#
#   tests/windows/run.sh BUILD_DIR ZIP SETUP_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"
zip="$(realpath "$2")"
setup="$(realpath "$3")"

if [ -z "${NUMVELLA_INSIDE_XVFB:-}" ]; then
  NUMVELLA_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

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

step "a fresh Wine prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

# ---------------------------------------------------------------------------
step "the test suites under Wine"
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)

# ---------------------------------------------------------------------------
# Helpers for the real program.
wait_window() {  # title-pattern width height: prints the id of that visible window
  for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      eval "$(xdotool getwindowgeometry --shell "$id")"
      if [ "$WIDTH" = "$2" ] && [ "$HEIGHT" = "$3" ]; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}
visible() {  # title-pattern: prints the ids of visible windows with that title
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}
click() {  # window-id form object-name
  local x y
  read -r x y < <(python3 "$root/scripts/form_point.py" "$root/ui/$2" "$3")
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + x)) $((Y + y)) click 1
  sleep 0.3
}
wait_exit() {  # pid seconds: the process's status, or fails when it does not end
  local pid=$1
  for _ in $(seq $(($2 * 10))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && return 0 || return $?
    fi
    sleep 0.1
  done
  fail "the program did not end within $2 s"
}
attributes() {  # windows-path: attrib's flags column, in UTF-8
  wine cmd /c attrib "$1" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | head -1
}

step "the zip, unpacked into a folder named in Chinese"
folder="$work/下载/算24点 游戏"
mkdir -p "$folder"
unzip -q "$zip" -d "$folder"
game="$(dirname "$(find "$folder" -name numvella.exe | head -1)")"
[ -f "$game/numvella.exe" ] || fail "no numvella.exe in the zip"
[ ! -e "$game/SkinH_EL.dll" ] || fail "the zip must not hold the skin library"
wgame="$(winepath -w "$game")"

step "the intro comes first and alone"
(cd "$game" && wine numvella.exe) &
pid=$!
intro=$(wait_window '^Numvella$' 582 369) || fail "no intro window of 582 x 369"
[ -z "$(visible 'Verdelin')" ] || fail "the main window is up during the intro"
[ -f "$game/SkinH_EL.dll" ] || fail "SkinH_EL.dll was not written next to the program"
flags="$(attributes "$wgame\\SkinH_EL.dll")"
echo "    attrib: $flags"
[[ "${flags:0:12}" == *H* ]] || fail "SkinH_EL.dll is not hidden"
cmp -s "$game/SkinH_EL.dll" "$build/skinlib/SkinH_EL.dll" || fail "the written library is not the built one"

step "two clicks on the intro's button bring up the main window"
click "$intro" intro_window.ui 按钮1
click "$intro" intro_window.ui 按钮1
main=$(wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window titled Verdelin精品【Numvella】"
[ -z "$(visible '^Numvella$')" ] || fail "the intro is still up"
sleep 0.5
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$main")"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$build/main-windows.png"

step "a round: start, deal, type, check, continue"
click "$main" main_window.ui 计时按钮
click "$main" main_window.ui 按钮1
sleep 1
click "$main" main_window.ui 编辑框6
xdotool type --delay 50 '(1+2)*8'
click "$main" main_window.ui 按钮2
result=$(wait_window '^Numvella$' 321 119) || fail "no result window after the check"
[ -z "$(visible 'Verdelin')" ] || fail "the main window stays up beside the verdict"
import -window root "$work/screen.png"
eval "$(xdotool getwindowgeometry --shell "$result")"
convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$build/result-windows.png"
click "$result" result_window.ui 继续
main=$(wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "the main window did not come back after 继续"

step "Esc ends the program with status 0"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
xdotool key --window "$main" Escape
status=0
wait_exit "$pid" 30 || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"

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
  intro=$(wait_window '^Numvella$' 582 369) || fail "no intro window"
  sleep 0.5
  text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0 || fail "the intro's first page is cut"
  click "$intro" intro_window.ui 按钮1
  text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0 || fail "the intro's rules are cut"
  click "$intro" intro_window.ui 按钮1
  main=$(wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window after the intro"
  sleep 0.5
  text_rows "$main" main_window.ui 透明标签1 lines 00FFFF || fail "the hint is cut"
  click "$main" main_window.ui 编辑框6
  before=$(text_rows "$main" main_window.ui 编辑框6 dark 0 | sed -n 's/^dark pixels: \([0-9]*\) .*/\1/p' || true)
  xdotool type --delay 50 '12*2'
  sleep 0.3
  text_rows "$main" main_window.ui 编辑框6 dark "${before:-0}" || fail "the typed expression does not show"
  xdotool key Escape
  wait_exit "$pid" 30 || status=$?
  [ "$status" = 0 ] || fail "the program ended with status $status"
}
step "every text shows whole, from the screen's pixels"
check_text_shows "$game"

# Starts the game in a folder, passes the intro and leaves the main window
# with Esc, expecting status 0.
start_and_leave() {  # folder [arguments...]
  local dir=$1 pid intro main
  shift
  (cd "$dir" && wine numvella.exe "$@") &
  pid=$!
  intro=$(wait_window '^Numvella$' 582 369) || fail "no intro on the screen (arguments: $*)"
  xdotool key --window "$intro" Escape
  main=$(wait_window '^Verdelin精品【Numvella】$' 452 259) || fail "no main window (arguments: $*)"
  xdotool key --window "$main" Escape
  wait_exit "$pid" 30 || fail "ended with status $?"
}

step "a second start leaves the library untouched"
before="$(stat -c '%i %Y %s' "$game/SkinH_EL.dll")"
sleep 1.1   # a rewrite would show in the modification time
start_and_leave "$game"
[ "$(stat -c '%i %Y %s' "$game/SkinH_EL.dll")" = "$before" ] || fail "the library was written again"

step "Qt's own options on the command line change nothing"
# -platform offscreen obeyed would put no window on the screen.
start_and_leave "$game" -reverse -style windows -platform offscreen

step "a damaged library: the error box, then a failure status"
printf 'not a library' >"$game/SkinH_EL.dll"
(cd "$game" && wine numvella.exe 2>"$work/stderr") &
pid=$!
box=""
for _ in $(seq 300); do
  box=$(visible '^信息：$' | head -1)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box for a damaged library"
[ -z "$(visible '^Numvella$')" ] || fail "the intro came up despite the damaged library"
xdotool key --window "$box" Return
status=0
wait_exit "$pid" 30 || status=$?
[ "$status" != 0 ] || fail "a failed start ended with status 0"
grep -q 'SkinH_EL.dll' "$work/stderr" || fail "standard error does not give the cause: $(cat "$work/stderr")"
echo "    status $status; stderr: $(head -1 "$work/stderr")"

# ---------------------------------------------------------------------------
step "the installer: silent install"
wine "$setup" /S
wineserver -w
programs="$WINEPREFIX/drive_c/Program Files/Numvella"
[ -f "$programs/numvella.exe" ] || fail "nothing installed under Program Files"
[ -f "$programs/uninstall.exe" ] || fail "no uninstaller"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella' /v UninstallString \
  >/dev/null 2>&1 || fail "the uninstaller is not registered"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
ls "$menu" | grep -q 'Numvella' || fail "no Start-menu entry"
installed="$(cd "$programs" && find . -type f | sort)"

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

step "silent uninstall removes every installed file"
wine "$programs/uninstall.exe" /S
wineserver -w
for _ in $(seq 100); do [ -e "$programs" ] || break; sleep 0.1; wineserver -w; done
[ ! -e "$programs" ] || fail "left behind: $(cd "$programs" && find . | tr '\n' ' ')"
[ ! -e "$perUser" ] || fail "the per-user library was left behind"
[ ! -e "$(dirname "$(dirname "$perUser")")" ] || fail "the per-user folder was left behind"
! ls "$menu" | grep -q 'Numvella' || fail "the Start-menu entry was left behind"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella' >/dev/null 2>&1 ||
  fail "the uninstaller's registration was left behind"
echo "    installed and removed: $(echo "$installed" | wc -l) files"

echo "Windows tests: all passed"
