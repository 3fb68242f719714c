#!/usr/bin/env bash
# Cost of documents made to be expensive: each one at size N and 2N, timed
# with ordel beside libxml2 on the same file, so that the growth (time at 2N
# over time at N; linear is about 2) and the distance to the peer show.
#
#   bench/untrusted_cost.sh [--build DIR] [--reps N] [--timeout SECONDS]
#
#   --build DIR  the build tree with ordel (default: build-bench, else build)
#   --reps N     runs of every command, the best one counts (default 3)
#   --timeout S  limit of one command (default 120 s); over it: "timeout"
#
# The documents:
#   entities     N entity declarations "e<i>" (N = 100,000), two of them used
#   one-bucket   the same with names that the former 64-bucket table put
#                into one chain (its Pearson hash, kept below to make them)
#   attlists     N attribute-list declarations for one element (N = 60,000)
#   ns-subset    <r xmlns:p0="u0" ... xmlns:p<N-1>=...><c/></r> (N = 100,000),
#                the subset c, inclusive: every declaration reaches the apex
#   prefix-list  N prefixes in the exclusive InclusiveNamespaces list over 2N
#                declarations (N = 10,000: the list is one argument of ordel,
#                and an argument stops at 128 KiB, so 2N is the 20,000 of the
#                hostile case)
# Peers: xmllint --noout --noent for the DTD documents, xmllint --c14n and
# --exc-c14n for the namespace documents (they have no subset or prefix list
# argument: the whole document is canonicalized). ordel asks for the length
# first and canonicalizes twice; the peers once.
#
# Needs python3 (to write the documents), xmllint (libxml2-utils), timeout.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=""
reps=3
limit=120
while [[ $# -gt 0 ]]; do
    case $1 in
    --build) build=$2; shift ;;
    --build=*) build=${1#--build=} ;;
    --reps) reps=$2; shift ;;
    --reps=*) reps=${1#--reps=} ;;
    --timeout) limit=$2; shift ;;
    --timeout=*) limit=${1#--timeout=} ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done
if [[ -z $build ]]; then
    build=$root/build-bench
    [[ -x $build/ordel ]] || build=$root/build
fi
ordel=$build/ordel
[[ -x $ordel ]] || { echo "no ordel in $build" >&2; exit 2; }
for tool in python3 xmllint timeout; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gen KIND N FILE: writes the document; for prefix-list also FILE.list.
gen() {
    python3 - "$@" <<'EOF'
import sys
kind, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]

# The permutation of the Pearson hash that the entity table used with its
# fixed 64 buckets: h = T[h ^ byte] over the name, bucket = h % 64.
T = [172, 49, 132, 67, 116, 117, 22, 162, 25, 71, 151, 250, 102, 73, 36, 208,
     199, 175, 165, 183, 178, 225, 86, 158, 23, 96, 131, 240, 105, 103, 135, 210,
     206, 125, 197, 220, 15, 253, 47, 167, 180, 181, 235, 104, 230, 187, 153, 247,
     46, 123, 108, 179, 163, 213, 80, 211, 20, 161, 7, 241, 182, 83, 1, 191,
     224, 215, 107, 149, 69, 170, 171, 129, 214, 173, 68, 88, 109, 53, 16, 239,
     84, 98, 184, 146, 152, 136, 106, 76, 160, 200, 81, 130, 12, 52, 226, 166,
     217, 38, 246, 126, 0, 54, 147, 2, 89, 221, 148, 97, 168, 223, 87, 164,
     32, 55, 27, 251, 249, 85, 159, 48, 156, 100, 218, 93, 212, 14, 237, 56,
     133, 157, 30, 209, 122, 19, 21, 115, 232, 150, 11, 95, 113, 139, 204, 143,
     111, 120, 248, 72, 205, 112, 79, 233, 236, 128, 44, 195, 190, 198, 207, 4,
     92, 5, 201, 62, 227, 9, 37, 145, 176, 42, 174, 26, 91, 40, 254, 101,
     245, 134, 35, 110, 219, 216, 193, 188, 70, 119, 234, 29, 77, 28, 252, 194,
     61, 222, 114, 196, 141, 242, 118, 39, 82, 51, 66, 94, 8, 192, 229, 34,
     177, 169, 13, 50, 17, 127, 64, 10, 238, 33, 203, 243, 59, 231, 185, 31,
     63, 18, 124, 43, 58, 65, 202, 140, 121, 189, 255, 60, 78, 186, 6, 138,
     41, 154, 3, 228, 155, 90, 144, 57, 75, 142, 99, 74, 24, 244, 137, 45]
INV = [0] * 256
for i, v in enumerate(T):
    INV[v] = i
NAME_BYTES = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-")

def one_bucket_names(count):
    # "e<i>" and one last byte chosen so that the hash lands in bucket 0.
    names, i = [], 0
    while len(names) < count:
        stem = b"e%d" % i
        h = 0
        for b in stem:
            h = T[h ^ b]
        for target in (0, 64, 128, 192):
            last = INV[target] ^ h
            if last in NAME_BYTES:
                names.append((stem + bytes([last])).decode())
                break
        i += 1
    return names

def short_names(count):
    # Prefixes of at most three characters, so that a long list stays one
    # argument of ordel.
    first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    rest = first + "0123456789"
    names = []
    for a in first:
        names.append(a)
        for b in rest:
            names.append(a + b)
            for c in rest:
                names.append(a + b + c)
    return names[:count]

with open(path, "w") as out:
    if kind in ("entities", "one-bucket"):
        names = ["e%d" % i for i in range(n)] if kind == "entities" else one_bucket_names(n)
        out.write("<!DOCTYPE r [\n")
        for i, name in enumerate(names):
            out.write('<!ENTITY %s "value %d">\n' % (name, i))
        out.write("]>\n<r>&%s;&%s;</r>\n" % (names[0], names[-1]))
    elif kind == "attlists":
        out.write("<!DOCTYPE r [\n")
        for i in range(n):
            out.write('<!ATTLIST r a%d CDATA "v">\n' % i)
        out.write("]>\n<r/>\n")
    elif kind == "ns-subset":
        out.write("<r")
        for i in range(n):
            out.write(' xmlns:p%d="urn:u%d"' % (i, i))
        out.write("><c/></r>\n")
    elif kind == "prefix-list":
        names = short_names(2 * n)
        out.write("<r")
        for i, name in enumerate(names):
            out.write(' xmlns:%s="urn:u%d"' % (name, i))
        out.write("><c/></r>\n")
        with open(path + ".list", "w") as listing:
            listing.write(" ".join(names[:n]))
EOF
}

