#!/usr/bin/env bash
# The references of one signature over one document: a 6 MB document of
# records with R Id-bearing items spread evenly through it (the last at its
# end), each named by a Reference (exclusive c14n, SHA-256) of a Signature
# at its start, signed in place by xmlsec1 with an RSA 2048 key that openssl
# makes. For R = 1, 16 and 64: milliseconds per run (a process each time,
# the median of alternating rounds) of `ordelsig --pubkey pub.pem DOC` of
# each build, beside one `ordel -e` (C14N_File2File, exclusive) of the same
# document by the first build, and their ratio.
#
#   bench/sig_references.sh BUILD [BASELINE_BUILD] [ROUNDS]   (ROUNDS: 7)
#
# BUILD: a Release tree with ordelsig and ordel. Needs openssl, xmlsec1,
# python3.
set -euo pipefail
if [[ $# -lt 1 || $# -gt 3 ]]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
builds=("$(cd "$1" && pwd)")
[[ $# -ge 2 && -n "$2" ]] && builds+=("$(cd "$2" && pwd)")
rounds=${3:-7}
for tool in openssl xmlsec1 python3; do
    command -v "$tool" >/dev/null || { echo "bench/sig_references.sh: $tool is missing" >&2; exit 1; }
done
for b in "${builds[@]}"; do
    [[ -x $b/ordelsig && -x $b/ordel ]] || { echo "no ordelsig or ordel in $b" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ordel-sigrefs.XXXXXX")
trap 'rm -rf "$work"' EXIT

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/pub.pem"

# The template of R items in SIZE bytes.
make_template() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
refs, size, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
ds = "http://www.w3.org/2000/09/xmldsig#"
exc = "http://www.w3.org/2001/10/xml-exc-c14n#"
out = ['<doc xmlns="urn:bench" xmlns:m="urn:bench:meta">\n',
       '<ds:Signature xmlns:ds="%s"><ds:SignedInfo>' % ds,
       '<ds:CanonicalizationMethod Algorithm="%s"/>' % exc,
       '<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>\n']
for k in range(refs):
    out.append('<ds:Reference URI="#i%d"><ds:Transforms><ds:Transform Algorithm="%s"/></ds:Transforms>'
               '<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
               '<ds:DigestValue></ds:DigestValue></ds:Reference>\n' % (k, exc))
out.append('</ds:SignedInfo><ds:SignatureValue/></ds:Signature>\n')
def record(n):
    return ('<rec n="%d" m:kind="k%d"><name>record %d</name><v>value %d &amp; more text</v></rec>\n'
            % (n, n % 7, n, n))
segment = size // refs
n = 0
for k in range(refs):
    written = 0
    while written < segment - 2000:
        r = record(n)
        out.append(r)
        written += len(r)
        n += 1
    out.append('<item Id="i%d">' % k + "".join(record(n + j) for j in range(12)) + '</item>\n')
    n += 12
out.append('</doc>\n')
open(path, "w").write("".join(out))
PY
}

# Microseconds of one run of a command.
run_us() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}

# The median of the microseconds given, in milliseconds.
median_ms() {
    printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

printf '%-4s %12s' "R" "ordel -e ms"
for b in "${builds[@]}"; do printf ' %22s %6s' "ordelsig $(basename "$b") ms" "ratio"; done
echo
for refs in 1 16 64; do
    doc=$work/refs-$refs.xml
    make_template "$refs" 6000000 "$work/template.xml"
    xmlsec1 --sign --privkey-pem "$work/key.pem" --id-attr:Id urn:bench:item --output "$doc" "$work/template.xml"
    for b in "${builds[@]}"; do
        "$b/ordelsig" --max-references=100 --pubkey "$work/pub.pem" "$doc" >/dev/null ||
            { echo "ordelsig of $(basename "$b") does not accept the document of $refs references" >&2; exit 1; }
    done
    c14n=()
    declare -A sig=()
    for ((round = 0; round < rounds; round++)); do
        c14n+=("$(run_us "${builds[0]}/ordel" -e -o "$work/out.xml" "$doc")")
        for i in "${!builds[@]}"; do
            sig[$i]+=" $(run_us "${builds[$i]}/ordelsig" --max-references=100 --pubkey "$work/pub.pem" "$doc")"
        done
    done
    base=$(median_ms "${c14n[@]}")
    printf '%-4s %12s' "$refs" "$base"
    for i in "${!builds[@]}"; do
        # shellcheck disable=SC2086
        ms=$(median_ms ${sig[$i]})
        printf ' %22s %6s' "$ms" "$(awk -v a="$ms" -v b="$base" 'BEGIN { printf "%.2f", a / b }')"
    done
    unset sig
    echo
done
