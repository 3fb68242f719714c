#!/usr/bin/env bash
# What a sender's Ids cost the verifier: a document of N elements (default
# 1,000,000, about 23 MB) each with an Id attribute and no signature, beside
# the same document with the attribute renamed (no Id at all). Times
# `ordelsig --pubkey KEY DOC` on both (a process a run, the median of
# alternating rounds) and gives the peak resident memory of one run; the
# program reports that there is no signature, which is not what is timed.
#
#   bench/id_table.sh [--build DIR] [N] [ROUNDS]   (default: build-bench, else build; 5 rounds)
#
# Needs: openssl, GNU time (/usr/bin/time).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=""
if [ "${1:-}" = "--build" ]; then
  build="$2"
  shift 2
fi
if [ -z "$build" ]; then
  build="$root/build-bench"
  [ -d "$build" ] || build="$root/build"
fi
count=${1:-1000000}
rounds=${2:-5}
ordelsig="$build/ordelsig"
[ -x "$ordelsig" ] || { echo "no ordelsig in $build" >&2; exit 1; }
for tool in openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tmp/key.pem" 2>/dev/null
openssl pkey -in "$tmp/key.pem" -pubout -out "$tmp/pub.pem"
# The same bytes but for the attribute's name: Id, or Xd.
for name in Id Xd; do
  awk -v n="$count" -v a="$name" 'BEGIN {
    print "<doc>"
    for (i = 0; i < n; ++i) printf "<e %s=\"i%07d\">x</e>\n", a, i
    print "</doc>"
  }' > "$tmp/$name.xml"
done

# Seconds of one run.
run() {
  local start end
  start=$(date +%s%N)
  "$ordelsig" --pubkey "$tmp/pub.pem" "$1" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$tmp/Id.ms"
: > "$tmp/Xd.ms"
for ((r = 0; r < rounds; ++r)); do
  run "$tmp/Id.xml" >> "$tmp/Id.ms"
  run "$tmp/Xd.xml" >> "$tmp/Xd.ms"
done
peak() {
  /usr/bin/time -f '%M' "$ordelsig" --pubkey "$tmp/pub.pem" "$1" 2>&1 >/dev/null | tail -1
}
printf '%-22s %10s %10s %12s\n' document MB "ms/run" "peak KiB"
for name in Id Xd; do
  label=$([ "$name" = Id ] && echo "$count Ids" || echo "no Id (renamed)")
  size=$(( $(stat -c %s "$tmp/$name.xml") / 1000000 ))
  printf '%-22s %10s %10s %12s\n' "$label" "$size" "$(median < "$tmp/$name.ms")" "$(peak "$tmp/$name.xml")"
done
