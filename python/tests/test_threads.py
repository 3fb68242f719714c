"""Many threads verifying and canonicalizing at once (the calls release the
GIL), and a Verifier sent to a process pool."""
import concurrent.futures as cf
import pickle

import pytest

import ordel
from signing import response, signed_data_oracle


@pytest.fixture(scope="module")
def documents(material):
    good = material.xmlsec1_sign(response(), "--privkey-pem", "rsa.key")
    return {"good": good, "changed": good.replace(b"alice@", b"mallory@")}


def _check(verifier, name, doc, expected):
    try:
        data = verifier.verify(doc).data
    except ordel.ReferenceMismatch:
        return name == "changed"
    return name == "good" and data == expected


@pytest.mark.usefixtures("signature_layer")
def test_threads_share_one_verifier(documents, material):
    verifier = ordel.Verifier(pubkeys=[material.path("rsa.pub.pem")])
    expected = signed_data_oracle(documents["good"])
    jobs = [("good", "changed")[i % 3 == 0] for i in range(400)]
    with cf.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda n: _check(verifier, n, documents[n], expected), jobs))
    assert all(results)


def test_threads_canonicalize_at_once():
    docs = [b"<r%d  b='%d' a='x'><c/></r%d>" % (i, i, i) for i in range(300)]
    with cf.ThreadPoolExecutor(8) as pool:
        out = list(pool.map(ordel.canonicalize, docs))
    assert out == [b'<r%d a="x" b="%d"><c></c></r%d>' % (i, i, i) for i in range(300)]


def _verify_in_worker(verifier, doc):
    try:
        return verifier.verify(doc)
    except ordel.VerificationError as e:
        return e


@pytest.mark.usefixtures("signature_layer")
def test_a_verifier_goes_to_a_process_pool(documents, material):
    # Keys given as files travel as their bytes: the workers need no file.
    verifier = ordel.Verifier(pubkeys=[material.path("rsa.pub.pem")], saml_profile=True)
    assert pickle.loads(pickle.dumps(verifier)).keys.keys[0][1] == material.read("rsa.pub.pem")
    with cf.ProcessPoolExecutor(2) as pool:
        good, changed = pool.map(_verify_in_worker, [verifier] * 2, [documents["good"], documents["changed"]])
    assert good.data == signed_data_oracle(documents["good"])
    assert isinstance(changed, ordel.ReferenceMismatch) and changed.reference == 0 and changed.status == "mismatch"
