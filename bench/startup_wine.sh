#!/usr/bin/env bash
# Start-up cost of the Windows game under Wine, next to an empty Qt Widgets
# window (bench/minimal/) built with the same static Qt and linked the same
# way: the time from starting the program until its first window is mapped,
# on Xvfb (no window manager) with a Chinese system (code page 936).  The
# game starts both in a fresh folder (it writes its skin library first) and
# where its library is already there.  One Wine prefix and one wineserver,
# kept running for all starts; the runs are interleaved, so the ratios come
# from one run under the same load.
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
    -h|--help) sed -n '2,11p' "$self"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

. scripts/lib/x11.sh
if [ -z "${NUMVELLA_UNDER_XVFB:-}" ]; then
  scripts/windows.sh
  qt="$(scripts/windows-toolchain.sh | tail -n 1)"
  "$qt/bin/qt-cmake" -S bench/minimal -B build/windows/minimal -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows/minimal
  x11_under_xvfb "$self" --runs "$runs"
fi

# ---------------------------------------------------------------------------
# Under Xvfb from here on.
game_build=$root/build/windows/game/numvella.exe
minimal_build=$root/build/windows/minimal/minimal.exe
work=$(mktemp -d /tmp/numvella-wine-bench.XXXXXX)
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

# measure <label> <folder> <program> <title pattern>
# Appends "<label> <milliseconds to the first window>" to $work/samples.
measure() {
  local label=$1 dir=$2 exe=$3 pattern=$4 ready t0 t1 _ pid
  exec 3< <(exec python3 "$root/bench/first_text.py" "$pattern" 60)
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
  exec 3<&-
  t0=$(cat "$work/t0")
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  printf '%s %s\n' "$label" "$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 / 100 ))" >>"$work/samples"
}

fresh_dir() {
  local dir
  dir=$(mktemp -d "$work/游戏.XXXX")
  cp "$game_build" "$dir/numvella.exe"
  echo "$dir"
}
placed=$(fresh_dir)
cp "$minimal_build" "$work/minimal.exe"

echo "Warming the page cache and Wine (not counted)..."
: >"$work/samples"
measure warmup-minimal "$work" minimal.exe '^minimal$'
measure warmup-game "$placed" numvella.exe '^Numvella$'
: >"$work/samples"

echo "Measuring $runs starts of each, interleaved..."
for _ in $(seq 1 "$runs"); do
  measure minimal "$work" minimal.exe '^minimal$'
  measure game "$placed" numvella.exe '^Numvella$'
  dir=$(fresh_dir)
  measure game-first "$dir" numvella.exe '^Numvella$'
done

median() {  # label
  awk -v l="$1" '$1 == l { print $2 }' "$work/samples" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
minimal=$(median minimal)
game=$(median game)
first=$(median game-first)
echo
echo "Start-up under Wine until the first window is mapped, median of $runs starts ($(nproc) cores)"
printf '%-40s %10s %8s\n' program "to window" "/ empty"
printf '%-40s %8s ms %8s\n' "empty Qt Widgets window (same Qt)" "$minimal" 1.00
printf '%-40s %8s ms %8s\n' "numvella, library already there" "$game" "$(ratio "$game" "$minimal")"
printf '%-40s %8s ms %8s\n' "numvella, writes its library" "$first" "$(ratio "$first" "$minimal")"
r=$(ratio "$game" "$minimal")
awk -v r="$r" 'BEGIN { exit !(r <= 1.10) }' && echo "target 1.10x: met" || echo "target 1.10x: NOT met"
