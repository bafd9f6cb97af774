#!/usr/bin/env bash
# Start-up cost of the Windows game under Wine, on Xvfb (no window manager)
# with a Chinese system (code page 936), next to two yardsticks built with
# the same static Qt and linked the same way:
#   - an empty Qt Widgets window (bench/minimal/): what any Qt program pays;
#   - the content floor (bench/floor/): the intro's picture, its text in a
#     CJK face and its button in a plain Qt window, the least a program does
#     to show what the intro shows.
# For each: the time from starting it until its first window is mapped and,
# for the game and the floor, until the first line of the intro's text
# shows in its colour.  The game starts both in a fresh folder (it writes
# its skin library first) and where its library is already there.  One Wine
# prefix and one wineserver, kept running for all starts; the runs are
# interleaved, so the ratios come from one run under the same load.
#
# Usage: bench/startup_wine.sh [--runs N]    (7 by default)
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
root=$PWD

runs=7
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n '2,16p' "$self"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

. scripts/lib/x11.sh
. bench/lib/stats.sh
if [ -z "${NUMVELLA_UNDER_XVFB:-}" ]; then
  scripts/windows.sh
  qt="$(scripts/windows-toolchain.sh | tail -n 1)"
  "$qt/bin/qt-cmake" -S bench/minimal -B build/windows/minimal -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows/minimal
  # The floor's text header is made by a program run at build time: a
  # build for this machine makes it, the Windows build takes it.
  scripts/setup.sh
  cmake -S bench/floor -B build/bench-floor -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench-floor
  "$qt/bin/qt-cmake" -S bench/floor -B build/windows/floor -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DNUMVELLA_INTRO_TEXT_HEADER="$root/build/bench-floor/intro_text.h" >/dev/null
  cmake --build build/windows/floor
  x11_under_xvfb "$self" --runs "$runs"
fi

# ---------------------------------------------------------------------------
# Under Xvfb from here on.
game_build=$root/build/windows/game/numvella.exe
minimal_build=$root/build/windows/minimal/minimal.exe
floor_build=$root/build/windows/floor/floor.exe
# The intro's first line of text: the top of its label, from the form, and
# the colour its style sheet gives it (the floor draws it there too).
read -r text_x text_y text_w _ < <(scripts/form_point.py ui/intro_window.ui 透明标签1 rect)
text_area=("$text_x" "$text_y" "$text_w" 24 0060C0)
work=$(mktemp -d /tmp/numvella-wine-bench.XXXXXX)
samples=$work/samples  # a line a start: label, then its figures
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
unset QT_QPA_PLATFORM
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p   # one server for every start, as on a machine in use

micros() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }

# measure <label> <folder> <program> <title pattern> [text]
# Appends "<label> <milliseconds to the first window> <milliseconds to the
# text>" to $work/samples; the last is "-" unless asked for with "text".
measure() {
  local label=$1 dir=$2 exe=$3 pattern=$4 text=${5:-} ready t0 t1 t2=- line _ pid
  local watch_args=("$pattern" 60)
  [ "$text" = text ] && watch_args+=("${text_area[@]}")
  exec 3< <(exec python3 "$root/bench/first_text.py" "${watch_args[@]}")
  if ! read -r -t 10 ready <&3 || [ "$ready" != ready ]; then
    echo "the window watcher did not start" >&2
    return 1
  fi
  # The start time is taken in the child right before it becomes Wine.
  (cd "$dir" && micros >"$work/t0" && exec wine "$exe") >"$work/$label.log" 2>&1 &
  pid=$!
  if ! read -r t1 _ <&3; then
    echo "$label: no window within 60 s; program output:" >&2
    cat "$work/$label.log" >&2
    return 1
  fi
  if [ "$text" = text ]; then
    read -r line <&3 || line="text none"
    t2=${line#text }
    if [ "$t2" = none ]; then
      echo "$label: the intro's text never showed in its colour" >&2
      return 1
    fi
  fi
  exec 3<&-
  t0=$(cat "$work/t0")
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ms() { echo "$(( ($1 - t0) / 1000 )).$(( ($1 - t0) % 1000 / 100 ))"; }
  printf '%s %s %s\n' "$label" "$(ms "$t1")" "$([ "$t2" = - ] && echo - || ms "$t2")" >>"$work/samples"
}

fresh_dir() {
  local dir
  dir=$(mktemp -d "$work/游戏.XXXX")
  cp "$game_build" "$dir/numvella.exe"
  echo "$dir"
}
placed=$(fresh_dir)
cp "$minimal_build" "$work/minimal.exe"
cp "$floor_build" "$work/floor.exe"

echo "Warming the page cache and Wine (not counted)..."
: >"$work/samples"
measure warmup-minimal "$work" minimal.exe '^minimal$'
measure warmup-floor "$work" floor.exe '^floor$' text
measure warmup-game "$placed" numvella.exe '^Numvella$' text
: >"$work/samples"

echo "Measuring $runs starts of each, interleaved..."
for _ in $(seq 1 "$runs"); do
  measure minimal "$work" minimal.exe '^minimal$'
  measure floor "$work" floor.exe '^floor$' text
  measure game "$placed" numvella.exe '^Numvella$' text
  dir=$(fresh_dir)
  measure game-first "$dir" numvella.exe '^Numvella$' text
done

minimal=$(median "$samples" minimal 2)
floor=$(median "$samples" floor 2); floor_text=$(median "$samples" floor 3)
echo
echo "Start-up under Wine, median of $runs starts ($(nproc) cores)"
printf '%-40s %11s %8s %11s %8s\n' program "to window" "/ empty" "to text" "/ floor"
printf '%-40s %8s ms %8s %11s %8s\n' "empty Qt Widgets window (same Qt)" "$minimal" 1.00 - -
printf '%-40s %8s ms %8s %8s ms %8s\n' "content floor (intro's content)" "$floor" "$(ratio "$floor" "$minimal")" "$floor_text" 1.00
for row in "game|numvella, library already there" "game-first|numvella, writes its library"; do
  label=${row%%|*}
  window=$(median "$samples" "$label" 2); text=$(median "$samples" "$label" 3)
  printf '%-40s %8s ms %8s %8s ms %8s\n' "${row#*|}" "$window" "$(ratio "$window" "$minimal")" "$text" "$(ratio "$text" "$floor_text")"
done
r=$(ratio "$(median "$samples" game 2)" "$minimal")
awk -v r="$r" 'BEGIN { exit !(r <= 1.10) }' && echo "to window against the empty window, target 1.10x: met" ||
  echo "to window against the empty window, target 1.10x: NOT met"
