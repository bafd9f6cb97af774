#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every one of them headless; then builds the Windows game, its zip and
# its installer, runs the Windows tests under Wine and builds the downloads a
# second time elsewhere to check they come out the same.  The first run on a
# machine also builds Qt for Windows once (about half an hour).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
(
  export QT_QPA_PLATFORM=offscreen
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUMVELLA_SANITIZE=ON -DNUMVELLA_TESTS=ON -DNUMVELLA_WERROR=ON >/dev/null
  cmake --build build/test
  cd build/test
  ctest --output-on-failure -j2
)
scripts/windows.sh --test
# The same downloads again from a second copy at another path: byte for byte.
tests/reproducible/windows.sh
