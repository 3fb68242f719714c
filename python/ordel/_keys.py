"""The caller's trusted keys: an ORDSIG_KeySet, filled once and then used by
any number of threads at once (ordelsig.h)."""
from __future__ import annotations

import datetime as _dt
import os
from collections.abc import Iterable

from . import _cbuf
from . import _declarations as d
from ._inputs import encode_path
from ._loader import ffi, sig
from .errors import KeyLoadError


def _items(value, what: str) -> list:
    """One key source or several: a str, os.PathLike or bytes is one."""
    if value is None:
        return []
    if isinstance(value, (str, bytes, bytearray, memoryview, os.PathLike)):
        return [value]
    if isinstance(value, Iterable):
        return list(value)
    raise TypeError(f"{what}: a file name, bytes, or a list of them, not {type(value).__name__}")


def unix_time(time) -> int | None:
    """A verification time as UNIX seconds: a datetime (naive ones are UTC), or a number."""
    if time is None:
        return None
    if isinstance(time, _dt.datetime):
        if time.tzinfo is None:
            time = time.replace(tzinfo=_dt.timezone.utc)
        return int(time.timestamp())
    if isinstance(time, (int, float)) and not isinstance(time, bool):
        return int(time)
    raise TypeError(f"time is a datetime or UNIX seconds, not {type(time).__name__}")


class KeySet:
    """The keys one Verifier trusts. The sources are kept (files read into
    bytes at once), so that a pickled Verifier rebuilds the same set."""

    def __init__(self, *, certs=(), pubkeys=(), hmac_key=None, trusted_ca=None, untrusted=None,
                 crl=None, time=None, check_pinned_validity: bool = False):
        self.keys = [(d.ORDSIG_KEY_CERTIFICATE, item) for item in _items(certs, "certs")]
        self.keys += [(d.ORDSIG_KEY_PUBLIC, item) for item in _items(pubkeys, "pubkeys")]
        self.keys += [(d.ORDSIG_KEY_HMAC_SECRET, item) for item in _items(hmac_key, "hmac_key")]
        self.trusted_ca = [os.fspath(p) for p in _items(trusted_ca, "trusted_ca")]
        self.untrusted = [os.fspath(p) for p in _items(untrusted, "untrusted")]
        self.crl = [os.fspath(p) for p in _items(crl, "crl")]
        self.time = unix_time(time)
        self.check_pinned_validity = bool(check_pinned_validity)
        if not self.keys and not self.trusted_ca:
            raise ValueError("no key: give certs, pubkeys, hmac_key or trusted_ca. Without a key "
                             "nothing is valid; inspect() reports the references without one.")
        for path in self.trusted_ca + self.untrusted + self.crl:
            if isinstance(path, bytes):
                raise TypeError("trusted_ca, untrusted and crl are file or folder names, not bytes")
        self.handle = self._build()

    def _build(self):
        lib = sig()
        out = ffi.new("ORDSIG_KeySet **")
        r = lib.ORDSIG_NewKeySet(out)
        if r < 0:
            _cbuf.raise_error(r, _cbuf.sig_last_error(lib), "key set")
        handle = ffi.gc(out[0], lib.ORDSIG_FreeKeySet)
        for format_, item in self.keys:
            if isinstance(item, (str, os.PathLike)):
                r = lib.ORDSIG_AddKeyFile(handle, encode_path(item), format_)
            else:
                data = bytes(item)
                if len(data) > _cbuf.INT_MAX:
                    raise ValueError("a key of more than 2 GiB")
                r = lib.ORDSIG_AddKeyMemory(handle, data, len(data), format_)
            self._check(lib, r, item)
        for add, paths in ((lib.ORDSIG_AddTrustedCAs, self.trusted_ca),
                           (lib.ORDSIG_AddUntrusted, self.untrusted), (lib.ORDSIG_AddCrl, self.crl)):
            for path in paths:
                self._check(lib, add(handle, encode_path(path)), path)
        if self.time is not None:
            r = lib.ORDSIG_SetVerificationTime(handle, self.time)
            if r < 0:
                _cbuf.raise_error(r, _cbuf.sig_last_error(lib) or "refused", f"time {self.time}")
        if self.check_pinned_validity:
            r = lib.ORDSIG_SetKeyFlags(handle, d.ORDSIG_KEYS_CHECK_PINNED_VALIDITY)
            if r < 0:
                _cbuf.raise_error(r, _cbuf.sig_last_error(lib) or "refused", "check_pinned_validity")
        return handle

    @staticmethod
    def _check(lib, result: int, item) -> None:
        """Raises for a failed Add of a key, CA, untrusted certificate or CRL."""
        if result >= 0:
            return
        message = _cbuf.sig_last_error(lib)
        if result == -d.BAD_PARAM_ERROR:
            what = "key in memory" if isinstance(item, (bytes, bytearray, memoryview)) else repr(os.fspath(item))
            raise KeyLoadError(f"{what}: {message}" if message else f"{what}: not a usable key", -result)
        _cbuf.raise_error(result, message)

    def __getstate__(self):
        state = dict(self.__dict__)
        del state["handle"]
        # Keys given as files travel as their bytes.
        state["keys"] = [(f, item if isinstance(item, bytes) else _read(item)) for f, item in self.keys]
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self.handle = self._build()


def _read(item) -> bytes:
    if isinstance(item, (str, os.PathLike)):
        with open(item, "rb") as f:
            return f.read()
    return bytes(item)
