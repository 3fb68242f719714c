"""What a caller may hand as a document or a key: bytes-like objects are
the content, str and os.PathLike a file's name."""
from __future__ import annotations

import os
import sys
from dataclasses import dataclass
from typing import Union

from ._loader import ffi

# A document: its bytes, or its file's name.
Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]
# A key, certificate, CA or CRL: its file's name, or (keys only) its bytes.
KeySource = Union[bytes, str, "os.PathLike[str]"]


def encode_path(path) -> bytes:
    """A file name as the libraries take it: the file system's bytes on
    POSIX, UTF-8 on Windows (which the libraries convert to UTF-16)."""
    name = os.fspath(path)
    if isinstance(name, str):
        raw = name.encode("utf-8") if sys.platform == "win32" else os.fsencode(name)
    else:
        raw = name
    if b"\0" in raw:
        raise ValueError(f"file name with a NUL byte: {name!r}")
    if not raw:
        raise ValueError("empty file name")
    return raw


@dataclass
class Input:
    """A document or key for one call: either memory (a cdata pointer that
    keeps `owner` alive, and its size) or a file name."""
    path: bytes | None = None
    name: str = ""
    pointer: object = None
    size: int = 0
    owner: object = None


def document_input(data_or_path) -> Input:
    if isinstance(data_or_path, (str, os.PathLike)):
        name = os.fsdecode(os.fspath(data_or_path))
        return Input(path=encode_path(data_or_path), name=name)
    try:
        view = memoryview(data_or_path)
    except TypeError:
        raise TypeError(
            "a document is bytes (its content) or a str / os.PathLike (its file name), "
            f"not {type(data_or_path).__name__}") from None
    if not view.c_contiguous:
        raise ValueError("a document's bytes must be contiguous")
    return Input(name="<memory>", pointer=ffi.from_buffer("char[]", view), size=view.nbytes, owner=view)


def file_size(path: bytes) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def looks_like_markup(name: str) -> bool:
    return name.lstrip().startswith("<")
