#!/usr/bin/env bash
# Documents verified per second by ordelsig's batch mode (--files-from, -j),
# beside xmlsec1 --verify run on the same files by xargs -P with as many
# processes: 10,000 small SAML responses (about 3 KB, each different) and
# 200 invoices of 1 MB (bench/sig_gen.py), signed by xmlsec1 --sign with an
# RSA 2048 key that openssl makes. Every run must find every document valid.
# Also the peak resident memory of ordelsig over the whole list, which
# follows the workers, not the number of documents.
#
#   bench/sigcli_batch.sh [--build DIR] [--small N] [--large N]
#
# Needs: openssl, xmlsec1, python3, GNU time (/usr/bin/time), xargs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="" small=10000 large=200
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --small) small="$2"; shift 2 ;;
    --large) large="$2"; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$build" ]; then
  build="$root/build-bench"
  [ -d "$build" ] || build="$root/build"
fi
ordelsig="$build/ordelsig"
[ -x "$ordelsig" ] || { echo "no ordelsig in $build" >&2; exit 1; }
for tool in openssl xmlsec1 python3 /usr/bin/time xargs; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cpus=$(nproc)

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$tmp/key.pem" 2>/dev/null
openssl pkey -in "$tmp/key.pem" -pubout -out "$tmp/pub.pem"
id_attr=(--id-attr:ID urn:oasis:names:tc:SAML:2.0:protocol:Response)

# make KIND COUNT SIZE: COUNT signed documents of SIZE bytes, each with its
# own subject, listed in $tmp/KIND.list.
make() {
  local kind=$1 count=$2 size=$3
  mkdir -p "$tmp/$kind"
  python3 "$here/sig_gen.py" "$size" "$tmp/$kind.template.xml"
  seq 1 "$count" | sed "s|.*|$tmp/$kind/&.xml|" > "$tmp/$kind.list"
  export key="$tmp/key.pem" template="$tmp/$kind.template.xml"
  xargs -P "$cpus" -I{} sh -c 'n=$(basename {} .xml); sed "s/alice@/user$n@/" "$template" > {}.t &&
      xmlsec1 --sign --privkey-pem "$key" --id-attr:ID urn:oasis:names:tc:SAML:2.0:protocol:Response \
        --output {} {}.t && rm {}.t' < "$tmp/$kind.list"
}
make small "$small" 3000
make large "$large" 1000000

# Seconds of one run of ordelsig over a list with -j N; fails unless all
# are valid.
ordelsig_seconds() {
  local list=$1 jobs=$2 start end
  start=$(date +%s%N)
  "$ordelsig" --pubkey="$tmp/pub.pem" -j "$jobs" --files-from="$list" >/dev/null ||
    { echo "ordelsig did not find every document of $list valid" >&2; exit 1; }
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

xmlsec_seconds() {
  local list=$1 jobs=$2 start end
  start=$(date +%s%N)
  xargs -P "$jobs" -n 1 xmlsec1 --verify --pubkey-pem "$tmp/pub.pem" "${id_attr[@]}" < "$list" >/dev/null 2>&1 ||
    { echo "xmlsec1 did not find every document of $list valid" >&2; exit 1; }
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

printf '%-22s %-9s %5s %9s %12s\n' documents program jobs seconds "documents/s"
for kind in small large; do
  count=$(wc -l < "$tmp/$kind.list")
  bytes=$(cat "$tmp/$kind/1.xml" | wc -c)
  for jobs in 1 4 8 "$cpus"; do
    for way in xmlsec ordelsig; do
      s=$("${way}_seconds" "$tmp/$kind.list" "$jobs")
      printf '%-22s %-9s %5s %9s %12s\n' "$count x $bytes bytes" "$way" "$jobs" "$s" \
        "$(echo "scale=0; $count / $s" | bc)"
    done
  done
done

# The memory of the whole list, and of a tenth of it.
head -n $((small / 10)) "$tmp/small.list" > "$tmp/tenth.list"
for list in tenth small; do
  kib=$(/usr/bin/time -f %M "$ordelsig" --pubkey="$tmp/pub.pem" -j 8 --files-from="$tmp/$list.list" 2>&1 >/dev/null |
    tail -n 1)
  echo "ordelsig -j 8 over $(wc -l < "$tmp/$list.list") documents: peak $kib KiB"
done
