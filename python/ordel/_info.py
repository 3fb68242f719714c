"""library_info(): which libraries were loaded, from where, and what they can do."""
from __future__ import annotations

from . import _cbuf
from ._canonical import has_c14n11
from ._loader import core, sig
from .errors import LibraryError


def library_info() -> dict:
    """The loaded libraries: versions (as the headers' ORDEL_VERSION /
    ORDSIG_VERSION number them), the core's file, platform and build time,
    and whether Canonical XML 1.1 and signature values are available. The
    signature entries are None where libordelsig cannot be loaded."""
    lib = core()
    info = {
        "core_version": lib.ORDEL_Gen_Version(),
        "core_module": _cbuf.text(lambda buf, cap: lib.ORDEL_Gen_ModuleName(buf, cap, 0)),
        "platform": _cbuf.text(lib.ORDEL_Gen_Platform),
        "compile_time": _cbuf.text(lib.ORDEL_Gen_CompileTime),
        "c14n11": has_c14n11(),
        "sig_version": None,
        "signature_values": None,
    }
    try:
        s = sig()
    except LibraryError:
        return info
    info["sig_version"] = s.ORDSIG_Version()
    info["signature_values"] = bool(s.ORDSIG_SignatureValuesAvailable())
    return info
