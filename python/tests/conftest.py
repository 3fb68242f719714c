# The tests import ordel from this source tree (the CTest entry sets
# PYTHONPATH and ORDEL_LIBRARY_DIR) and their oracles from this folder.
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

# Under the sanitizer builds the CTest entry preloads the sanitizer's runtime
# for this interpreter; the oracle programs run without it (a test that
# starts Python on the library again passes it on: PRELOAD).
PRELOAD = os.environ.pop("LD_PRELOAD", None)

import pytest


@pytest.fixture(scope="session")
def material(tmp_path_factory):
    """Keys made by openssl, and signing with them (signing.Material)."""
    from signing import make_material
    return make_material(tmp_path_factory.mktemp("keys"))


@pytest.fixture(scope="session")
def signature_layer():
    """Skips where libordelsig (of the interface this package calls) cannot be loaded."""
    import ordel
    try:
        info = ordel.library_info()
    except ordel.LibraryError as e:
        pytest.skip(str(e))
    if info["sig_version"] is None:
        pytest.skip("libordelsig cannot be loaded")
    if not info["signature_values"]:
        pytest.skip("this libordelsig does not check signature values (built without libcrypto)")
    return info
