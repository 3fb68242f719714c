"""The package's C declarations and constants are the headers' own."""
import re
from pathlib import Path

import cffi

from ordel import _declarations as d

INCLUDE = Path(__file__).resolve().parents[2] / "include"


def _header_ffi(names):
    """An FFI that has read the headers' declarations (without their
    preprocessor lines and export macros)."""
    text = ""
    for name in names:
        source = (INCLUDE / name).read_text()
        source = re.sub(r"/\*.*?\*/", "", source, flags=re.S)
        lines = [line for line in source.splitlines() if not line.lstrip().startswith("#")]
        source = "\n".join(lines)
        source = re.sub(r"\b(ORDEL_API|ORDEL_CALL|ORDSIG_API)\b", "", source)
        source = source.replace('extern "C" {', "").replace("ORDEL_WCHAR16", "uint16_t")
        source = re.sub(r"^\}\s*$", "", source, flags=re.M)
        text += source
    ffi = cffi.FFI()
    ffi.cdef(text)
    return ffi


def _functions(ffi):
    return {key.split(" ", 1)[1]: tp.get_c_name() for key, (tp, _) in ffi._parser._declarations.items()
            if key.startswith("function ")}


def test_functions_are_declared_as_the_headers_declare_them():
    ours = cffi.FFI()
    ours.cdef(d.CORE)
    ours.cdef(d.SIG)
    theirs = _functions(_header_ffi(["ordelcore.h", "ordelsig.h"]))
    for name, signature in _functions(ours).items():
        assert theirs.get(name) == signature, name


def test_constants_are_the_headers_values():
    defines = {}
    for name in ("ordelcore.h", "ordelsig.h"):
        for m in re.finditer(r"^#define (\w+)\s+(0x[0-9A-Fa-f]+|\d+)u?\b", (INCLUDE / name).read_text(), re.M):
            defines[m.group(1)] = int(m.group(2), 0)
        for m in re.finditer(r"^\s+(\w+_ERROR)\s*=\s*(\d+)", (INCLUDE / name).read_text(), re.M):
            defines[m.group(1)] = int(m.group(2))
    for name, value in vars(d).items():
        if not isinstance(value, int) or name.startswith("_"):
            continue
        header_name = next((n for n in (name, "ORDSIG_" + name) if n in defines), None)
        if header_name is None and name == "C14N_OPT_C14N11":
            continue  # in the header once the core has Canonical XML 1.1; probed at run time
        assert header_name is not None, f"{name} is not in the headers"
        assert defines[header_name] == value, name
    assert {k: v for k, v in defines.items() if k.startswith("C14N_DIG_")} == {
        "C14N_DIG_" + k.upper(): v for k, v in d.C14N_DIGESTS.items()}


def test_every_status_has_its_exception_or_is_not_a_failure():
    import ordel
    from ordel.errors import STATUS_CLASSES
    text = (INCLUDE / "ordelsig.h").read_text()
    names = re.findall(r'"(\w+)"', text[text.index("The name of a status"):text.index("ORDSIG_StatusName(int")])
    assert set(STATUS_CLASSES) == set(names) - {"ok", "not_checked"}
    assert all(issubclass(c, ordel.VerificationError) for c in STATUS_CLASSES.values())


def test_the_package_version_is_the_project_version():
    import ordel
    cmake = (INCLUDE.parent / "CMakeLists.txt").read_text()
    assert re.search(r"project\(ordelcore VERSION ([\d.]+)", cmake).group(1) == ordel.__version__


