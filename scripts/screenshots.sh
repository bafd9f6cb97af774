#!/usr/bin/env bash
# Starts the real program under Xvfb, plays a few steps with xdotool and saves
# pictures of the three windows to docs/.  With SCALE=2 it takes the main
# window at a device pixel ratio of 2 as well.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/packages.sh
. scripts/lib/x11.sh

# Installed and built once, before the script runs again under Xvfb.
if [ -z "${NUMVELLA_UNDER_XVFB:-}" ]; then
  scripts/setup.sh
  packages_install xvfb xauth xdotool imagemagick
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release --target numvella >/dev/null
fi
x11_under_xvfb "$0" "$@"

mkdir -p docs
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp build/release/numvella "$work/"

# Clicks a control and waits until the window shows what the click brought.
click_and_wait() {  # window-id form control scale
  local before
  before=$(x11_picture_sum "$1")
  x11_click "$1" "ui/$2.ui" "$3" "$4"
  x11_wait_changed "$1" "$before"
  x11_wait_still "$1"
}

run() {  # scale suffix
  local s=$1 intro main result
  QT_SCALE_FACTOR=$s "$work/numvella" &
  pid=$!
  intro=$(x11_wait_process_window "$pid" '^Numvella$')
  x11_wait_still "$intro"
  [ "$s" = 1 ] && x11_shoot "$intro" docs/intro-page1.png
  click_and_wait "$intro" intro_window 按钮1 "$s"
  [ "$s" = 1 ] && x11_shoot "$intro" docs/intro-page2.png
  x11_click "$intro" ui/intro_window.ui 按钮1 "$s"
  main=$(x11_wait_process_window "$pid" 'Verdelin')
  x11_wait_still "$main"
  click_and_wait "$main" main_window 计时按钮 "$s"   # 开始
  # 给个题目: new numbers at once, their solutions after the deal's pause.
  click_and_wait "$main" main_window 按钮1 "$s"
  x11_shoot "$main" "docs/main$2.png"
  if [ "$s" = 1 ]; then
    x11_click "$main" ui/main_window.ui 编辑框6
    xdotool type --delay 50 '(1+2+9)*2'
    x11_click "$main" ui/main_window.ui 按钮2      # 检验计算
    x11_wait_gone "$main"
    result=$(x11_wait_process_window "$pid" '^Numvella$')
    x11_wait_still "$result"
    x11_shoot "$result" docs/result.png
    xdotool key Escape
    x11_wait_gone "$result"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

run 1 ""
if [ "${SCALE:-1}" = 2 ]; then run 2 "@2x"; fi
ls -l docs/*.png