# best KIND CMD...: the best wall time of $reps runs in seconds, or "timeout"
# / "failed".
best() {
    local bestTime="" t0 t1 status
    for ((r = 0; r < reps; r++)); do
        t0=$(date +%s.%N)
        status=0
        timeout "$limit" "$@" >/dev/null 2>&1 || status=$?
        t1=$(date +%s.%N)
        if [[ $status -eq 124 ]]; then echo timeout; return; fi
        if [[ $status -ne 0 ]]; then echo failed; return; fi
        bestTime=$(awk -v a="$t0" -v b="$t1" -v m="$bestTime" 'BEGIN { t = b - a; if (m == "" || t < m) m = t; printf "%.3f", m }')
    done
    echo "$bestTime"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", b / a; else printf "-" }'
}

# run KIND N: one row of the table.
run() {
    local kind=$1 n=$2 sizes=() times=() peers=() m file
    for m in 1 2; do
        file=$work/$kind-$m.xml
        gen "$kind" $((n * m)) "$file"
        sizes+=("$(stat -c %s "$file")")
        case $kind in
        entities | one-bucket | attlists)
            times+=("$(best "$ordel" "$file")")
            peers+=("$(best xmllint --noout --noent "$file")") ;;
        ns-subset)
            times+=("$(best "$ordel" -s c "$file")")
            peers+=("$(best xmllint --c14n "$file")") ;;
        prefix-list)
            times+=("$(best "$ordel" -e -p "$(cat "$file.list")" "$file")")
            peers+=("$(best xmllint --exc-c14n "$file")") ;;
        esac
    done
    printf '| %s | %d / %d | %.1f / %.1f | %s | %s | %s | %s | %s |\n' "$kind" "$n" $((2 * n)) \
        "$(awk -v s="${sizes[0]}" 'BEGIN { print s / 1e6 }')" "$(awk -v s="${sizes[1]}" 'BEGIN { print s / 1e6 }')" \
        "${times[0]}" "${times[1]}" "$(ratio "${times[0]}" "${times[1]}")" "${peers[0]}" "${peers[1]}"
}

echo "ordel: $ordel; $(xmllint --version 2>&1 | head -1); best of $reps runs, seconds"
echo
echo "| document | N / 2N | MB | ordel at N | ordel at 2N | 2N / N | xmllint at N | xmllint at 2N |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
run entities 100000
run one-bucket 100000
run attlists 60000
run ns-subset 100000
run prefix-list 10000
