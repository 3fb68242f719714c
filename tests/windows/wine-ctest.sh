#!/usr/bin/env bash
# Runs the test suite of a Windows build under Wine: a fresh Wine prefix in
# the build folder, one persistent wineserver for all tests (otherwise each
# program waits seconds for Wine to start), Wine's background processes
# started beforehand (so that they do not hold a test's output open), and
# the server stopped at the end.
# Usage: tests/windows/wine-ctest.sh win64|win32 [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=$1
shift

export WINEPREFIX="$(pwd)/build-$preset/wineprefix" WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
trap 'wineserver -k 2>/dev/null || true' EXIT
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
# The server of the set-up ends on its own; then the one that stays.
wineserver -w
wineserver -p
wineboot >/dev/null 2>&1
ctest --preset "$preset" "$@"
