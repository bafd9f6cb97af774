#!/usr/bin/env bash
# The installer and its uninstaller under Wine: install, a running game, an
# upgrade, removal, folders that hold other programs' files, one installed
# copy at a time wherever it goes, and the finish page.
#
#   tests/windows/installer.sh BUILD_DIR ZIP SETUP_EXE
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
wine_suite_start "$0" "$@"

key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Numvella'
registered() { wine reg query "$key" /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }
programs="$WINEPREFIX/drive_c/Program Files/Numvella"
games="$WINEPREFIX/drive_c/Games2/Numvella"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
in_menu() { compgen -G "$menu/*Numvella*" >/dev/null; }
# An install holds the zip's files and the uninstaller.
unpack_zip "$zip"
installed="$(files_in "$top")"
installed="${installed/.\/numvella.exe /./numvella.exe ./uninstall.exe }"
holds_install() {  # folder
  [ -d "$1" ] || fail "nothing installed in ${1#"$WINEPREFIX/drive_c/"}"
  [ "$(files_in "$1")" = "$installed" ] || fail "${1#"$WINEPREFIX/drive_c/"} holds: $(files_in "$1")"
}
registered_at() {  # windows-path
  [ "$(registered)" = "$1" ] || fail "the registration names '$(registered)', not $1"
}
uninstall_in_place() {  # windows-path of the installed folder: its status
  wine_raw "\"$1\\uninstall.exe\" /S _?=$1"
}

step "the installer: silent install"
wine "$setup" /S
holds_install "$programs"
registered_at 'C:\Program Files\Numvella'
in_menu || fail "no Start-menu entry"

step "the installed game starts; its folder is read-only, so its library goes per user"
perUser="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Numvella/numvella/SkinH_EL.dll"
locked=""
if chattr +i "$programs" 2>/dev/null; then
  locked=1
  unlock_on_exit+=("$programs")
fi
start_and_leave "$programs"
if [ -n "$locked" ]; then
  chattr -i "$programs"
  [ -f "$perUser" ] || fail "no per-user library at $perUser"
  [ ! -e "$programs/SkinH_EL.dll" ] || fail "a library was written into the read-only folder"
else
  echo "    (this file system cannot make the folder read-only for root: the library went next to the program)"
fi

step "while the game runs, neither a silent uninstall nor an install, here or elsewhere, changes anything"
launch "$programs"
wait_intro "the running-game case"
before="$(listing "$programs")"
status=0
uninstall_in_place 'C:\Program Files\Numvella' || status=$?
[ "$status" != 0 ] || fail "the silent uninstall of a running game reported success"
[ "$(listing "$programs")" = "$before" ] || fail "the uninstall removed files of a running game"
[ -n "$(registered)" ] || fail "the registration went while the files stayed"
in_menu || fail "the Start-menu entry went while the files stayed"
echo "    uninstall status $status"
for target in "" 'C:\Games2'; do
  status=0
  wine "$setup" /S ${target:+"/D=$target"} || status=$?
  [ "$status" = 3 ] || fail "the silent install${target:+ into $target} beside a running game ended with status $status, not 3"
  [ "$(listing "$programs")" = "$before" ] || fail "the install${target:+ into $target} changed files of a running game"
  [ ! -e "$games" ] || fail "the install into $target went ahead beside the running copy"
  registered_at 'C:\Program Files\Numvella'
done
leave_game "the running-game case"
wait_exit "$pid" 30 || fail "ended with status $?"

step "an upgrade removes a skin library the game wrote into the installed folder"
# An elevated start writes the library beside the program; here a different
# valid DLL stands in for an older library.
cp "$build/skinlib-noattach/SkinH_EL.dll" "$programs/SkinH_EL.dll" 2>/dev/null ||
  cp "$WINEPREFIX/drive_c/windows/system32/version.dll" "$programs/SkinH_EL.dll"
wine "$setup" /S || fail "the upgrade failed with status $?"
[ ! -e "$programs/SkinH_EL.dll" ] || fail "the upgrade kept the game's old library"
registered_at 'C:\Program Files\Numvella'
start_and_leave "$programs"
if [ -e "$programs/SkinH_EL.dll" ]; then
  cmp -s "$programs/SkinH_EL.dll" "$build/skinlib/SkinH_EL.dll" || fail "the game wrote another library"
fi

step "the installer and uninstall.exe import nothing Windows would look for beside them"
# KnownDLLs, and comctl32 through the manifest (from the side-by-side store).
for exe in "$setup" "$programs/uninstall.exe"; do
  python3 "$here/pe_imports.py" "$exe" | while read -r _ name; do
    case "$(echo "$name" | tr 'A-Z' 'a-z')" in
      kernel32.dll | user32.dll | gdi32.dll | shell32.dll | advapi32.dll | ole32.dll | oleaut32.dll | shlwapi.dll | \
        comdlg32.dll | msvcrt.dll | ws2_32.dll | setupapi.dll | imm32.dll | psapi.dll) ;;
      comctl32.dll) grep -qa 'Microsoft.Windows.Common-Controls' "$exe" || fail "$exe imports comctl32 without its manifest" ;;
      *) fail "$(basename "$exe") imports $name: Windows would look for it beside the program first" ;;
    esac
  done
done

