"""The libraries' buffer rule (a capacity without the NUL, a null buffer
asks for the length, -6 when the result does not fit) and their
last-error texts."""
from __future__ import annotations

from . import _declarations as d
from ._loader import ffi
from .errors import library_error

INT_MAX = 2**31 - 1
# Large outputs are written into memory that is not cleared first: only the
# pages written become resident.
_alloc = ffi.new_allocator(should_clear_after_alloc=False)
_SMALL = 512


def text(call) -> str:
    """The text of call(buf, cap), which follows the buffer rule. A first try
    with a small buffer; the length query only for longer texts."""
    buf = ffi.new("char[]", _SMALL + 1)
    n = call(buf, _SMALL)
    if n == -d.SHORT_BUF_ERROR:
        n = call(ffi.NULL, 0)
        if n >= 0:
            buf = ffi.new("char[]", n + 1)
            n = call(buf, n)
    if n < 0:
        return ""
    return ffi.unpack(buf, n).decode("utf-8", "replace")


def output(call, guess: int, kind: str = "char[]") -> int | bytes:
    """The bytes of call(buf, cap), trying a buffer of guess bytes first (one
    run of the library when it is enough), or the negated error code."""
    cap = max(64, min(guess, INT_MAX))
    buf = _alloc(kind, cap + 1)
    n = call(buf, cap)
    if n == -d.SHORT_BUF_ERROR:
        n = call(ffi.NULL, 0)
        if n < 0:
            return n
        buf = _alloc(kind, n + 1)
        n = call(buf, n)
    if n < 0:
        return n
    return ffi.buffer(buf, n)[:]


def core_last_error(lib) -> str:
    return text(lib.ORDEL_Err_LastError)


def sig_last_error(lib) -> str:
    return text(lib.ORDSIG_LastError)


def code_text(lib, code: int) -> str:
    """ordelcore's text for an error code (positive)."""
    return text(lambda buf, cap: lib.ORDEL_Err_ErrorLookup(buf, cap, code))


def raise_error(result: int, message: str, what: str = "") -> None:
    """Raises the exception for the negated code `result`, with the library's
    message (and what it was about, first)."""
    text_ = f"{what}: {message}" if what else message
    raise library_error(-result, text_)
