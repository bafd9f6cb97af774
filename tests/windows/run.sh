#!/usr/bin/env bash
# The Windows tests, each suite under Wine with a fresh prefix, on one
# headless X server:
#   unit.sh       the GoogleTest suites, cross-compiled, through ctest;
#   program.sh    the zip, and numvella.exe alone in a folder named in
#                 Chinese, driven with clicks and keys;
#   installer.sh  the installer and uninstaller;
#   dll_search.sh what the exe imports, and DLLs planted beside it.
# Each suite runs alone as well, with the arguments it names.
#
#   tests/windows/run.sh BUILD_DIR ZIP SETUP_EXE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../../scripts/lib/x11.sh
. "$here/../../scripts/lib/x11.sh"
x11_under_xvfb "$0" "$@"

"$here/unit.sh" "$1"
"$here/program.sh" "$1" "$2"
"$here/installer.sh" "$1" "$2" "$3"
"$here/dll_search.sh" "$1" "$2"
echo "Windows tests: all passed"
