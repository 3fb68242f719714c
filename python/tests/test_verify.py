"""verify() on documents signed at test time by xmlsec1 (and by openssl,
for what xmlsec1 will not sign), with keys that openssl makes; the signed
data compared with libxml2's canonical form."""
import datetime as dt
import re

import pytest

import ordel
from oracles import openssl_digest, run
from signing import (ECDSA_SHA256, HMAC_SHA256, RSA_SHA1, SHA1, der_of, fingerprint, response,
                     signed_data_oracle)

pytestmark = pytest.mark.usefixtures("signature_layer")

X509 = "\n    <ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"


@pytest.fixture(scope="module")
def signed(material):
    """The documents, by name."""
    m = material
    return {
        "rsa": m.xmlsec1_sign(response(), "--privkey-pem", "rsa.key"),
        "rsa-cert": m.xmlsec1_sign(response(keyinfo=X509), "--privkey-pem", "rsa.key,rsa.crt.pem"),
        "leaf": m.xmlsec1_sign(response(keyinfo=X509), "--privkey-pem", "leaf.key,leaf.crt.pem"),
        "p256": m.xmlsec1_sign(response(method=ECDSA_SHA256), "--privkey-pem", "p256.key"),
        "hmac": m.xmlsec1_sign(response(method=HMAC_SHA256), "--hmackey", "hmac.bin"),
        "sha1": m.xmlsec1_sign(response(method=RSA_SHA1, digest=SHA1), "--privkey-pem", "rsa.key"),
        "two-refs": m.xmlsec1_sign(response(uris=("#_resp", "#_a")), "--privkey-pem", "rsa.key"),
        "missing-id": m.openssl_sign(response(uris=("#_nowhere",), digest_value="AAAA")),
        "doubled-id": m.openssl_sign(response(uris=("#_a",), digest_value="AAAA",
                                              extra='\n  <saml:Assertion ID="_a"/>')),
        "inside-signature": m.openssl_sign(response(uris=("#obj",), digest_value="AAAA",
                                                    keyinfo='\n    <ds:Object Id="obj">x</ds:Object>')),
    }


def test_the_result_is_the_signed_data_and_where_it_came_from(signed, material, tmp_path):
    doc = signed["rsa"]
    path = tmp_path / "response.xml"
    path.write_bytes(doc)
    expected = signed_data_oracle(doc)
    stated = re.search(rb"<ds:DigestValue>(.*?)</ds:DigestValue>", doc).group(1).decode()
    assert openssl_digest(expected, "sha256") == stated  # the oracle signs what xmlsec1 signed
    start = doc.index(b"<samlp:Response")
    for source in (doc, path, str(path)):
        result = ordel.verify(source, pubkeys=[material.path("rsa.pub.pem")])
        (sig,) = result.signatures
        (ref,) = sig.references
        assert ref.data == result.data == expected
        assert (ref.uri, ref.element, ref.namespace, ref.path) == (
            "#_resp", "samlp:Response", "urn:oasis:names:tc:SAML:2.0:protocol", "/samlp:Response[1]")
        assert (ref.ordinal, ref.offset, ref.line) == (1, start, doc[:start].count(b"\n") + 1)
        assert not ref.whole_document
        assert sig.element == "ds:Signature" and sig.line == doc[:doc.index(b"<ds:Signature")].count(b"\n") + 1
        assert sig.key.name == "public key 1" and sig.key.index == 0
        assert sig.key.fingerprint.lower() == fingerprint(der_of(material, "rsa.pub.pem", "pkey"))
        assert not sig.weak
        assert result.etree().find("{urn:oasis:names:tc:SAML:2.0:assertion}Assertion").get("ID") == "_a"
        # The enveloped signature is not part of what it signs.
        assert result.etree().find("{http://www.w3.org/2000/09/xmldsig#}Signature") is None


def test_lxml_parses_the_signed_data(signed, material):
    pytest.importorskip("lxml")
    root = ordel.verify(signed["rsa"], pubkeys=[material.path("rsa.pub.pem")]).lxml()
    assert root.tag == "{urn:oasis:names:tc:SAML:2.0:protocol}Response"


# (document, keyword arguments of verify, built from the material folder)
VALID = [
    ("rsa", lambda m: {"pubkeys": m.path("rsa.pub.pem")}),
    ("rsa", lambda m: {"pubkeys": [m.read("rsa.pub.pem")]}),
    ("rsa", lambda m: {"pubkeys": [m.read("rsa.pub.der")], "saml_profile": True}),
    ("rsa", lambda m: {"pubkeys": [m.path("rsa_other.pub.pem"), m.path("rsa.pub.pem")]}),
    ("rsa-cert", lambda m: {"certs": [m.path("rsa.crt.pem")]}),
    ("leaf", lambda m: {"trusted_ca": m.path("ca.crt.pem")}),
    ("p256", lambda m: {"pubkeys": [m.path("p256.pub.pem")]}),
    ("hmac", lambda m: {"hmac_key": m.read("hmac.bin")}),
    ("hmac", lambda m: {"hmac_key": m.path("hmac.bin")}),
    ("sha1", lambda m: {"pubkeys": [m.path("rsa.pub.pem")]}),
    ("two-refs", lambda m: {"pubkeys": [m.path("rsa.pub.pem")]}),
]


