#!/usr/bin/env bash
# Windows: ordelcore.dll, ordel.exe and filesum.exe cross-compiled for 64-bit
# and 32-bit Windows with MinGW-w64, and the whole test suite run under Wine
# (presets win64 and win32). Each build gets a fresh Wine prefix and one
# persistent wineserver for its tests, and the two run side by side. The 32-bit tests
# need wine32:i386; where it cannot be installed the stage says so and tests
# 64-bit only.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
start=$SECONDS

packages=(cmake make g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest
          wine wine64)
scripts/install-packages "${packages[@]}"
# wine32 pulls i386 copies of base libraries; without it only 64-bit runs.
if ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  scripts/install-packages wine32:i386 || true
fi
echo "-- packages ready after $((SECONDS - start)) s"

presets=(win64)
if [ -x /usr/lib/wine/wine ]; then
  presets+=(win32)
else
  echo "!! wine32 is not installed: the 32-bit build is made but its tests are not run"
fi

logs=$(mktemp -d)
# The Wine servers and the logs end with this script.
cleanup() {
  for preset in "${presets[@]}"; do
    WINEPREFIX="$root/build-$preset/wineprefix" wineserver -k 2>/dev/null || true
  done
  rm -rf "$logs"
}
trap cleanup EXIT

# Both builds configure and compile side by side.
jobs=$(nproc)
half=$(( jobs > 1 ? (jobs + 1) / 2 : 1 ))
declare -A pids
for preset in win64 win32; do
  ( cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$half" ) \
    > "$logs/build-$preset.log" 2>&1 &
  pids[$preset]=$!
done
status=0
for preset in win64 win32; do
  if ! wait "${pids[$preset]}"; then
    echo "!! build $preset failed:"; tail -n 60 "$logs/build-$preset.log"; status=1
  fi
done
((status == 0)) || exit 1
echo "-- both builds done after $((SECONDS - start)) s"

export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
for preset in "${presets[@]}"; do
  tests/windows/wine-ctest.sh "$preset" > "$logs/test-$preset.log" 2>&1 &
  pids[$preset]=$!
done
status=0
for preset in "${presets[@]}"; do
  if wait "${pids[$preset]}"; then
    # ctest's closing lines: the count, then what did not run.
    echo "-- tests of $preset:"
    sed -n '/tests passed, /,$p' "$logs/test-$preset.log"
  else
    echo "!! tests of $preset failed:"; cat "$logs/test-$preset.log"; status=1
  fi
done
echo "-- Windows stage done after $((SECONDS - start)) s"
exit $status
