#!/usr/bin/env bash
# Walk-through: recompute the digest values of the enveloped XML signature in
# signed-invoice.xml with ordel, check the signature value with openssl when
# it is installed, then verify the whole signature with ordelsig and the
# seller's key and read the invoice from the bytes it verified.
#
#   examples/walkthrough.sh            # ordel and ordelsig from PATH, else build/
#   ORDEL=/path/to/ordel ORDELSIG=/path/to/ordelsig examples/walkthrough.sh
#
# Exit status 0 when every digest value in the document matches and the
# signature verifies with seller-2026.pub.pem.
# The RSA key pair was made for this example; only its public half is kept
# (seller-2026.pub.pem), so a changed document cannot be signed again.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
doc="$here/signed-invoice.xml"
if [ -n "${ORDEL:-}" ]; then
  ordel="$ORDEL"
elif command -v ordel >/dev/null 2>&1; then
  ordel="$(command -v ordel)"
else
  ordel="$here/../build/ordel"
fi
[ -x "$ordel" ] || { echo "ordel not found; build it or set ORDEL" >&2; exit 1; }
if [ -n "${ORDELSIG:-}" ]; then
  ordelsig="$ORDELSIG"
elif command -v ordelsig >/dev/null 2>&1; then
  ordelsig="$(command -v ordelsig)"
else
  ordelsig="$here/../build/ordelsig"
fi
[ -x "$ordelsig" ] || { echo "ordelsig not found; build it or set ORDELSIG" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
show() { printf '$ %s\n' "$*"; }
# The text of an element: its canonical form without the tags.
text_of() { "$ordel" -s "$1" "$doc" | sed -e 's/<[^>]*>//g' | tr -d ' \n'; }

failures=0
check() {  # check LABEL RECOMPUTED IN-DOCUMENT
  if [ "$2" = "$3" ]; then
    printf '%s: %s  (matches the document)\n' "$1" "$2"
  else
    printf '%s: recomputed %s, document says %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

step "The document, canonicalized whole (inclusive Canonical XML, no comments)"
show "ordel signed-invoice.xml"
"$ordel" "$doc" | head -n 8
echo "..."

step "Reference 1: URI=\"#invoice-2026-0042\", the document element, with the enveloped-signature transform"
# The referenced element is the document element and nothing but comments
# stands outside it, so its node set is the whole document; the transform
# removes the ds:Signature element (Id="sig-1"). Then exclusive c14n, SHA-256.
show "ordel -e -X sig-1 signed-invoice.xml"
"$ordel" -e -X sig-1 "$doc" | tail -n 4
echo
show "ordel -e -X sig-1 -d --sha256 signed-invoice.xml"
check "DigestValue 1" "$("$ordel" -e -X sig-1 -d --sha256 "$doc")" "$(text_of 'ds:DigestValue[1]')"

step "Reference 2: URI=\"#signing-props\", the ds:SignatureProperty with that Id"
show "ordel -e -S signing-props signed-invoice.xml"
"$ordel" -e -S signing-props "$doc"
echo
show "ordel -e -S signing-props -d --sha256 signed-invoice.xml"
check "DigestValue 2" "$("$ordel" -e -S signing-props -d --sha256 "$doc")" "$(text_of 'ds:DigestValue[2]')"

step "ds:SignedInfo: the octets the signature value is computed over (exclusive c14n)"
show "ordel -e -s ds:SignedInfo signed-invoice.xml"
"$ordel" -e -s ds:SignedInfo "$doc"
echo
show "ordel -e -s ds:SignedInfo -d --sha256 signed-invoice.xml"
"$ordel" -e -s ds:SignedInfo -d --sha256 "$doc"

if command -v openssl >/dev/null 2>&1; then
  step "RSA-SHA256 signature value, checked against seller-2026.pub.pem"
  show "ordel -e -s ds:SignedInfo -o signed-info.xml signed-invoice.xml"
  "$ordel" -e -s ds:SignedInfo -o "$work/signed-info.xml" "$doc"
  text_of ds:SignatureValue | openssl base64 -d -A > "$work/signature.bin"
  show "openssl dgst -sha256 -verify seller-2026.pub.pem -signature signature.bin signed-info.xml"
  if ! openssl dgst -sha256 -verify "$here/seller-2026.pub.pem" -signature "$work/signature.bin" \
      "$work/signed-info.xml"; then
    failures=$((failures + 1))
  fi
fi

step "The whole signature verified by ordelsig with the seller's key; the invoice read from the verified bytes"
show "ordelsig --pubkey=seller-2026.pub.pem --signed-output=invoice.xml signed-invoice.xml"
status=0
"$ordelsig" --pubkey="$here/seller-2026.pub.pem" --signed-output="$work/invoice.xml" "$doc" |
  grep -E '^(signature 1: (key|valid|INVALID)|signed-output|result)' || status=$?
# Only the bytes the signature covers are taken: the total is read from them.
total="$(sed -n 's|.*<inv:Total>\([^<]*\)</inv:Total>.*|\1|p' "$work/invoice.xml" 2>/dev/null || true)"
printf 'inv:Total in the verified bytes: %s\n' "${total:-missing}"
[ "$status" -eq 0 ] && [ "$total" = "95.70" ] || failures=$((failures + 1))

step "Without a key nothing is verified: the references are checked and the exit status is 3"
show "ordelsig signed-invoice.xml"
status=0
"$ordelsig" "$doc" | grep -E '^(signature 1: NOT CHECKED|result)' || true
"$ordelsig" "$doc" >/dev/null || status=$?
echo "exit status $status"
[ "$status" -eq 3 ] || failures=$((failures + 1))

step "A selector that matches nothing is an error (exit status 1), not an empty result"
show "ordel -S no-such-id signed-invoice.xml"
status=0
"$ordel" -S no-such-id "$doc" || status=$?
echo "exit status $status"
[ "$status" -eq 1 ] || failures=$((failures + 1))

echo
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "All digest values match and the signature verifies."
