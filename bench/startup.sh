#!/usr/bin/env bash
# Start-up cost of the game next to two reference programs, all release
# builds on the same X server (Xvfb, no window manager):
#   - an empty Qt Widgets window (bench/minimal/): what any Qt program pays;
#   - the content floor (bench/floor/): the intro's picture, text and button,
#     taken from the game's own sources, in a plain Qt window: what showing
#     that content costs at the least;
# measuring for each
#   - the time from exec until the first window is mapped (the game: the
#     intro window "Numvella"),
#   - for the game and the floor, the time from exec until the first line of
#     the intro's text shows on screen in its colour: what the player waits
#     for (a window may be mapped before its fonts are loaded, or after),
#   - resident memory (VmRSS) once that window is up and settled;
# the game both in a fresh directory (it writes its skin library first) and
# again with the library already there.  The runs are interleaved, so the
# ratios come from one run under the same load.  Then, unless --no-cpu, the
# CPU time the game uses in 60 s with the countdown running.
#
# Usage: bench/startup.sh [--runs N] [--no-cpu]
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
. scripts/lib/packages.sh
. scripts/lib/x11.sh
. bench/lib/stats.sh

runs=7
cpu=yes
args=("$@")
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --no-cpu) cpu=no; shift ;;
    -h|--help) sed -n '2,18p' "$self"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

# Installed and built once, before the script runs again under Xvfb.
if [ -z "${NUMVELLA_UNDER_XVFB:-}" ]; then
  scripts/setup.sh
  packages_install xvfb xauth xdotool imagemagick python3
  cmake -S . -B build/bench-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench-release --target numvella
  cmake -S bench/minimal -B build/bench-minimal -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench-minimal
  cmake -S bench/floor -B build/bench-floor -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench-floor
fi
x11_under_xvfb "$self" "${args[@]}"

# ---------------------------------------------------------------------------
# Under Xvfb from here on.
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
ours_build=$PWD/build/bench-release/numvella
minimal_build=$PWD/build/bench-minimal/minimal
floor_build=$PWD/build/bench-floor/floor

work=$(mktemp -d)
samples=$work/samples  # a line a run: label, then its figures
running=()
cleanup() {
  for p in "${running[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Keep the per-user locations of both programs out of the real home.
mkdir -p "$work/home/runtime"
chmod 700 "$work/home/runtime"
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/home/runtime

# The window and text timings come from bench/first_text.py, which listens on
# the X server (see its own help).

# The intro's first line of text: the top of its label, from the form, and
# the colour its style sheet gives it.
read -r text_x text_y text_w _ < <(scripts/form_point.py ui/intro_window.ui 透明标签1 rect)
text_area=("$text_x" "$text_y" "$text_w" 24 0060C0)

micros() { local t=$EPOCHREALTIME; echo "${t/[.,]/}"; }

# Starts bench/first_text.py with the given arguments, its output in
# $work/watch.out, and returns once it listens; watcher is its pid.  The
# FIFO is held open for reading and writing, so neither end blocks on open.
mkfifo "$work/ready"
exec {ready_fd}<>"$work/ready"
start_watcher() {
  python3 bench/first_text.py --ready "$work/ready" "$@" >"$work/watch.out" &
  watcher=$!
  local line=
  read -r -t 20 -u "$ready_fd" line || true
  [ "$line" = ready ] || { echo "the window watcher did not start listening within 20 s" >&2; return 1; }
}

# measure <label> <executable> <title pattern> <run directory> [text]
# Appends "<label> <milliseconds to window> <VmRSS kB> <milliseconds to text>"
# to $work/samples; the last is "-" unless asked for with "text".
measure() {
  local label=$1 exe=$2 pattern=$3 dir=$4 text=${5:-}
  local out=$work/watch.out
  local watch_args=("$pattern" 20)
  [ "$text" = text ] && watch_args+=("${text_area[@]}")
  start_watcher "${watch_args[@]}"
  # The start time is taken in the child right before it becomes the program.
  (cd "$dir" && micros >"$work/t0" && exec "$exe") >"$work/$label.log" 2>&1 &
  local pid=$!
  running+=("$pid")
  if ! wait "$watcher"; then
    echo "$label: no window; program output:" >&2
    cat "$work/$label.log" >&2
    return 1
  fi
  local t0 t1 t2 _
  t0=$(cat "$work/t0")
  read -r t1 _ < <(grep -v '^ready\|^text' "$out" | tail -n 1)
  t2=-
  if [ "$text" = text ]; then
    read -r _ t2 < <(grep '^text' "$out")
    if [ "$t2" = none ]; then
      echo "$label: the intro's text never showed in its colour" >&2
      return 1
    fi
    t2="$(( (t2 - t0) / 1000 )).$(( (t2 - t0) % 1000 / 100 ))"
  fi
  # Memory once the first paint and any deferred start-up work are done:
  # when the window has stopped changing.
  local window
  read -r _ window < <(grep -v '^ready\|^text' "$out" | tail -n 1)
  x11_wait_still "$window" 0.3 10 || return 1
  local rss
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf '%s %s %s %s\n' "$label" "$(( (t1 - t0) / 1000 )).$(( (t1 - t0) % 1000 / 100 ))" "$rss" "$t2" >>"$work/samples"
}

: >"$work/samples"
fresh_dir() {
  local dir
  dir=$(mktemp -d "$work/run.XXXX")
  cp "$ours_build" "$dir/numvella"
  echo "$dir"
}

echo "Warming the page cache (not counted)..."
measure warmup-minimal "$minimal_build" '^minimal$' "$work"
measure warmup-floor "$floor_build" '^floor$' "$work" text
dir=$(fresh_dir)
measure warmup-ours "$dir/numvella" '^Numvella$' "$dir" text
: >"$work/samples"

echo "Measuring $runs runs of each, interleaved..."
for i in $(seq 1 "$runs"); do
  measure minimal "$minimal_build" '^minimal$' "$work"
  measure floor "$floor_build" '^floor$' "$work" text
  dir=$(fresh_dir)
  measure ours-fresh "$dir/numvella" '^Numvella$' "$dir" text
  [ -f "$dir/SkinH_EL.dll" ] || { echo "the skin library was not written to $dir" >&2; exit 1; }
  measure ours-present "$dir/numvella" '^Numvella$' "$dir" text
  printf '  run %d: %s\n' "$i" "$(tail -n 4 "$work/samples" | awk '{ printf "%s %s/%s ms %s kB   ", $1, $2, $4, $3 }')"
done

# ---------------------------------------------------------------------------
cpu_line=""
if [ "$cpu" = yes ]; then
  echo "CPU with the countdown running: 60 s..."
  dir=$(fresh_dir)
  out=$work/watch.out
  start_watcher '^Numvella$' 20
  (cd "$dir" && exec ./numvella) >"$work/cpu.log" 2>&1 &
  pid=$!
  running+=("$pid")
  wait "$watcher" || { cat "$work/cpu.log" >&2; exit 1; }
  read -r _ intro < <(tail -n 1 "$out")
  x11_wait_still "$intro"
  # Two clicks on the intro's button: rules page, then on to the main window.
  # Controls are found by name in the forms, never by a copy of the layout.
  before=$(x11_picture_sum "$intro")
  x11_click "$intro" ui/intro_window.ui 按钮1
  x11_wait_changed "$intro" "$before"
  x11_click "$intro" ui/intro_window.ui 按钮1
  main=$(x11_wait_window '^Verdelin' 10)
  x11_wait_still "$main"
  before=$(x11_picture_sum "$main")
  x11_click "$main" ui/main_window.ui 计时按钮  # 开始
  # The countdown display must be changing, or the figure means nothing: the
  # button's caption changes at once, the display a second later.
  x11_wait_changed "$main" "$before" 5
  before=$(x11_picture_sum "$main")
  x11_wait_changed "$main" "$before" 5 ||
    { echo "the main window did not change after its first: is the countdown running?" >&2; exit 1; }
  ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }  # utime + stime
  hz=$(getconf CLK_TCK)
  before=$(ticks)
  start=$(micros)
  sleep 60
  after=$(ticks)
  end=$(micros)
  kill -0 "$pid" 2>/dev/null || { echo "the program ended during the CPU measurement" >&2; exit 1; }
  cpu_pct=$(awk -v t=$((after - before)) -v hz="$hz" -v us=$((end - start)) \
    'BEGIN { printf "%.3f", 100 * (t / hz) / (us / 1e6) }')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  cpu_line=$(printf '%s %s %s' "$cpu_pct" "$((after - before))" "$hz")
