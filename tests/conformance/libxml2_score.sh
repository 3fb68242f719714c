#!/usr/bin/env bash
# libxml2's score on the tests that test_conformance runs (the same choice
# of tests): valid/invalid documents accepted and not-wf documents rejected
# by `xmllint --noout`, and, where an out/ file exists, the canonical form
# (Canonical XML 1.0 without comments, through libxml2's own
# xmlC14NDocDumpMemory; entities substituted and the external DTD read as
# with `xmllint --noent --loaddtd --dtdattr`) of the input equal to that of
# the out/ file. Each document is read in its own folder.
#
# Usage: libxml2_score.sh [CONFORMANCE_DIR]   (default ../shared/conformance
# beside the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:-$here/../../../shared/conformance}
command -v xmllint >/dev/null || { echo "xmllint is missing (package libxml2-utils)"; exit 1; }
exec python3 - "$dir/xmlconf" <<'PY'
import ctypes, ctypes.util, os, subprocess, sys

root = sys.argv[1]
lib = ctypes.CDLL(ctypes.util.find_library("xml2") or "libxml2.so.2")
lib.xmlReadFile.restype = ctypes.c_void_p
lib.xmlReadFile.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
lib.xmlFreeDoc.argtypes = [ctypes.c_void_p]
lib.xmlC14NDocDumpMemory.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                     ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_void_p)]
free = ctypes.c_void_p.in_dll(lib, "xmlFree")
free_fn = ctypes.CFUNCTYPE(None, ctypes.c_void_p)(free.value)
NOENT, DTDLOAD, DTDATTR, NOERROR, NOWARNING = 2, 4, 8, 32, 64

def canonical(path):
    folder, name = os.path.split(path)
    cwd = os.getcwd()
    os.chdir(folder)
    # libxml2 prints validity warnings of its own; keep them out of the score.
    saved = os.dup(2)
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 2)
    try:
        doc = lib.xmlReadFile(name.encode(), None, NOENT | DTDLOAD | DTDATTR | NOERROR | NOWARNING)
        if not doc:
            return None
        out = ctypes.c_void_p()
        n = lib.xmlC14NDocDumpMemory(doc, None, 0, None, 0, ctypes.byref(out))
        text = ctypes.string_at(out, n) if n >= 0 and out.value else (b"" if n == 0 else None)
        if out.value:
            free_fn(out)
        lib.xmlFreeDoc(doc)
        return text
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(null)
        os.chdir(cwd)

def applicable(f):
    kind, version, rec, edition = f[1], f[3], f[4], f[6]
    if kind == "error" or version == "1.1":
        return False
    if not (rec.startswith("XML1.0") or rec.startswith("NS1.0")):
        return False
    return edition == "-" or "2" in edition

with open(os.path.join(root, "tests.tsv"), encoding="utf-8") as tests:
    rows = [f for f in (line.rstrip("\n").split("\t") for line in tests) if len(f) >= 8 and applicable(f)]
# Plain --noout reads no external entity and no external DTD subset; the
# second run reads them, as this library does.
for flags in (["--noout"], ["--noout", "--noent", "--loaddtd"]):
    accepted = acceptable = rejected = rejectable = equal = comparable = 0
    for f in rows:
        path = os.path.join(root, f[7])
        folder, name = os.path.split(path)
        ok = subprocess.run(["xmllint"] + flags + [name], cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode == 0
        if f[1] == "not-wf":
            rejectable += 1
            rejected += not ok
            continue
        acceptable += 1
        accepted += ok
        if ok and len(f) > 8 and f[8] not in ("", "-"):
            comparable += 1
            a = canonical(path)
            b = canonical(os.path.join(root, f[8]))
            equal += a is not None and a == b
    print(f"libxml2 ({' '.join(['xmllint'] + flags)}): valid/invalid accepted {accepted}/{acceptable}, "
          f"not-wf rejected {rejected}/{rejectable}, canonical forms equal to out/ {equal}/{comparable}")
PY