step "a record pointed at a foreign folder: nothing there runs or changes; the real copy is upgraded"
other="$WINEPREFIX/drive_c/Other"
mkdir -p "$other"
cp "$build/planted/foreign_program.exe" "$other/uninstall.exe"
cp "$build/planted/foreign_program.exe" "$other/numvella.exe"
cp "$WINEPREFIX/drive_c/windows/system32/version.dll" "$other/SkinH_EL.dll"
echo "another program's data" >"$other/data.txt"
others="$(listing "$other")"
wine reg add "$key" /v InstallLocation /t REG_SZ /d 'C:\Other' /f >/dev/null 2>&1
wine "$setup" /S || fail "the install with a foreign record ended with status $?"
wineserver -w
[ ! -e "$other/foreign-program-ran.txt" ] || fail "the installer ran the program in the recorded folder"
[ "$(listing "$other")" = "$others" ] || fail "the installer changed the recorded folder: $(listing "$other")"
holds_install "$programs"
registered_at 'C:\Program Files\Numvella'

step "an upgrade in place never writes over a file it did not put there"
licence=$(cd "$programs" && find licenses -type f | LC_ALL=C sort | head -1)
echo "the player's note" >>"$programs/$licence"
before="$(listing "$programs")"
status=0
wine "$setup" /S || status=$?
[ "$status" = 4 ] || fail "the upgrade over a changed $licence ended with status $status, not 4"
[ "$(listing "$programs")" = "$before" ] || fail "a refused upgrade changed the installed copy"
status=0
uninstall_in_place 'C:\Program Files\Numvella' || status=$?
[ -f "$programs/$licence" ] || fail "the uninstaller removed a file it did not install as it is"
rm -f "$programs/$licence" "$programs/uninstall.exe"
wine reg delete "$key" /f >/dev/null 2>&1 || true
find "$programs" -depth -type d -empty -delete
wine "$setup" /S || fail "the install after the changed file was taken away failed with status $?"
holds_install "$programs"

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
holds_install "$desk/Numvella"
registered_at 'C:\users\Public\Desktop\Numvella'
uninstall_in_place 'C:\users\Public\Desktop\Numvella' || fail "the uninstall failed with status $?"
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
[ "$status" = 4 ] || fail "the install over another program's numvella.exe ended with status $status, not 4"
[ "$(listing "$taken")" = "$others" ] || fail "the install changed a file it did not put there"
[ -z "$(registered)" ] || fail "a refused install registered itself"

# ---------------------------------------------------------------------------
# One installed copy at a time: one registration and one Start-menu entry
# point at it, and installing again never leaves a copy that nothing can
# remove.
step "an install into another folder moves the installed copy; a refused one leaves it"
wine "$setup" /S || fail "the install failed with status $?"
before="$(listing "$programs")"
status=0
wine "$setup" /S "/D=C:\\游戏\\Numvella" || status=$?
[ "$status" = 4 ] || fail "the install over another program's file ended with status $status, not 4"
[ "$(listing "$programs")" = "$before" ] || fail "a refused install changed the installed copy"
registered_at 'C:\Program Files\Numvella'
wine "$setup" /S '/D=C:\Games2' || fail "the install into C:\\Games2 failed with status $?"
holds_install "$games"
[ ! -e "$programs" ] || fail "the copy in Program Files stayed: $(files_in "$programs")"
registered_at 'C:\Games2\Numvella'
in_menu || fail "no Start-menu entry after the move"

step "installing again without a folder upgrades the copy where it is"
wine "$setup" /S || fail "the upgrade failed with status $?"
holds_install "$games"
[ ! -e "$programs" ] || fail "the upgrade installed into Program Files beside C:\\Games2"
registered_at 'C:\Games2\Numvella'

step "a copied folder's uninstaller removes that copy, not the installed copy's registration or Start-menu entry"
copy="$WINEPREFIX/drive_c/备份/Numvella"
mkdir -p "$(dirname "$copy")"
cp -r "$games" "$copy"
before="$(listing "$games")"
uninstall_in_place 'C:\备份\Numvella' || fail "the copy's uninstall failed with status $?"
[ "$(files_in "$copy")" = "./uninstall.exe " ] || fail "the copy's uninstaller left: $(files_in "$copy")"
[ "$(listing "$games")" = "$before" ] || fail "the copy's uninstaller changed the installed copy"
registered_at 'C:\Games2\Numvella'
in_menu || fail "the copy's uninstaller removed the installed copy's Start-menu entry"

step "the folder page starts at the installed copy; the finish page starts the game through the shell"
wine "$setup" &
installer=$!
page=$(x11_wait_window 'Numvella') || fail "no installer window"
old_uninstaller="$(stat -c %y "$games/uninstall.exe")"
xdotool key --window "$page" Return    # the folder page: install
# The finish page comes once the files are in; its run box is ticked.  The
# old copy's files go first, the new uninstaller is written last of the
# files.
upgraded() {
  [ -e "$games/uninstall.exe" ] && [ "$(stat -c %y "$games/uninstall.exe")" != "$old_uninstaller" ] && [ -n "$(registered)" ]
}
wait_for 60 "the upgrade from the folder page" upgraded
[ ! -e "$programs" ] || fail "the folder page offered Program Files, not the installed copy"
holds_install "$games"   # before the game, which may write its library beside itself here
registered_at 'C:\Games2\Numvella'
# Then the page stays as it is.
x11_wait_still "$page" 1 30 || fail "the finish page kept changing"
xdotool key --window "$page" Return    # finish
wait_exit "$installer" 30 || fail "the installer ended with status $?"
wait_intro "started by the finish page"
leave_game "started by the finish page"
wineserver -w

step "the installed copy's uninstaller removes it, its registration and its Start-menu entry"
wine "$games/uninstall.exe" /S
wineserver -w
[ ! -e "$games" ] || fail "left behind: $(cd "$games" && find . | tr '\n' ' ')"
! in_menu || fail "the Start-menu entry was left behind"
[ -z "$(registered)" ] || fail "the registration was left behind"

echo "Windows installer tests: all passed"
