#!/usr/bin/env bash
# No stranger's DLL runs in a player's session: what numvella.exe loads at
# start is on Windows' KnownDLLs list or an API set, never looked for beside
# the program; everything else it needs is loaded on its first use, from
# System32 alone (docs/windows.md lists both, and must match the build).
# Then, under Wine with Windows' search order forced for those names (the
# program's folder first: WINEDLLOVERRIDES native before builtin), a DLL of
# ours planted beside the exe under each of them that is not a KnownDLL,
# whose DllMain leaves a mark: none runs, for the game and its helper
# alike, and the intro shows.
#
#   tests/windows/dll_search.sh BUILD_DIR ZIP
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
wine_suite_start "$0" "$@"
unpack_zip "$zip"

# Windows 10's and 11's KnownDLLs (HKLM\System\CurrentControlSet\Control\
# Session Manager\KnownDLLs), lower case; API sets are never searched for.
known="advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32 msctf msvcrt
  normaliz nsi ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32 shlwapi user32 wldap32 ws2_32"
is_known() {  # dll name
  local name
  name=$(echo "${1%.[dD][lL][lL]}" | tr 'A-Z' 'a-z')
  case "$name" in api-ms-win-* | ext-ms-*) return 0 ;; esac
  for k in $known; do [ "$name" = "$k" ] && return 0; done
  return 1
}

step "numvella.exe imports at start nothing outside KnownDLLs and the API sets"
imports=$(python3 "$here/pe_imports.py" "$top/numvella.exe")
while read -r when name; do
  [ "$when" = start ] || continue
  is_known "$name" || fail "numvella.exe imports $name at start: Windows would look for it beside the program first"
done <<<"$imports"
echo "    at start: $(awk '$1 == "start" { printf "%s ", $2 }' <<<"$imports")"
echo "    on first use: $(awk '$1 == "delay" { printf "%s ", $2 }' <<<"$imports")"

step "docs/windows.md lists what the build imports, and when"
documented=$(sed -n 's/^| `\([^`]*\.dll\)` | \(at start\|on first use\) |.*/\2 \1/p' "$root/docs/windows.md" |
  sed 's/^at start /start /; s/^on first use /delay /' | tr 'A-Z' 'a-z' | sort)
built=$(tr 'A-Z' 'a-z' <<<"$imports" | sort)
[ "$documented" = "$built" ] ||
  fail "docs/windows.md and the build differ:$(diff <(echo "$documented") <(echo "$built") | sed 's/^/ /')"

step "a DLL planted beside the exe under each name it loads on first use: none runs, the intro shows"
planted=$work/planted
mkdir -p "$planted"
cp "$top/numvella.exe" "$planted/"
overrides=""
# Left out: VERSION.dll, which Wine's own comctl32 (brought in at start by
# comdlg32, a KnownDLL on Windows, whose dependencies Windows takes from
# System32) imports and Wine then looks for beside the program: a planted
# copy would run under Wine whatever the program does.
for name in $(awk '$1 == "delay" { print $2 }' <<<"$imports") \
  $(awk '$1 == "start" { print $2 }' <<<"$imports" | grep -vi '^api-ms-\|^ext-ms-'); do
  # Windows takes a KnownDLL from its own copy whenever it is loaded; forced
  # to look beside the program for one, Wine would hand that copy to its
  # own DLLs too.
  is_known "$name" && continue
  [ "$(echo "$name" | tr 'A-Z' 'a-z')" = version.dll ] && continue
  cp "$build/planted/planted_library.dll" "$planted/$name"
  overrides+="${overrides:+,}$(echo "${name%.[dD][lL][lL]}" | tr 'A-Z' 'a-z')"
done
[ -n "$overrides" ] || fail "nothing to plant: the import table was not read"
mark="$work/planted-ran"
export NUMVELLA_TEST_PLANTED_MARK
NUMVELLA_TEST_PLANTED_MARK=$(winepath -w "$mark")
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$overrides=n,b" launch "$planted"
wait_intro "with DLLs planted beside it"
leave_game "with DLLs planted beside it"
wait_exit "$pid" 30 || fail "with DLLs planted beside it: status $?"
[ ! -e "$mark" ] || fail "a planted DLL ran: $(tr -d '\r' <"$mark" | tr '\n' ' ')"
echo "    planted: $overrides"

step "the same DLL in a folder the program loads from does run: the test can fail"
# A planted DLL that Wine is told to load from the program's folder, by a
# program that imports it at start, runs: proof that the mark would show.
probe=$work/probe
mkdir -p "$probe"
cp "$build/planted/planted_probe.exe" "$probe/"
cp "$build/planted/planted_library.dll" "$probe/version.dll"
(cd "$probe" && WINEDLLOVERRIDES="$WINEDLLOVERRIDES;version=n,b" wine planted_probe.exe) >/dev/null 2>&1 || true
[ -e "$mark" ] || fail "the planted DLL did not run even where Windows' order loads it: the test proves nothing"

echo "Windows DLL search tests: all passed"
