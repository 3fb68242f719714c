"""canonicalize() and digest(): libordelcore's C14N_*2String and
C14N_*2Digest."""
from __future__ import annotations

import threading
from collections.abc import Iterable

from . import _cbuf
from . import _declarations as d
from ._inputs import Input, Source, document_input, file_size, looks_like_markup
from ._loader import core, ffi


def _selector(subset: str | None, exclude: str | None, by_id: bool) -> tuple[int, bytes | None]:
    if subset is not None and exclude is not None:
        raise ValueError("subset and exclude select one element each: give one of them")
    name = subset if subset is not None else exclude
    if name is None:
        if by_id:
            raise ValueError("by_id=True says how subset or exclude names the element: give one of them")
        return 0, None
    if not isinstance(name, str) or not name:
        raise ValueError(f"an element selector is a non-empty str, not {name!r}")
    if subset is not None:
        selection = d.C14N_SEL_SUBSET_BYID if by_id else d.C14N_SEL_SUBSET_BYTAG
    else:
        selection = d.C14N_SEL_EXCLUDE_BYID if by_id else d.C14N_SEL_EXCLUDE_BYTAG
    return selection, name.encode("utf-8")


def _prefix_list(prefixes: str | Iterable[str] | None, exclusive: bool) -> bytes | None:
    if prefixes is None:
        return None
    if not exclusive:
        raise ValueError("prefixes (the InclusiveNamespaces PrefixList) belong to exclusive canonicalization")
    if not isinstance(prefixes, str):
        prefixes = " ".join(prefixes)
    return prefixes.encode("utf-8")


_c14n11_lock = threading.Lock()
_c14n11: bool | None = None


def has_c14n11() -> bool:
    """Whether the loaded libordelcore does Canonical XML 1.1: an xml:id of
    an ancestor is inherited by the apex of a subset under 1.0 only. (A
    library without the option ignores its bit.)"""
    global _c14n11
    if _c14n11 is None:
        with _c14n11_lock:
            probe = b'<a xml:id="i"><b/></a>'
            buf = ffi.new("char[]", 64)
            n = core().C14N_String2String(buf, 63, probe, len(probe), b"b", ffi.NULL,
                                          d.C14N_SEL_SUBSET_BYTAG | d.C14N_OPT_C14N11)
            _c14n11 = n >= 0 and ffi.unpack(buf, n) == b"<b></b>"
    return _c14n11


def _options(exclusive: bool, with_comments: bool, c14n11: bool, subset, exclude, by_id: bool,
             prefixes, flatten: bool, allow_dtd: bool, external: bool) -> tuple[int, bytes | None, bytes | None]:
    selection, name = _selector(subset, exclude, by_id)
    options = selection
    if exclusive:
        options |= d.C14N_OPT_EXCLUSIVE
    if c14n11:
        if exclusive:
            raise ValueError("c14n11 is inclusive canonicalization: it does not go with exclusive=True")
        if not has_c14n11():
            raise NotImplementedError("the loaded libordelcore does not do Canonical XML 1.1")
        options |= d.C14N_OPT_C14N11
    if with_comments:
        options |= d.C14N_OPT_WITH_COMMENTS
    if flatten:
        options |= d.C14N_OPT_FLATTEN
    if not allow_dtd:
        options |= d.C14N_OPT_NO_DOCTYPE
    if not external:
        options |= d.C14N_OPT_NO_EXTERNAL
    return options, name, _prefix_list(prefixes, exclusive)


def _failed(lib, result: int, source: Input):
    message = _cbuf.core_last_error(lib) or _cbuf.code_text(lib, -result)
    if source.path is not None and looks_like_markup(source.name):
        message += " (a str is a file name: give a document's text as bytes)"
    _cbuf.raise_error(result, message, source.name)


