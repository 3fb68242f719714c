#!/usr/bin/env bash
# Throughput of this project's digests beside openssl's, with the ratio
# this/openssl and the target ratio for each row.
#
#   bench/digest_vs_openssl.sh [path/to/digest_bench] [runs, default 3]
#
# The default benchmark path is build/bench/digest_bench (the default preset).
# The speed of a shared or virtual machine drifts within minutes, so each row
# alternates this project's run and openssl's, RUNS times, and reports the
# median of each.
#
# Rows:
#   sha1, sha256          the library's choice (the SHA extensions where the
#                         CPU has them) against openssl's best code
#   sha1-portable, ...    the portable code forced, against openssl with the
#                         SHA extensions masked (CPUID leaf 7, EBX bit 29), its
#                         best code without them (on x86 its AVX2/BMI2 paths)
#   sha384, sha512, md5   no hardware path on either side (md5 is filesum's)
#   ...-baseline          the baseline build of the portable code, the one any
#                         CPU of the architecture runs (no target: for the record)
# The portable rows use the AVX/BMI2 build of the portable code where the
# CPU has those, as openssl uses its AVX2/BMI2 code.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-"$here/../build/bench/digest_bench"}
runs=${2:-3}
if [[ ! -x $bench ]]; then
    echo "digest_bench not found at $bench; build it first (cmake --preset default && cmake --build build)" >&2
    exit 1
fi
if ! command -v openssl >/dev/null 2>&1; then
    echo "openssl is not installed" >&2
    exit 1
fi

# MB/s (10^6 bytes per second) of one benchmark, from its "MB=<rate>/s"
# counter (Google Benchmark may write it as e.g. 1.7k).
ours_mbps() {
    "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=1 2>/dev/null |
        awk -v n="$1" '$1 == n { for (i = 1; i <= NF; ++i) if ($i ~ /^MB=/) {
            v = substr($i, 4); sub(/\/s$/, "", v); m = 1
            if (v ~ /k$/) { m = 1000; sub(/k$/, "", v) }
            printf "%.1f\n", v * m } }'
}

# openssl speed reports thousands of bytes per second for 16 KiB blocks.
openssl_mbps() {
    local alg=$1 mask=$2
    if [[ $mask == noext ]]; then
        OPENSSL_ia32cap=":~0x20000000" openssl speed -evp "$alg" -bytes 16384 -seconds 1 2>/dev/null
    else
        openssl speed -evp "$alg" -bytes 16384 -seconds 1 2>/dev/null
    fi | awk -v alg="$alg" 'tolower($1) == alg { v = $NF; sub(/k$/, "", v); printf "%.1f\n", v / 1000 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '%-16s %10s %-28s %10s %7s %7s\n' digest 'this MB/s' 'openssl' 'MB/s' ratio target
# row NAME BENCHMARK OPENSSL-ALGORITHM MASK TARGET
row() {
    local name=$1 benchmark=$2 alg=$3 mask=$4 target=$5 this theirs
    local -a mine=() others=()
    for ((i = 0; i < runs; ++i)); do
        mine+=("$(ours_mbps "$benchmark")")
        others+=("$(openssl_mbps "$alg" "$mask")")
    done
    this=$(printf '%s\n' "${mine[@]}" | median)
    theirs=$(printf '%s\n' "${others[@]}" | median)
    if [[ -z $this || -z $theirs ]]; then
        echo "$name: no measurement (this='$this' openssl='$theirs')" >&2
        return
    fi
    local label="speed -evp $alg"
    [[ $mask == noext ]] && label="$label, no SHA ext"
    awk -v n="$name" -v l="$label" -v t="$this" -v o="$theirs" -v g="$target" 'BEGIN {
        printf "%-16s %10.1f %-28s %10.1f %7.2f %7s%s\n", n, t, l, o, t / o, g, (g == "-" || t / o >= g ? "" : "  below target") }'
}

row sha1 BM_Sha1 sha1 "" 0.9
row sha256 BM_Sha256 sha256 "" 0.9
row sha1-portable BM_Sha1Portable sha1 noext 0.7
row sha256-portable BM_Sha256Portable sha256 noext 0.8
row sha1-baseline BM_Sha1Baseline sha1 noext -
row sha256-baseline BM_Sha256Baseline sha256 noext -
row sha384 BM_Sha384 sha384 "" 0.8
row sha512 BM_Sha512 sha512 "" 0.8
row sha512-baseline BM_Sha512Baseline sha512 "" -
row md5 BM_Md5 md5 "" 0.8
if grep -qw sha_ni /proc/cpuinfo 2>/dev/null; then
    echo "note: this CPU has the SHA extensions; sha1 and sha256 use them on both sides"
else
    echo "note: this CPU has no SHA extensions; sha1 and sha256 run the portable code"
fi