@pytest.mark.parametrize("name,keys", VALID, ids=[f"{v[0]}-{i}" for i, v in enumerate(VALID)])
def test_valid_signatures(name, keys, signed, material):
    doc = signed[name]
    result = ordel.verify(doc, **keys(material))
    refs = result.references
    assert refs[0].data == signed_data_oracle(doc)
    assert result.signatures[0].weak == (name == "sha1")
    if name == "two-refs":
        assert len(refs) == 2 and refs[1].element == "saml:Assertion"
        assert refs[1].path == "/samlp:Response[1]/saml:Assertion[1]"
        with pytest.raises(ValueError, match="2 signed references"):
            result.data


def test_the_verifying_key_as_openssl_sees_it(signed, material):
    m = material
    # The set holds the certificates, then the public keys: the certificate is key 0.
    key = ordel.verify(signed["rsa-cert"], pubkeys=[m.path("rsa.pub.pem")],
                       certs=[m.path("rsa.crt.pem")]).signatures[0].key
    assert key.index == 0
    assert "CN=idp.example.org" in key.name
    assert key.fingerprint.lower() == fingerprint(der_of(m, "rsa.crt.pem", "x509"))
    dates = run(["openssl", "x509", "-in", m.path("rsa.crt.pem"), "-noout", "-startdate", "-enddate"]).decode()
    stamps = [dt.datetime.strptime(line.split("=", 1)[1].strip(), "%b %d %H:%M:%S %Y GMT").replace(
        tzinfo=dt.timezone.utc) for line in dates.splitlines()]
    assert (key.not_before, key.not_after) == tuple(stamps)
    key = ordel.verify(signed["leaf"], trusted_ca=m.path("ca.crt.pem")).signatures[0].key
    assert key.index is None  # the document's certificate, trusted through the CA
    assert key.fingerprint.lower() == fingerprint(der_of(m, "leaf.crt.pem", "x509"))
    assert len(key.chain) == 2 and "signer.example.org" in key.chain[0] and "Test Root CA" in key.chain[1]


def _tampered(doc):
    return doc.replace(b"alice@", b"mallory@")


def _unsupported(doc):
    return re.sub(rb'SignatureMethod Algorithm="[^"]*"', b'SignatureMethod Algorithm="urn:example:unknown"', doc)


def _no_digest_method(doc):
    return re.sub(rb"<ds:DigestMethod [^>]*/>", b"", doc)


def _unsigned(doc):
    return re.sub(rb"<ds:Signature .*</ds:Signature>", b"", doc, flags=re.S)


LATER = dt.datetime.now(dt.timezone.utc) + dt.timedelta(days=20)

# (what, document, its change, keywords of verify, exception, status, failed reference)
FAILURES = [
    ("another key", "rsa", None, lambda m: {"pubkeys": [m.path("rsa_other.pub.pem")]},
     ordel.InvalidSignature, "invalid", None),
    ("the content changed", "rsa", _tampered, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.ReferenceMismatch, "mismatch", 0),
    ("a Reference without DigestMethod", "rsa", _no_digest_method, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.Malformed, "malformed", None),
    ("an unknown SignatureMethod", "rsa", _unsupported, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.Unsupported, "unsupported", None),
    ("two transforms over a limit of one", "rsa", None,
     lambda m: {"pubkeys": [m.path("rsa.pub.pem")], "max_transforms": 1}, ordel.LimitExceeded, "limit", None),
    ("SHA-1 refused", "sha1", None, lambda m: {"pubkeys": [m.path("rsa.pub.pem")], "refuse_sha1": True},
     ordel.PolicyRefused, "policy", None),
    ("two references under the SAML profile", "two-refs", None,
     lambda m: {"pubkeys": [m.path("rsa.pub.pem")], "saml_profile": True}, ordel.PolicyRefused, "policy", None),
    ("an EC key for an RSA method", "rsa", None, lambda m: {"pubkeys": [m.path("p256.pub.pem")]},
     ordel.KeyRefused, "key_refused", None),
    ("a pinned certificate past its validity", "rsa-cert", None,
     lambda m: {"certs": [m.path("rsa.crt.pem")], "check_pinned_validity": True, "time": LATER},
     ordel.KeyRefused, "key_refused", None),
    ("a chain to another CA", "leaf", None, lambda m: {"trusted_ca": m.path("other_ca.crt.pem")},
     ordel.Untrusted, "untrusted", None),
    ("a chain whose leaf has expired", "leaf", None,
     lambda m: {"trusted_ca": m.path("ca.crt.pem"), "time": LATER}, ordel.Untrusted, "untrusted", None),
    ("a reference to a missing Id", "missing-id", None, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.ReferenceNotFound, "not_found", 0),
    ("a reference to a doubled Id", "doubled-id", None, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.AmbiguousId, "ambiguous_id", 0),
    ("an enveloped reference inside its own Signature", "inside-signature", None,
     lambda m: {"pubkeys": [m.path("rsa.pub.pem")]}, ordel.SignsNothing, "signs_nothing", 0),
    ("no signature", "rsa", _unsigned, lambda m: {"pubkeys": [m.path("rsa.pub.pem")]},
     ordel.NoSignature, None, None),
]


