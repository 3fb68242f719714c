#!/usr/bin/env bash
# Consumer test: install into a temporary prefix, check what the install put
# there, then build examples/c14n_digest.c against the installed library with
# pkg-config and with find_package(ordelcore), and run both builds and the
# shell walk-through with the installed ordel.
#
# Uses the build in $ORDEL_BUILD_DIR (default build/, made by the README's
# commands); configures and builds it first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

# groff checks the man pages, pkg-config and binutils (readelf) the install.
scripts/install-packages cmake g++ pkg-config binutils groff-base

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

# The man pages render without warnings.
for page in ordel filesum; do
  warnings="$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)"
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# The installed programs find the installed library on their own.
module="$("$prefix/bin/ordel" -L | sed -n 's/^  Module:   //p')"
[ "$(readlink -f "$module")" = "$(readlink -f "$libdir/libordelcore.so.3.1.0")" ] ||
  fail "installed ordel loads '$module', not the installed library"
[ "$("$prefix/bin/ordel" '<a><b/></a>')" = '<a><b></b></a>' ] || fail "installed ordel"
[ "$(printf abc | "$prefix/bin/filesum")" = 'qZk+NkcGgWq6PiVxeFDCbJzQ2J0=' ] || fail "installed filesum"

# --- a consumer built with pkg-config ---------------------------------------
PKG_CONFIG_PATH="$(dirname "$pc")"
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion ordelcore)" = 3.1.0 ] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror examples/c14n_digest.c \
  $(pkg-config --cflags --libs ordelcore) -o "$tmp/c14n_digest_pc"
echo "-- pkg-config build"
LD_LIBRARY_PATH="$libdir" "$tmp/c14n_digest_pc" examples/signed-invoice.xml

# --- a consumer built with find_package -------------------------------------
cmake -S examples/consumer -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >/dev/null
cmake --build "$tmp/consumer" >/dev/null
echo "-- find_package build"
"$tmp/consumer/c14n_digest" examples/signed-invoice.xml

# --- the walk-through with the installed ordel and ordelsig -----------------
echo "-- walk-through"
ORDEL="$prefix/bin/ordel" ORDELSIG="$prefix/bin/ordelsig" examples/walkthrough.sh >/dev/null

echo "install check passed"
