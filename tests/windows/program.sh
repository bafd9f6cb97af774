#!/usr/bin/env bash
# The program under Wine on a Chinese system (code page 936): the zip holds
# numvella.exe and the licence texts, nothing else; numvella.exe alone,
# copied into a new folder named in Chinese, is driven with clicks and keys,
# and its texts are read back from the screen.
#
#   tests/windows/program.sh BUILD_DIR ZIP
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
wine_suite_start "$0" "$@"

attributes() {  # windows-path: attrib's flags column, in UTF-8
  wine cmd /c attrib "$1" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r' | head -1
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
  local before status=0
  launch "$1"
  wait_intro "the text check"
  # Each reading is taken again until it holds, within a bound: the window
  # may be mapped before its first frame is drawn.
  wait_for 30 "the intro's first page whole on the screen" \
    text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0
  click_and_wait "$intro" intro_window.ui 按钮1
  wait_for 30 "the intro's rules whole on the screen" \
    text_rows "$intro" intro_window.ui 透明标签1 lines 0060C0
  click "$intro" intro_window.ui 按钮1
  wait_main "after the intro"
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

# ---------------------------------------------------------------------------
step "the zip holds numvella.exe and the licence texts, nothing else"
unpack_zip "$zip"
contents="$(files_in "$top")"
expected="./licenses/GCC-runtime-library-exception.txt ./licenses/GPL-3.0.txt ./licenses/LGPL-3.0.txt "
expected+="./licenses/MinGW-w64-runtime-and-winpthreads.txt ./licenses/Numvella-MIT.txt "
expected+="./licenses/Qt-copyright.txt ./licenses/README.txt ./numvella.exe "
[ "$contents" = "$expected" ] || fail "the zip holds: $contents"
notice="$top/licenses/README.txt"
grep -q 'scripts/windows.sh' "$notice" || fail "the notice does not say how to rebuild against another Qt"
# Notepad on every Windows 10 shows the Chinese and the lines only with a
# byte-order mark and CR LF: every text, the notice and each licence.
for text in "$top"/licenses/*.txt; do
  name="${text#"$top/"}"
  [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "$name does not start with a UTF-8 byte-order mark"
  ! LC_ALL=C grep -qv $'\r$' "$text" || fail "$name has lines that do not end in CR LF"
  [ "$(tail -c 2 "$text" | od -An -tx1 | tr -d ' ')" = 0d0a ] || fail "$name's last line does not end in CR LF"
done
# Only the line ends and the mark change: the words are the licence's own.
tail -c +4 "$top/licenses/GPL-3.0.txt" | tr -d '\r' | cmp -s - /usr/share/common-licenses/GPL-3 ||
  fail "GPL-3.0.txt is not the GPL as Debian ships it"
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
launch "$game"
wait_intro "the first start"
[ -z "$(visible 'Verdelin')" ] || fail "the main window is up during the intro"
[ -f "$game/SkinH_EL.dll" ] || fail "SkinH_EL.dll was not written next to the program"
flags="$(attributes "$wgame\\SkinH_EL.dll")"
echo "    attrib: $flags"
[[ "${flags:0:12}" == *H* ]] || fail "SkinH_EL.dll is not hidden"
cmp -s "$game/SkinH_EL.dll" "$build/skinlib/SkinH_EL.dll" || fail "the written library is not the built one"

step "two clicks on the intro's button bring up the main window"
click_and_wait "$intro" intro_window.ui 按钮1
click "$intro" intro_window.ui 按钮1
wait_main "after two clicks"
[ -z "$(visible "$intro_title")" ] || fail "the intro is still up"
x11_shoot "$main" "$build/main-windows.png"

step "a round: start, deal, type, check, continue"
click_and_wait "$main" main_window.ui 计时按钮
click_and_wait "$main" main_window.ui 按钮1
click "$main" main_window.ui 编辑框6
before="$(x11_picture_sum "$main")"
xdotool type --delay 50 '(1+2)*8'
x11_wait_changed "$main" "$before" || exit 1
click "$main" main_window.ui 按钮2
result=$(x11_wait_window "$intro_title" 321 119) || fail "no result window after the check"
[ -z "$(visible 'Verdelin')" ] || fail "the main window stays up beside the verdict"
x11_shoot "$result" "$build/result-windows.png"
click "$result" result_window.ui 继续
wait_main "back after 继续"

step "Esc ends the program with status 0"
xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main" || true
xdotool key --window "$main" Escape
status=0
wait_exit "$pid" 30 || status=$?
[ "$status" = 0 ] || fail "the program ended with status $status"
[ "$(files_in "$game")" = "./SkinH_EL.dll ./numvella.exe " ] ||
  fail "the program wrote more than its library: $(files_in "$game")"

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
launch "$game"
expect_error_box "a damaged library" nonzero

# Whether a Windows process of the game (not its helper) maps the skin
# library: each is a Linux process of Wine's, its loaded DLLs in its maps.
game_maps_library() {
  local p
  for p in $(pgrep -f 'numvella\.exe' 2>/dev/null); do
    grep -q -- '--numvella-skin-helper' "/proc/$p/cmdline" 2>/dev/null && continue
    grep -qi 'SkinH_EL\.dll' "/proc/$p/maps" 2>/dev/null && return 0
  done
  return 1
}
# No window of the system's: no crash dialog, no debugger.
no_system_dialog() {  # what
  local found
  found=$(xdotool search --onlyvisible --name 'Program Error|Wine|debugger|Debugger' 2>/dev/null | head -1 || true)
  [ -z "$found" ] || fail "$1: a window of the system's came up: $(xdotool getwindowname "$found")"
}

step "the game's own process never maps the skin library; its helper is gone once the intro is up"
rm -f "$game/SkinH_EL.dll"  # the damaged one: written again
launch "$game"
wait_intro "the helper's load"
game_maps_library && fail "the game's process maps the skin library"
helpers=$(pgrep -f -- '--numvella-skin-helper' || true)
[ -z "$helpers" ] || fail "a helper is left once the look has arrived: $helpers"
leave_game "the helper's load"
wait_exit "$pid" 30 || fail "ended with status $?"

step "the helper started by hand, without the game's pipes: nothing, and it ends"
(cd "$game" && exec wine numvella.exe --numvella-skin-helper 12 34 2>"$work/stderr") &
pid=$!
wait_exit "$pid" 30 || true
[ -z "$(visible "$intro_title")" ] || fail "the helper started by hand showed a window"
[ "$(files_in "$game")" = "./SkinH_EL.dll ./numvella.exe " ] || fail "the helper started by hand wrote: $(files_in "$game")"

step "a library that crashes, exits or hangs in DllMain or in an operation: the error box, then status 1, the cause in words, no dialog of the system's"
# Code the game cannot check before it runs: a copy of the library with a
# bad instruction, say.  Here a library faults where the test asks it to.
crash="$work/crash"
mkdir -p "$crash"
cp "$game/numvella.exe" "$crash/"
for case_ in "load segv|SkinH_EL.dll" "SkinH_SetAero segv|access violation (0xC0000005)" \
  "SkinH_SetAero ill|illegal instruction" "SkinH_AttachRes abort|SkinH_AttachRes" \
  "SkinH_SetAero overflow|stack overflow (0xC00000FD)" "SkinH_SetAero trap|breakpoint (0x80000003)" \
  "load hang|hung in SkinH_SetAero (no answer within 10 s)" \
  "SkinH_AttachRes hang|hung in SkinH_AttachRes (no answer within 10 s)" \
  "load throw|C++ exception (GCC) (0x20474343)" "SkinH_SetAero heaplock|access violation" \
  "SkinH_SetAero heapsleep|hung in SkinH_SetAero" "SkinH_SetAero fastfail|SkinH_SetAero" \
  "SkinH_SetAero filter|SkinH_SetAero" "SkinH_SetAero exitprocess|ended its helper in SkinH_SetAero (status 0)"; do
  fault=${case_%%|*} said=${case_#*|}
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  NUMVELLA_TEST_FAULT="$fault" launch "$crash"
  expect_error_box "$fault" 1
  grep -qF "$said" "$work/stderr" || fail "$fault: standard error does not say \"$said\": $(cat "$work/stderr")"
  no_system_dialog "$fault"
done

step "what a library does after its operations have returned dies with its helper: the game plays on"
for fault in "thread segv" "thread overflow" "unload segv" "unload hang"; do
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  NUMVELLA_TEST_FAULT="$fault" launch "$crash"
  wait_intro "$fault"
  sleep 3  # past the thread's fault
  no_system_dialog "$fault"
  leave_game "$fault"
  wait_exit "$pid" 30 || fail "$fault: the program ended with status $? after Esc, Esc"
  grep -q 'numvella:' "$work/stderr" && fail "$fault: a failure was said: $(cat "$work/stderr")"
  echo "    $fault: status 0"
done

step "stopped for 12 s while the library works for 3 s: never taken for a hang"
cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
NUMVELLA_TEST_FAULT="SkinH_SetAero sleep" launch "$crash"
sleep 1
stopped=$(pgrep -f 'numvella\.exe' | while read -r p; do
  grep -q -- '--numvella-skin-helper' "/proc/$p/cmdline" 2>/dev/null || echo "$p"; done)
[ -n "$stopped" ] || fail "no process of the game to stop"
kill -STOP $stopped
sleep 12
kill -CONT $stopped
wait_intro "stopped"
leave_game "stopped"
wait_exit "$pid" 30 || fail "stopped: the program ended with status $?"
grep -q 'numvella:' "$work/stderr" && fail "stopped: a failure was said: $(cat "$work/stderr")"

echo "Windows program tests: all passed"