def canonicalize(data_or_path: Source, *, exclusive: bool = False, with_comments: bool = False,
                 c14n11: bool = False, subset: str | None = None, exclude: str | None = None,
                 by_id: bool = False, prefixes: str | Iterable[str] | None = None,
                 flatten: bool = False, allow_dtd: bool = True, external: bool = False) -> bytes:
    """The canonical form of a document (Canonical XML 1.0 by default).

    data_or_path: the document's bytes, or its file name (str or os.PathLike).
    exclusive:     Exclusive XML Canonicalization 1.0.
    with_comments: comments are written.
    c14n11:        Canonical XML 1.1 (inclusive only; NotImplementedError when
                   the loaded library does not do it).
    subset:        only the element "TAG", "TAG[N]" (the N-th of that name),
                   or with by_id=True "IDNAME=VALUE" / "VALUE".
    exclude:       the whole document without that element (same forms).
    prefixes:      the InclusiveNamespaces PrefixList of exclusive
                   canonicalization: "a b #default" or a list of prefixes.
    flatten:       whitespace-only text in the document element is dropped.
    allow_dtd:     a DOCTYPE's internal subset is read (default); False
                   refuses a document with a DOCTYPE (DocumentError).
    external:      an external DTD subset or entity is read from the file its
                   system identifier names; by default that is refused
                   (DocumentError), as it should be for documents from outside.

    Raises DocumentError for an unreadable or malformed document, with the
    library's message and line.
    """
    options, name, prefix_list = _options(exclusive, with_comments, c14n11, subset, exclude, by_id,
                                          prefixes, flatten, allow_dtd, external)
    lib = core()
    source = document_input(data_or_path)
    name_arg = name if name is not None else ffi.NULL
    prefix_arg = prefix_list if prefix_list is not None else ffi.NULL
    if source.path is not None:
        size = file_size(source.path)
        result = _cbuf.output(
            lambda buf, cap: lib.C14N_File2String(buf, cap, source.path, name_arg, prefix_arg, options),
            size + size // 4 + 4096)
    else:
        if source.size > _cbuf.INT_MAX:
            raise OverflowError("a document in memory is at most 2 GiB: give its file name")
        result = _cbuf.output(
            lambda buf, cap: lib.C14N_String2String(buf, cap, source.pointer, source.size, name_arg,
                                                    prefix_arg, options),
            source.size + source.size // 4 + 4096)
    if isinstance(result, int):
        _failed(lib, result, source)
    return result


def digest(data_or_path: Source, *, algorithm: str = "sha256", exclusive: bool = False,
           with_comments: bool = False, c14n11: bool = False, subset: str | None = None,
           exclude: str | None = None, by_id: bool = False,
           prefixes: str | Iterable[str] | None = None, flatten: bool = False,
           allow_dtd: bool = True, external: bool = False) -> str:
    """The base64 digest of the canonical form that canonicalize() would give
    with the same arguments, computed as it is made (no canonical bytes are
    kept). algorithm: "sha1", "sha256" (default), "sha384" or "sha512"."""
    try:
        digest_bits = d.C14N_DIGESTS[algorithm.lower()]
    except (KeyError, AttributeError):
        raise ValueError(f"algorithm is one of {', '.join(d.C14N_DIGESTS)}, not {algorithm!r}") from None
    options, name, prefix_list = _options(exclusive, with_comments, c14n11, subset, exclude, by_id,
                                          prefixes, flatten, allow_dtd, external)
    options |= digest_bits
    lib = core()
    source = document_input(data_or_path)
    name_arg = name if name is not None else ffi.NULL
    prefix_arg = prefix_list if prefix_list is not None else ffi.NULL
    buf = ffi.new("char[]", 96)
    if source.path is not None:
        result = lib.C14N_File2Digest(buf, 95, source.path, name_arg, prefix_arg, options)
    else:
        if source.size > _cbuf.INT_MAX:
            raise OverflowError("a document in memory is at most 2 GiB: give its file name")
        result = lib.C14N_String2Digest(buf, 95, source.pointer, source.size, name_arg, prefix_arg, options)
    if result < 0:
        _failed(lib, result, source)
    return ffi.unpack(buf, result).decode("ascii")
