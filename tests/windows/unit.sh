#!/usr/bin/env bash
# The GoogleTest suites, cross-compiled, through ctest under Wine with a
# fresh prefix (Wine is their launcher, Qt's offscreen platform draws).
#
#   tests/windows/unit.sh BUILD_DIR
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
wine_suite_start "$0" "$@"

step "the test suites under Wine"
(cd "$build" && ctest --output-on-failure -j2 --timeout 600)