fi

# ---------------------------------------------------------------------------
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "met" : "NOT MET") }'; }

min_t=$(median "$samples" minimal 2); min_m=$(median "$samples" minimal 3)
floor_t=$(median "$samples" floor 2); floor_m=$(median "$samples" floor 3); floor_x=$(median "$samples" floor 4)
echo
echo "Start-up, median of $runs runs (Xvfb, no window manager, $(nproc) cores)"
printf '%-34s %11s %9s %9s %11s %9s %12s %9s %9s\n' "program" "to window" "/ empty" "/ floor" \
  "to text" "/ floor" "VmRSS" "/ empty" "/ floor"
row() {  # name time memory time-to-text
  local text_cells
  if [ "$4" = - ]; then
    text_cells=$(printf '%11s %9s' - -)
  else
    text_cells=$(printf '%8s ms %8s×' "$4" "$(ratio "$4" "$floor_x")")
  fi
  printf '%-34s %8s ms %8s× %8s× %s %9s kB %8s× %8s×\n' "$1" "$2" "$(ratio "$2" "$min_t")" "$(ratio "$2" "$floor_t")" \
    "$text_cells" "$3" "$(ratio "$3" "$min_m")" "$(ratio "$3" "$floor_m")"
}
row "empty Qt Widgets window" "$min_t" "$min_m" -
row "content floor (intro's content)" "$floor_t" "$floor_m" "$floor_x"
results=()
for kind in ours-fresh ours-present; do
  t=$(median "$samples" "$kind" 2); m=$(median "$samples" "$kind" 3); x=$(median "$samples" "$kind" 4)
  case $kind in
    ours-fresh) name="numvella, writes its library" ;;
    ours-present) name="numvella, library already there" ;;
  esac
  row "$name" "$t" "$m" "$x"
  rt=$(ratio "$t" "$floor_t"); rx=$(ratio "$x" "$floor_x"); rm=$(ratio "$m" "$floor_m")
  results+=("$name: text $rx× $(verdict "$rx" 1.05), window $rt×, memory $rm× $(verdict "$rm" 1.10)")
done
echo
echo "Targets against the content floor: the intro's text on screen within 1.05×, memory within 1.10×"
printf '  %s\n' "${results[@]}"
if [ -n "$cpu_line" ]; then
  read -r pct t hz <<<"$cpu_line"
  echo "CPU with the countdown running: $pct % of one core over 60 s ($t ticks at $hz Hz); target under 1%: $(awk -v p="$pct" 'BEGIN { print (p < 1 ? "met" : "NOT MET") }')"
else
  echo "CPU with the countdown running: not measured (--no-cpu)"
fi
