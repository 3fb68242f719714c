#!/usr/bin/env bash
# Consumer test: install into a temporary prefix, check what the install put
# there, then build examples/c14n_digest.c and examples/consumer/verify_invoice.c
# against the installed libraries with pkg-config and with find_package
# (ordelcore, ordelsig), run the builds and the shell walk-through with the
# installed ordel, and verify the invoice with the installed Python package
# and with one that pip installs into a virtual environment.
#
# Uses the build in $ORDEL_BUILD_DIR (default build/, made by the README's
# commands); configures and builds it first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

# groff checks the man pages, pkg-config and binutils (readelf) the install;
# Debian's python3 with cffi, venv and setuptools the Python package.
scripts/install-packages cmake g++ pkg-config binutils groff-base \
  python3 python3-cffi python3-venv python3-setuptools python3-wheel python3-pip

build="${ORDEL_BUILD_DIR:-build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  if [ "$build" = build ]; then
    cmake --preset default
  else
    cmake -S . -B "$build" -DORDEL_BUILD_BENCH=OFF
  fi
fi
cmake --build "$build" -j"$(nproc)"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install check: $*" >&2; exit 1; }

# The library sits in lib/ (or lib64/, lib/<triplet>/), wherever the build
# configured it; the pkg-config file beside it tells.
pc="$(find "$prefix" -name ordelcore.pc -path '*/pkgconfig/*' | head -n 1)"
[ -n "$pc" ] || fail "ordelcore.pc not installed"
libdir="$(dirname "$(dirname "$pc")")"

# --- what the prefix holds -------------------------------------------------
for f in "$libdir/libordelcore.so.3.1.0" include/ordelcore.h bin/ordel bin/filesum \
         share/man/man1/ordel.1 share/man/man1/filesum.1 share/doc/ordelcore/LICENSE \
         "$libdir/cmake/ordelcore/ordelcoreConfig.cmake" \
         "$libdir/cmake/ordelcore/ordelcoreConfigVersion.cmake"; do
  case "$f" in /*) path="$f" ;; *) path="$prefix/$f" ;; esac
  [ -e "$path" ] || fail "missing ${path#"$prefix"/}"
done
[ "$(readlink "$libdir/libordelcore.so.3")" = libordelcore.so.3.1.0 ] ||
  fail "libordelcore.so.3 is not a link to libordelcore.so.3.1.0"
[ "$(readlink "$libdir/libordelcore.so")" = libordelcore.so.3 ] ||
  fail "libordelcore.so is not a link to libordelcore.so.3"
soname="$(readelf -d "$libdir/libordelcore.so.3.1.0" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')"
[ "$soname" = libordelcore.so.3 ] || fail "SONAME is '$soname'"

# The signature layer, of the version its header gives.
header_version() { sed -n "s/^#define ORDSIG_VERSION_$1 \([0-9]*\).*/\1/p" include/ordelsig.h; }
sig_major="$(header_version MAJOR)"
sig_version="$sig_major.$(header_version MINOR).$(header_version PATCH)"
[ -n "$sig_major" ] || fail "no ORDSIG_VERSION_MAJOR in include/ordelsig.h"
for f in "$libdir/libordelsig.so.$sig_version" include/ordelsig.h bin/ordelsig share/man/man1/ordelsig.1 \
         "$libdir/pkgconfig/ordelsig.pc" "$libdir/cmake/ordelsig/ordelsigConfig.cmake" \
         "$libdir/cmake/ordelsig/ordelsigConfigVersion.cmake"; do
  case "$f" in /*) path="$f" ;; *) path="$prefix/$f" ;; esac
  [ -e "$path" ] || fail "missing ${path#"$prefix"/}"
done
[ "$(readlink "$libdir/libordelsig.so.$sig_major")" = "libordelsig.so.$sig_version" ] ||
  fail "libordelsig.so.$sig_major is not a link to libordelsig.so.$sig_version"
soname="$(readelf -d "$libdir/libordelsig.so.$sig_version" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')"
[ "$soname" = "libordelsig.so.$sig_major" ] || fail "libordelsig's SONAME is '$soname'"

# The man pages render without warnings.
for page in ordel filesum ordelsig; do
  warnings="$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# The installed programs find the installed library on their own.
module="$("$prefix/bin/ordel" -L | sed -n 's/^  Module:   //p')"
[ "$(readlink -f "$module")" = "$(readlink -f "$libdir/libordelcore.so.3.1.0")" ] ||
  fail "installed ordel loads '$module', not the installed library"
[ "$("$prefix/bin/ordel" '<a><b/></a>')" = '<a><b></b></a>' ] || fail "installed ordel"
[ "$(printf abc | "$prefix/bin/filesum")" = 'qZk+NkcGgWq6PiVxeFDCbJzQ2J0=' ] || fail "installed filesum"
"$prefix/bin/ordelsig" --pubkey examples/seller-2026.pub.pem examples/signed-invoice.xml >/dev/null ||
  fail "installed ordelsig does not verify the invoice"

# What verify_invoice prints for the invoice: each reference's SHA-256 is
# its DigestValue in the document.
expected_verify="$(sed -n 's/.*<ds:DigestValue>\(.*\)<\/ds:DigestValue>.*/\1/p' examples/signed-invoice.xml)"
check_verify() {
  local got
  got="$("$@" examples/signed-invoice.xml examples/seller-2026.pub.pem)" || fail "$1 exits with $?"
  printf '%s\n' "$got"
  [ "$(printf '%s\n' "$got" | sed -n 's/.*SHA-256 //p')" = "$expected_verify" ] ||
    fail "$1: the signed data's digests are not the DigestValues"
  [ "$(printf '%s\n' "$got" | head -n 1)" = "signature 1: ok" ] || fail "$1: not valid"
}

