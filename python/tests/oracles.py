"""The independent tools the tests compare with: xmllint and libxml2's own
node-set canonicalization (through ctypes), openssl, xmlsec1 and lxml. A
test that needs one skips where it is missing."""
from __future__ import annotations

import base64
import ctypes
import ctypes.util
import functools
import shutil
import subprocess

import pytest


def have(program: str) -> bool:
    return shutil.which(program) is not None


def need(*programs: str) -> None:
    missing = [p for p in programs if not have(p)]
    if missing:
        pytest.skip(f"{', '.join(missing)} not installed")


def run(args: list[str], stdin: bytes | None = None, cwd=None) -> bytes:
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=True, cwd=cwd).stdout


def xmllint_c14n(path, mode: str) -> bytes:
    """xmllint's canonical form of a whole document, with comments: mode
    "c14n", "exc-c14n" or "c14n11"."""
    return run(["xmllint", "--" + mode, str(path)])


def openssl_digest(data: bytes, algorithm: str) -> str:
    """base64 of the digest, by openssl."""
    return base64.b64encode(run(["openssl", "dgst", "-" + algorithm, "-binary"], data)).decode()


class _XPathObject(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("nodesetval", ctypes.c_void_p)]


@functools.lru_cache(maxsize=1)
def _libxml2():
    name = ctypes.util.find_library("xml2")
    if name is None:
        return None
    lib = ctypes.CDLL(name)
    lib.xmlReadMemory.restype = ctypes.c_void_p
    lib.xmlReadMemory.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib.xmlXPathNewContext.restype = ctypes.c_void_p
    lib.xmlXPathNewContext.argtypes = [ctypes.c_void_p]
    lib.xmlXPathEvalExpression.restype = ctypes.POINTER(_XPathObject)
    lib.xmlXPathEvalExpression.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    lib.xmlC14NDocDumpMemory.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_char_p), ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_void_p)]
    lib.xmlXPathFreeObject.argtypes = [ctypes.POINTER(_XPathObject)]
    lib.xmlXPathFreeContext.argtypes = [ctypes.c_void_p]
    lib.xmlFreeDoc.argtypes = [ctypes.c_void_p]
    return lib


def need_libxml2() -> None:
    if _libxml2() is None:
        pytest.skip("libxml2 not installed")


# xmlC14NMode
C14N_1_0, EXCLUSIVE_1_0, C14N_1_1 = 0, 1, 2
# XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA | XML_PARSE_NONET |
# XML_PARSE_NOERROR | XML_PARSE_NOWARNING
_PARSE = 0x2 | 0x8 | 0x4000 | 0x800 | 0x20 | 0x40


def libxml2_c14n(xml: bytes, mode: int = C14N_1_0, *, with_comments=False, apex: str | None = None,
                 exclude: str | None = None, prefixes: list[str] | None = None) -> bytes:
    """libxml2's canonical form of the node-set that XML Signature's
    same-document references define, (//. | //@* | //namespace::*), kept to
    the subtree of the element that the XPath `apex` selects, or without
    the one `exclude` selects."""
    lib = _libxml2()
    tests = ["true()"]
    if apex is not None:
        tests.append(f"ancestor-or-self::*[count(. | {apex}) = 1]")
    if exclude is not None:
        tests.append(f"not(ancestor-or-self::*[count(. | {exclude}) = 1])")
    xpath = f"(//. | //@* | //namespace::*)[{' and '.join(tests)}]".encode()
    doc = lib.xmlReadMemory(xml, len(xml), b"doc.xml", None, _PARSE)
    assert doc, "libxml2 does not parse the fixture"
    ctx = lib.xmlXPathNewContext(doc)
    obj = lib.xmlXPathEvalExpression(xpath, ctx)
    names = None
    if prefixes is not None:
        names = (ctypes.c_char_p * (len(prefixes) + 1))(*[p.encode() for p in prefixes], None)
    out = ctypes.c_void_p()
    n = lib.xmlC14NDocDumpMemory(doc, obj.contents.nodesetval, mode, names, int(with_comments), ctypes.byref(out))
    result = ctypes.string_at(out, n) if n >= 0 else None
    if out:
        ctypes.CDLL(None).free(out)
    lib.xmlXPathFreeObject(obj)
    lib.xmlXPathFreeContext(ctx)
    lib.xmlFreeDoc(doc)
    assert result is not None, "libxml2 does not canonicalize the fixture"
    return result
