#!/usr/bin/env bash
# The conformance cases through the Linux ordel and a Windows ordel.exe under
# Wine: the same exit status, canonical forms byte for byte, and the four
# digests of each case the same on both.
# Usage: conformance.sh CASES_TSV LINUX_ORDEL WINDOWS_ORDEL_EXE
# Wine's settings (WINEPREFIX, ...) come from the environment. Exit 77 (skip)
# when the cases or the Linux program are missing.
set -uo pipefail
set -f  # options such as '#default' are words, not patterns

cases=$1 linux=$2 windows=$3
if [ ! -f "$cases" ]; then
  echo "no conformance cases at $cases"; exit 77
fi
if [ ! -x "$linux" ]; then
  echo "no Linux ordel at $linux (build the default preset first)"; exit 77
fi
# Each case runs in its input's folder.
linux=$(realpath "$linux") windows=$(realpath "$windows")
wine=${ORDEL_WINE:-wine}
root=$(dirname "$cases")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run=0 failed=0 unexpected=""
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

while IFS=$'\t' read -r input expected options; do
  [[ -z "$input" || "$input" == \#* ]] && continue
  read -ra opts <<< "$options"
  folder="$root/$(dirname "$input")"
  file=$(basename "$input")
  label="$input [${options}]"
  run=$((run + 1))

  (cd "$folder" && "$linux" "${opts[@]}" "$file") > "$scratch/linux.out" 2>&1
  linux_status=$?
  (cd "$folder" && "$wine" "$windows" "${opts[@]}" "$file") > "$scratch/windows.out" 2>&1
  windows_status=$?
  [ "$linux_status" -eq "$windows_status" ] ||
    fail "$label: exit status $linux_status on Linux, $windows_status on Windows"
  if [ "$linux_status" -eq 0 ]; then
    cmp -s "$scratch/windows.out" "$scratch/linux.out" || fail "$label: Windows differs from Linux"
    cmp -s "$scratch/linux.out" "$root/$expected" || unexpected="$unexpected $input"
  else
    # An error report is text: its lines end as each system ends them.
    tr -d '\r' < "$scratch/windows.out" | cmp -s - "$scratch/linux.out" ||
      fail "$label: Windows error report differs from Linux"
    unexpected="$unexpected $input"
  fi

  for digest in "" -2 -3 -5; do
    # The digest line ends as each system ends text lines.
    l=$(cd "$folder" && "$linux" -d $digest "${opts[@]}" "$file" 2>&1)
    w=$(cd "$folder" && "$wine" "$windows" -d $digest "${opts[@]}" "$file" 2>&1 | tr -d '\r')
    [[ -n "$l" && "$l" == "$w" ]] || fail "$label -d $digest: Linux '$l', Windows '$w'"
  done
done < "$cases"

# Whether the common result is the expected one is the c14n tests' concern.
[ -n "$unexpected" ] && echo "note: not the expected form on either system:$unexpected"
echo "$run cases, $failed differences between Linux and Windows"
[ "$run" -gt 0 ] && [ "$failed" -eq 0 ]