# --- a consumer built with pkg-config ---------------------------------------
PKG_CONFIG_PATH="$(dirname "$pc")"
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion ordelcore)" = 3.1.0 ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c14n_digest.c \
  $(pkg-config --cflags --libs ordelcore) -o "$tmp/c14n_digest_pc"
echo "-- pkg-config build"
LD_LIBRARY_PATH="$libdir" "$tmp/c14n_digest_pc" examples/signed-invoice.xml
[ "$(pkg-config --modversion ordelsig)" = "$sig_version" ] || fail "pkg-config ordelsig version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/consumer/verify_invoice.c \
  $(pkg-config --cflags --libs ordelsig) -o "$tmp/verify_invoice_pc"
LD_LIBRARY_PATH="$libdir" check_verify "$tmp/verify_invoice_pc"

# --- a consumer built with find_package -------------------------------------
cmake -S examples/consumer -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
echo "-- find_package build"
"$tmp/consumer/c14n_digest" examples/signed-invoice.xml
check_verify "$tmp/consumer/verify_invoice"

# --- the Python package -------------------------------------------------------
# Installed beside the libraries, it finds them by itself.
echo "-- Python package"
package="$(find "$prefix" -path '*/ordel/_install_dir.py' | head -n 1)"
[ -n "$package" ] || fail "the Python package (ordel/_install_dir.py) is not installed"
[ -e "$(dirname "$package")/py.typed" ] || fail "the Python package has no py.typed"
python_check='
import os, sys, ordel
info = ordel.library_info()
assert os.path.realpath(info["core_module"]) == os.path.realpath(sys.argv[1]), info
result = ordel.verify("examples/signed-invoice.xml", pubkeys=["examples/seller-2026.pub.pem"])
print([(r.element, len(r.data)) for r in result.references])
'
env -u ORDEL_LIBRARY_DIR PYTHONPATH="$(dirname "$(dirname "$package")")" \
  /usr/bin/python3 -c "$python_check" "$libdir/libordelcore.so.3.1.0" || fail "installed Python package"
# pip, offline: the interpreter's own setuptools builds it (from a copy, as
# setuptools writes its build folders beside the sources).
/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
cp -r python "$tmp/python-source"
"$tmp/venv/bin/pip" install --quiet --no-index --no-build-isolation "$tmp/python-source"
ORDEL_LIBRARY_DIR="$libdir" "$tmp/venv/bin/python" -c "$python_check" "$libdir/libordelcore.so.3.1.0" ||
  fail "pip-installed Python package"

# --- the walk-through with the installed ordel and ordelsig -----------------
echo "-- walk-through"
ORDEL="$prefix/bin/ordel" ORDELSIG="$prefix/bin/ordelsig" examples/walkthrough.sh >/dev/null

echo "install check passed"
