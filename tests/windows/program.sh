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

step "a library that crashes, in DllMain or in an operation: the error box, then status 1"
# Code the game cannot check before it runs: a copy of the library with a
# bad instruction, say.  Here a library faults where the test asks it to.
crash="$work/crash"
mkdir -p "$crash"
cp "$game/numvella.exe" "$crash/"
for fault in "load segv" "SkinH_SetAero segv" "SkinH_SetAero ill" "SkinH_AttachRes abort"; do
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  NUMVELLA_TEST_FAULT="$fault" launch "$crash"
  expect_error_box "$fault" 1
done

step "a library that overflows its stack, traps, hangs (in DllMain or an operation) or throws in DllMain: the error box, and the cause in words"
for case_ in "SkinH_SetAero overflow|stack overflow (0xC00000FD)" "SkinH_SetAero trap|breakpoint (0x80000003)" \
  "load hang|hung (no answer within 10 s)" "SkinH_AttachRes hang|hung (no answer within 10 s)" \
  "load throw|C++ exception (GCC) (0x20474343)"; do
  fault=${case_%%|*} said=${case_#*|}
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  NUMVELLA_TEST_FAULT="$fault" launch "$crash"
  expect_error_box "$fault" 1
  grep -qF "$said" "$work/stderr" || fail "$fault: standard error does not say \"$said\": $(cat "$work/stderr")"
done

step "a library whose own thread faults or overflows its stack after its operations have returned: the error box"
# The intro is up by then, and stays up behind the box of the program
# started again: the first is stopped in the fault until the second ends.
for case_ in "thread segv|access violation" "thread overflow|stack overflow"; do
  fault=${case_%%|*} said=${case_#*|}
  cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
  NUMVELLA_TEST_FAULT="$fault" launch "$crash"
  box=$(x11_wait_window '^信息：$') || fail "$fault: no error box"
  xdotool key --window "$box" Return
  status=0
  wait_exit "$pid" 30 || status=$?
  [ "$status" = 1 ] || fail "$fault: the program ended with status $status, not 1"
  grep -qF "a thread of its own: $said" "$work/stderr" ||
    fail "$fault: standard error does not name the thread's fault: $(cat "$work/stderr")"
  echo "    $fault: status 1; stderr: $(grep -m1 'numvella:' "$work/stderr")"
done

step "a library that crashes in its destructor once the game has ended: the game's own status"
cp "$build/faulty/faulty_skin_library.dll" "$crash/SkinH_EL.dll"
NUMVELLA_TEST_FAULT="unload segv" launch "$crash"
wait_intro "unload segv"
leave_game "unload segv"
wait_exit "$pid" 30 || fail "unload segv: the program ended with status $? after Esc, Esc"
echo "    unload segv: status 0; stderr: $(grep -m1 'numvella:' "$work/stderr" || echo nothing)"

echo "Windows program tests: all passed"
