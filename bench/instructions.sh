#!/usr/bin/env bash
# Instructions per input byte of `c14n_bench --file2file --comments` under
# callgrind, on the 5 MB benchmark documents (inclusive, and exclusive for
# record and attributes) and a depth of 2·10^5. Counts are stable on a
# shared machine, unlike wall time, so a change to the hot paths is judged
# by them. With a second build tree, both are run on the same documents and
# their canonical outputs compared byte for byte.
#
#   bench/instructions.sh BUILD [BASELINE_BUILD]
#
# BUILD: a Release tree with bench/gen_docs and bench/c14n_bench (for
# example: cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release).
# Needs valgrind. The attribute documents vary by about ±0.7 % from run to
# run (the name tables' hash is keyed per run), so compare means there.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "bench/instructions.sh: valgrind is missing" >&2; exit 1; }
builds=("$(cd "$1" && pwd)")
[[ $# -eq 2 ]] && builds+=("$(cd "$2" && pwd)")

work=$(mktemp -d "${TMPDIR:-/tmp}/ordel-instr.XXXXXX")
trap 'rm -rf "$work"' EXIT

gen=${builds[0]}/bench/gen_docs
for kind in record attributes text; do "$gen" "$kind" 5000000 "$work/$kind.xml"; done
"$gen" deep 200000 "$work/deep.xml"

cases=("record" "record --exclusive" "attributes" "attributes --exclusive" "text" "deep")
printf '%-24s' "document"
for b in "${builds[@]}"; do printf ' %14s' "$(basename "$b")"; done
[[ ${#builds[@]} -eq 2 ]] && printf ' %8s' "change"
echo
status=0
for c in "${cases[@]}"; do
    read -r doc flag <<<"$c"
    size=$(stat -c %s "$work/$doc.xml")
    printf '%-24s' "$doc${flag:+ exclusive}"
    figures=()
    for i in "${!builds[@]}"; do
        out=$work/out-$i
        valgrind --tool=callgrind --callgrind-out-file="$work/cg-$i" \
            "${builds[$i]}/bench/c14n_bench" --file2file ${flag:-} --comments "$work/$doc.xml" "$out" \
            >/dev/null 2>"$work/log-$i"
        total=$(sed -n 's/^summary: //p' "$work/cg-$i")
        figures+=("$(awk -v t="$total" -v s="$size" 'BEGIN { printf "%.2f", t / s }')")
        printf ' %14s' "${figures[-1]}"
    done
    if [[ ${#builds[@]} -eq 2 ]]; then
        awk -v a="${figures[1]}" -v b="${figures[0]}" 'BEGIN { printf " %+7.1f%%", (b - a) * 100 / a }'
        if ! cmp -s "$work/out-0" "$work/out-1"; then printf '  OUTPUTS DIFFER'; status=1; fi
    fi
    echo
done
exit $status
