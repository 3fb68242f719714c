"""Where the libraries are loaded from."""
import os
import subprocess
import sys

from conftest import PRELOAD

SCRIPT = """
import ordel
try:
    ordel.canonicalize(b"<a/>")
except ordel.LibraryError as e:
    assert isinstance(e, OSError)
    print(e)
else:
    print(ordel.library_info()["core_module"])
"""


def _run(library_dir):
    env = dict(os.environ, ORDEL_LIBRARY_DIR=library_dir)
    if PRELOAD:
        env["LD_PRELOAD"] = PRELOAD
    return subprocess.run([sys.executable, "-c", SCRIPT], env=env, stdout=subprocess.PIPE, text=True,
                          check=True).stdout.strip()


def test_the_named_folder_and_only_it(tmp_path):
    # Importing needs no library; the first call loads it from the folder
    # named, or says where it looked.
    message = _run(str(tmp_path))
    assert str(tmp_path) in message and "ORDEL_LIBRARY_DIR" in message
    library_dir = os.environ.get("ORDEL_LIBRARY_DIR")
    if library_dir:
        loaded = _run(library_dir)
        assert os.path.dirname(os.path.realpath(loaded)) == os.path.realpath(library_dir)
