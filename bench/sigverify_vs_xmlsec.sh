#!/usr/bin/env bash
# Whole signature verification, ordelsig beside xmlsec1 --verify, on the same
# documents: a 6 KB SAML response and a 10 MB one (bench/sig_gen.py), signed
# in place by xmlsec1 --sign with an RSA 2048 key that openssl makes
# (RSA-SHA256, enveloped-signature, exclusive c14n, SHA-256). Both programs
# must accept both documents first. Then, for each, milliseconds per run (a
# process each time, as a script would use either) over alternating rounds,
# and the peak resident memory of one run.
#
#   bench/sigverify_vs_xmlsec.sh [--build DIR]   (default: build-bench, else build)
#
# Needs: openssl, xmlsec1, python3, GNU time (/usr/bin/time).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=""
[ "${1:-}" = "--build" ] && build="$2"
if [ -z "$build" ]; then
  build="$root/build-bench"
  [ -d "$build" ] || build="$root/build"
fi
ordelsig="$build/ordelsig"
[ -x "$ordelsig" ] || { echo "no ordelsig in $build" >&2; exit 1; }
for tool in openssl xmlsec1 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$tmp/key.pem" 2>/dev/null
openssl pkey -in "$tmp/key.pem" -pubout -out "$tmp/pub.pem"
id_attr=(--id-attr:ID urn:oasis:names:tc:SAML:2.0:protocol:Response)
for doc in saml-6k:6000 signed-10m:10000000; do
  name=${doc%%:*}
  python3 "$here/sig_gen.py" "${doc##*:}" "$tmp/$name.template.xml"
  xmlsec1 --sign --privkey-pem "$tmp/key.pem" "${id_attr[@]}" --output "$tmp/$name.xml" "$tmp/$name.template.xml"
done

ordelsig_run() { "$ordelsig" --pubkey "$tmp/pub.pem" "$1" >/dev/null; }
xmlsec_run() { xmlsec1 --verify --pubkey-pem "$tmp/pub.pem" "${id_attr[@]}" "$1" >/dev/null 2>&1; }

for name in saml-6k signed-10m; do
  ordelsig_run "$tmp/$name.xml" || { echo "ordelsig does not accept $name" >&2; exit 1; }
  xmlsec_run "$tmp/$name.xml" || { echo "xmlsec1 does not accept $name" >&2; exit 1; }
done

# Milliseconds per run of `way` on `file`, over `reps` runs.
per_run() {
  local way=$1 file=$2 reps=$3 start end i
  start=$(date +%s%N)
  for ((i = 0; i < reps; i++)); do "${way}_run" "$file"; done
  end=$(date +%s%N)
  echo "scale=2; ($end - $start) / $reps / 1000000" | bc
}

peak_kib() {
  local way=$1 file=$2
  if [ "$way" = ordelsig ]; then
    /usr/bin/time -f %M "$ordelsig" --pubkey "$tmp/pub.pem" "$file" 2>&1 >/dev/null | tail -n 1
  else
    /usr/bin/time -f %M xmlsec1 --verify --pubkey-pem "$tmp/pub.pem" "${id_attr[@]}" "$file" 2>&1 >/dev/null |
      tail -n 1
  fi
}

printf '%-12s %-9s %9s %10s\n' document program "ms/run" "peak KiB"
for doc in saml-6k:300 signed-10m:10; do
  name=${doc%%:*}; reps=${doc##*:}
  size=$(stat -c %s "$tmp/$name.xml")
  for way in xmlsec ordelsig xmlsec ordelsig; do
    printf '%-12s %-9s %9s %10s\n' "$name" "$way" "$(per_run "$way" "$tmp/$name.xml" "$reps")" \
      "$(peak_kib "$way" "$tmp/$name.xml")"
  done
  echo "($name: $size bytes, $reps runs a round)"
done
