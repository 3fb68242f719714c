"""Finding and loading the shared libraries, once per process.

Where from, in this order: the folder named by $ORDEL_LIBRARY_DIR (and only
there when it is set), the folder the package was installed beside by
`cmake --install` (ordel/_install_dir.py, written by the install), then the
system loader's own search (LD_LIBRARY_PATH, ldconfig, PATH on Windows).
"""
from __future__ import annotations

import os
import sys
import threading

from cffi import FFI

from . import _declarations as d
from .errors import LibraryError

ENV_VAR = "ORDEL_LIBRARY_DIR"

if sys.platform == "win32":
    _FILES = {"core": "ordelcore.dll", "sig": "ordelsig.dll"}
elif sys.platform == "darwin":
    _FILES = {"core": "libordelcore.3.dylib", "sig": "libordelsig.2.dylib"}
else:
    _FILES = {"core": "libordelcore.so.3", "sig": "libordelsig.so.2"}
# The interface major version each library must report.
_MAJOR = {"core": 3, "sig": 2}

ffi = FFI()
ffi.cdef(d.CORE)
ffi.cdef(d.SIG)

_lock = threading.Lock()
_loaded: dict[str, object] = {}


def _install_dir() -> str | None:
    try:
        from . import _install_dir as installed  # type: ignore[attr-defined]
    except ImportError:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(__file__), installed.LIBRARY_DIR))


def _candidates(file: str) -> list[str]:
    """Paths to try; a bare name is for the system loader."""
    named = os.environ.get(ENV_VAR)
    if named:
        return [os.path.join(named, file)]
    found = []
    installed = _install_dir()
    if installed is not None:
        found.append(os.path.join(installed, file))
    found.append(file)
    return found


def _open(which: str):
    file = _FILES[which]
    tried = []
    for path in _candidates(file):
        is_path = os.path.dirname(path) != ""
        if is_path and not os.path.exists(path):
            tried.append(f"{path} (absent)")
            continue
        if is_path and sys.platform == "win32":
            # Its own dependencies (libcrypto) may lie beside it.
            os.add_dll_directory(os.path.dirname(os.path.abspath(path)))
        try:
            lib = ffi.dlopen(path)
        except OSError as e:
            tried.append(f"{path} ({e})")
            continue
        version = lib.ORDEL_Gen_Version() if which == "core" else lib.ORDSIG_Version()
        if version // 10000 != _MAJOR[which]:
            tried.append(f"{path} (version {version}, this package needs {_MAJOR[which]}.x)")
            continue
        return lib
    where = "; ".join(tried)
    raise LibraryError(f"cannot load {file}: tried {where}. Set {ENV_VAR} to the folder that holds it.")


def library(which: str):
    """The loaded library, "core" (libordelcore) or "sig" (libordelsig)."""
    lib = _loaded.get(which)
    if lib is None:
        with _lock:
            lib = _loaded.get(which)
            if lib is None:
                lib = _loaded[which] = _open(which)
    return lib


def core():
    return library("core")


def sig():
    return library("sig")