@pytest.mark.parametrize("what,name,change,keys,error,status,reference", FAILURES, ids=[f[0] for f in FAILURES])
def test_each_failure_raises_its_exception(what, name, change, keys, error, status, reference, signed, material):
    doc = signed[name] if change is None else change(signed[name])
    with pytest.raises(error) as caught:
        ordel.verify(doc, **keys(material))
    e = caught.value
    assert isinstance(e, ordel.VerificationError)
    assert (e.status, e.reference) == (status, reference)
    assert e.signature == (None if status is None else 0)
    if status is not None:
        assert e.reason and e.reason in str(e) and status in str(e)


def test_every_signature_must_check_out(material):
    # The assertion signed with the HMAC key inside the response signed with
    # the RSA key: with both keys both signatures verify; with the RSA key
    # alone the second signature fails and so does the document.
    inner = response(method=HMAC_SHA256, uris=("#_a",))
    inner = inner[inner.index("  <ds:Signature"):inner.index("  </ds:Signature>") + len("  </ds:Signature>")]
    template = response().replace("<saml:Subject>", inner.replace("\n", "\n  ").strip() + "\n    <saml:Subject>")
    m = material
    once = m.xmlsec1_sign(template, "--hmackey", "hmac.bin", "--node-xpath",
                          "//*[local-name()='Assertion']/*[local-name()='Signature']")
    doc = m.xmlsec1_sign(once.decode(), "--privkey-pem", "rsa.key")
    result = ordel.verify(doc, pubkeys=[m.path("rsa.pub.pem")], hmac_key=m.read("hmac.bin"))
    assert [s.references[0].element for s in result.signatures] == ["samlp:Response", "saml:Assertion"]
    assert result.signatures[1].key.name == "HMAC key 2"
    with pytest.raises(ordel.VerificationError) as caught:
        ordel.verify(doc, pubkeys=[m.path("rsa.pub.pem")])
    assert caught.value.signature == 1


def test_document_errors(signed, material):
    keys = {"pubkeys": [material.path("rsa.pub.pem")]}
    with pytest.raises(ordel.DocumentError):
        ordel.verify(b"<a><b></a>", **keys)
    with_doctype = signed["rsa"].replace(b"<samlp:Response", b"<!DOCTYPE samlp:Response []>\n<samlp:Response", 1)
    with pytest.raises(ordel.DocumentError, match="(?i)doctype|document type"):
        ordel.verify(with_doctype, **keys)
    assert ordel.verify(with_doctype, allow_dtd=True, **keys).data == signed_data_oracle(signed["rsa"])
    with pytest.raises(ordel.DocumentError, match="no-such.xml"):
        ordel.verify("no-such.xml", **keys)


def test_keys_that_cannot_be_used(material):
    with pytest.raises(ValueError, match="no key"):
        ordel.verify(b"<a/>")
    with pytest.raises(ordel.KeyLoadError, match="no-such.pem"):
        ordel.verify(b"<a/>", pubkeys=["no-such.pem"])
    with pytest.raises(ordel.KeyLoadError):
        ordel.verify(b"<a/>", certs=[b"not a certificate"])
    with pytest.raises(TypeError):
        ordel.verify(b"<a/>", pubkeys=[42])
    with pytest.raises(ValueError, match="max_depth"):
        ordel.Verifier(pubkeys=[material.path("rsa.pub.pem")], max_depth=0)


def test_write_receives_the_signed_data_as_it_is_made(signed, material):
    chunks = []
    result = ordel.verify(signed["two-refs"], pubkeys=[material.path("rsa.pub.pem")],
                          write=lambda s, r, chunk: chunks.append((s, r, chunk)))
    assert all(ref.data is None for ref in result.references)
    first = b"".join(c for s, r, c in chunks if (s, r) == (0, 0))
    assert first == signed_data_oracle(signed["two-refs"])
    assert {(s, r) for s, r, _ in chunks} == {(0, 0), (0, 1)}

    def refuse(s, r, chunk):
        raise OSError("disk full")
    with pytest.raises(OSError, match="disk full"):
        ordel.verify(signed["rsa"], pubkeys=[material.path("rsa.pub.pem")], write=refuse)
