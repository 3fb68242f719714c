#!/usr/bin/env bash
# Throughput of this project's SHA-1/256/384/512 beside openssl's, measured
# in the same run, with the ratio this/openssl for each algorithm.
#
#   bench/digest_vs_openssl.sh [path/to/digest_bench]
#
# The default benchmark path is build/bench/digest_bench (the default preset).
# openssl picks CPU-specific code (SHA extensions, AVX2) where the CPU has it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-"$here/../build/bench/digest_bench"}
if [[ ! -x $bench ]]; then
    echo "digest_bench not found at $bench; build it first (cmake --preset default && cmake --build build)" >&2
    exit 1
fi
if ! command -v openssl >/dev/null 2>&1; then
    echo "openssl is not installed" >&2
    exit 1
fi

# MB/s (10^6 bytes per second) of each benchmark, from its "MB=<rate>/s" counter.
ours=$("$bench" --benchmark_filter='BM_Sha(1|256|384|512)$' 2>/dev/null |
    awk '/^BM_Sha/ { for (i = 1; i <= NF; ++i) if ($i ~ /^MB=/) { v = substr($i, 4); sub(/\/s$/, "", v); print $1, v } }')

# openssl speed reports thousands of bytes per second for 16 KiB blocks.
# A second figure masks the SHA extensions (CPUID leaf 7, EBX bit 29) to show
# openssl's best code without them, the fairer match for portable C.
openssl_mbps() {
    openssl speed -evp "$1" -bytes 16384 -seconds 3 2>/dev/null |
        awk -v alg="$1" 'tolower($1) == alg { v = $NF; sub(/k$/, "", v); printf "%.1f\n", v / 1000 }'
}

openssl_sw_mbps() {
    OPENSSL_ia32cap=":~0x20000000" openssl_mbps "$1"
}

printf '%-8s %12s %14s %8s %18s %8s\n' algorithm 'this MB/s' 'openssl MB/s' ratio 'openssl-noext MB/s' ratio
for alg in sha1 sha256 sha384 sha512; do
    name="BM_Sha${alg#sha}"
    this=$(awk -v n="$name" '$1 == n { print $2 }' <<<"$ours")
    theirs=$(openssl_mbps "$alg")
    soft=$(openssl_sw_mbps "$alg")
    if [[ -z $this || -z $theirs ]]; then
        echo "$alg: no measurement (this='$this' openssl='$theirs')" >&2
        continue
    fi
    awk -v a="$alg" -v t="$this" -v o="$theirs" -v s="${soft:-0}" 'BEGIN {
        printf "%-8s %12.1f %14.1f %8.2f %18.1f %8.2f\n", a, t, o, t / o, s, (s > 0 ? t / s : 0) }'
done
if grep -qw sha_ni /proc/cpuinfo 2>/dev/null; then
    echo "note: this CPU has the SHA extensions; openssl uses them for SHA-1 and SHA-256 (the 'noext' column masks them)"
fi
