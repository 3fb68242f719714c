#!/usr/bin/env bash
# filesum beside md5sum, sha1sum and sha256sum on a 1 GB file held in the
# page cache, timed in the same run; prints seconds, MB/s and the ratio
# (coreutils time / filesum time, so above 1 means filesum is faster).
#
#   bench/filesum_vs_coreutils.sh [path/to/filesum] [size in MB, default 1000] [runs, default 3]
#
# Each row alternates filesum and the coreutils program RUNS times and
# reports the median time of each.
#
# The file is created in /tmp (or $TMPDIR) and deleted afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
filesum=${1:-"$here/../build/filesum"}
size_mb=${2:-1000}
runs=${3:-3}
if [[ ! -x $filesum ]]; then
    echo "filesum not found at $filesum; build it first (cmake --preset default && cmake --build build)" >&2
    exit 1
fi
for tool in md5sum sha1sum sha256sum; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
done

data=$(mktemp "${TMPDIR:-/tmp}/filesum_bench.XXXXXX")
trap 'rm -f "$data"' EXIT
head -c "$((size_mb * 1000 * 1000))" /dev/urandom >"$data"
cat "$data" >/dev/null  # into the page cache

# Wall-clock seconds of one run.
run_time() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# The digests must agree before their speed means anything.
check() {
    local algorithm=$1 tool=$2 ours theirs
    ours=$("$filesum" ${algorithm:+"$algorithm"} -x "$data")
    theirs=$("$tool" "$data" | cut -d' ' -f1)
    if [[ $ours != "$theirs" ]]; then
        echo "digest mismatch for $tool: filesum $ours, $tool $theirs" >&2
        exit 1
    fi
}

printf '%-8s %-18s %9s %9s   %-10s %9s %9s %7s\n' digest 'filesum invocation' seconds MB/s coreutils seconds MB/s ratio
# row NAME ALGORITHM-OPTION OTHER-OPTIONS TOOL (either option may be empty)
row() {
    local name=$1 algorithm=$2 other=$3 tool=$4
    local -a opts=()
    [[ -n $algorithm ]] && opts+=("$algorithm")
    [[ -n $other ]] && opts+=("$other")
    check "$algorithm" "$tool"
    # The two alternate, so that a drift of the machine's speed meets both.
    local ours theirs i
    local -a mine=() others=()
    for ((i = 0; i < runs; ++i)); do
        mine+=("$(run_time "$filesum" "${opts[@]}" "$data")")
        others+=("$(run_time "$tool" "$data")")
    done
    ours=$(printf '%s\n' "${mine[@]}" | median)
    theirs=$(printf '%s\n' "${others[@]}" | median)
    awk -v n="$name" -v o="filesum ${opts[*]}" -v t="$tool" -v a="$ours" -v b="$theirs" -v mb="$size_mb" 'BEGIN {
        printf "%-8s %-18s %9.3f %9.0f   %-10s %9.3f %9.0f %7.2f\n", n, o, a, mb / a, t, b, mb / b, b / a }'
}
row MD5 -m -x md5sum
row MD5 -m "" md5sum
row SHA-1 "" -x sha1sum
row SHA-1 "" -f sha1sum
row SHA-256 -2 -x sha256sum
row SHA-256 -2 "" sha256sum
