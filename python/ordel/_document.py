"""An open ORDSIG_Document: the Open options, and the getters of its
fields. One thread at a time uses a handle (ordelsig.h)."""
from __future__ import annotations

from dataclasses import dataclass

from . import _cbuf
from . import _declarations as d
from ._inputs import Input, document_input, looks_like_markup
from ._loader import ffi, sig


# Most texts fit a buffer of this size, kept for the document's calls.
_TEXT = 1024


@dataclass(frozen=True)
class Policy:
    """What the Open refuses and the limits: ORDSIG_Options."""
    allow_dtd: bool = False
    saml_profile: bool = False
    refuse_sha1: bool = False
    max_depth: int | None = None
    max_references: int | None = None
    max_transforms: int | None = None
    # The verification keeps the signed data, so that reading them takes no
    # further pass over the document.
    keep_signed_data: bool = False

    def __post_init__(self):
        for name in ("max_depth", "max_references", "max_transforms"):
            value = getattr(self, name)
            if value is not None and (not isinstance(value, int) or isinstance(value, bool)
                                      or not 0 < value <= _cbuf.INT_MAX):
                raise ValueError(f"{name} is a positive int or None (the default), not {value!r}")

    def options(self):
        o = ffi.new("ORDSIG_Options *")
        o.flags = ((d.ORDSIG_OPT_ALLOW_DTD if self.allow_dtd else 0)
                   | (d.ORDSIG_OPT_SAML_PROFILE if self.saml_profile else 0)
                   | (d.ORDSIG_OPT_REFUSE_SHA1 if self.refuse_sha1 else 0)
                   | (d.ORDSIG_OPT_KEEP_SIGNED_DATA if self.keep_signed_data else 0))
        o.maxDepth = self.max_depth or 0
        o.maxReferences = self.max_references or 0
        o.maxTransforms = self.max_transforms or 0
        return o


class Document:
    """An opened document; a context manager that frees the handle."""

    handle = ffi.NULL

    def __init__(self, data_or_path, policy: Policy):
        self.lib = sig()
        self.source: Input = document_input(data_or_path)
        handle = ffi.new("ORDSIG_Document **")
        options = policy.options()
        if self.source.path is not None:
            result = self.lib.ORDSIG_OpenFile(handle, self.source.path, options)
        else:
            result = self.lib.ORDSIG_OpenMemory(handle, self.source.pointer, self.source.size, options)
        if result < 0:
            message = _cbuf.sig_last_error(self.lib)
            if self.source.path is not None and looks_like_markup(self.source.name):
                message += " (a str is a file name: give a document's text as bytes)"
            _cbuf.raise_error(result, message, self.source.name)
        self.handle = handle[0]
        self._number = ffi.new("long long *")
        self._text = ffi.new("char[]", _TEXT + 1)

    def close(self) -> None:
        if self.handle != ffi.NULL:
            self.lib.ORDSIG_Free(self.handle)
            self.handle = ffi.NULL

    def __del__(self) -> None:
        self.close()

    def __enter__(self) -> Document:
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def fail(self, result: int, what: str = "") -> None:
        message = _cbuf.sig_last_error(self.lib)
        _cbuf.raise_error(result, message, what or self.source.name)

    def count(self) -> int:
        n = self.lib.ORDSIG_SignatureCount(self.handle)
        if n < 0:
            self.fail(n)
        return n

    def text(self, sig_: int, ref: int, field: int) -> str:
        n = self.lib.ORDSIG_GetText(self._text, _TEXT, self.handle, sig_, ref, field)
        if n >= 0:
            return ffi.unpack(self._text, n).decode("utf-8", "replace")
        return _cbuf.text(lambda buf, cap: self.lib.ORDSIG_GetText(buf, cap, self.handle, sig_, ref, field))

    def number(self, sig_: int, ref: int, field: int) -> int | None:
        """The field's value, None when it is absent."""
        r = self.lib.ORDSIG_GetNumber(self.handle, sig_, ref, field, self._number)
        if r < 0:
            self.fail(r)
        return int(self._number[0]) if r == 1 else None

    def flag(self, sig_: int, ref: int, field: int) -> bool:
        return bool(self.number(sig_, ref, field))

    def bytes_field(self, sig_: int, index: int, field: int) -> bytes:
        result = _cbuf.output(
            lambda buf, cap: self.lib.ORDSIG_GetBytes(buf, cap, self.handle, sig_, index, field),
            1024, "unsigned char[]")
        if isinstance(result, int):
            self.fail(result)
        return result

    def status_name(self, status: int) -> str:
        name = self.lib.ORDSIG_StatusName(status)
        return ffi.string(name).decode("ascii") if name != ffi.NULL else f"status {status}"

    def lines(self, sig_: int, ref: int, field: int) -> tuple[str, ...]:
        return tuple(line for line in self.text(sig_, ref, field).split("\n") if line)

    # What inspect() and verify() both say of a signature and of a
    # reference: the keywords their reports share.
    def signature_fields(self, s: int) -> dict:
        return dict(
            id=self.text(s, 0, d.SIG_ID),
            element=self.text(s, 0, d.SIG_ELEMENT),
            path=self.text(s, 0, d.SIG_PATH),
            ordinal=self.number(s, 0, d.SIG_ORDINAL),
            offset=self.number(s, 0, d.SIG_OFFSET),
            line=self.number(s, 0, d.SIG_LINE),
            c14n_method=self.text(s, 0, d.SIG_C14N_METHOD),
            signature_method=self.text(s, 0, d.SIG_SIGNATURE_METHOD),
            weak=self.flag(s, 0, d.SIG_WEAK))

    def reference_fields(self, s: int, r: int) -> dict:
        return dict(
            uri=self.text(s, r, d.REF_URI),
            digest_method=self.text(s, r, d.REF_DIGEST_METHOD),
            transforms=self.lines(s, r, d.REF_TRANSFORMS),
            element=self.text(s, r, d.REF_ELEMENT),
            namespace=self.text(s, r, d.REF_ELEMENT_NAMESPACE),
            path=self.text(s, r, d.REF_ELEMENT_PATH),
            ordinal=self.number(s, r, d.REF_ELEMENT_ORDINAL),
            offset=self.number(s, r, d.REF_ELEMENT_OFFSET),
            line=self.number(s, r, d.REF_ELEMENT_LINE),
            whole_document=self.flag(s, r, d.REF_WHOLE_DOCUMENT))
