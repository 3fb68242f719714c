#!/usr/bin/env bash
# The fixed cost of a call in instructions, which do not move with the
# machine's load as wall time does: callgrind's count of 1,000 calls of
# percall_calls.c less that of none, for C14N_String2Digest (exclusive,
# SHA-256) and ORDSIG_OpenMemory on the 41-byte document and on
# examples/signed-invoice.xml; with a second build tree, both side by side.
#
#   bench/percall_instructions.sh BUILD [BASELINE_BUILD]
#
# BUILD: a tree with libordelcore.so and libordelsig.so. Needs cc, valgrind.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 2 ]]; then
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "bench/percall_instructions.sh: valgrind is missing" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
invoice=$root/examples/signed-invoice.xml
builds=("$(cd "$1" && pwd)")
[[ $# -eq 2 ]] && builds+=("$(cd "$2" && pwd)")
work=$(mktemp -d "${TMPDIR:-/tmp}/ordel-percall.XXXXXX")
trap 'rm -rf "$work"' EXIT

for i in "${!builds[@]}"; do
    b=${builds[$i]}
    cc -O2 -o "$work/calls-$i" "$here/percall_calls.c" -I"$root/include" \
        -L"$b" -lordelsig -lordelcore -Wl,-rpath,"$b"
done

# Instructions a call of entry point $2 on document $3 (empty: the 41-byte
# one) with the driver of build $1.
count() {
    local totals=()
    for n in 0 1000; do
        valgrind --tool=callgrind --callgrind-out-file="$work/cg" "$work/calls-$1" "$2" "$n" ${3:+"$3"} \
            >/dev/null 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
        totals+=("$(sed -n 's/^summary: //p' "$work/cg")")
    done
    echo $(( (totals[1] - totals[0]) / 1000 ))
}

printf '%-32s' "call"
for b in "${builds[@]}"; do printf ' %14s' "$(basename "$b")"; done
[[ ${#builds[@]} -eq 2 ]] && printf ' %8s' "change"
echo
for entry in digest open; do
    for doc in "" "$invoice"; do
        label="$([[ $entry == digest ]] && echo C14N_String2Digest || echo ORDSIG_OpenMemory), $([[ -z $doc ]] && echo 41 bytes || echo invoice)"
        printf '%-32s' "$label"
        figures=()
        for i in "${!builds[@]}"; do
            figures+=("$(count "$i" "$entry" "$doc")")
            printf ' %14s' "${figures[-1]}"
        done
        if [[ ${#builds[@]} -eq 2 ]]; then
            awk -v a="${figures[1]}" -v b="${figures[0]}" 'BEGIN { printf " %+7.1f%%", (b - a) * 100 / a }'
        fi
        echo
    done
done
