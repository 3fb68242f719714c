"""inspect(): the keyless report, on documents signed by xmlsec1; computed
digests compared with openssl's over libxml2's canonical form."""
import base64
import dataclasses
import re

import pytest

import ordel
from oracles import openssl_digest
from signing import ENVELOPED, EXC, RSA_SHA256, SHA256, der_of, response, signed_data_oracle

pytestmark = pytest.mark.usefixtures("signature_layer")


@pytest.fixture(scope="module")
def signed(material):
    return material.xmlsec1_sign(response(keyinfo="\n    <ds:KeyInfo><ds:X509Data/></ds:KeyInfo>"),
                                 "--privkey-pem", "rsa.key,rsa.crt.pem")


def test_a_report_says_what_the_document_states_and_what_it_hashes_to(signed, material):
    (sig,) = ordel.inspect(signed)
    assert sig.status == "not_checked"  # never valid without a key
    assert (sig.element, sig.c14n_method, sig.signature_method, sig.c14n_supported, sig.weak) == (
        "ds:Signature", EXC, RSA_SHA256, True, False)
    assert sig.certificates == (der_of(material, "rsa.crt.pem", "x509"),)
    (ref,) = sig.references
    stated = re.search(rb"<ds:DigestValue>(.*?)</ds:DigestValue>", signed).group(1).decode()
    assert (ref.uri, ref.digest_method, ref.transforms, ref.manifest) == ("#_resp", SHA256, (ENVELOPED, EXC), 0)
    assert ref.status == "ok" and ref.reason == ""
    assert ref.stated_digest == stated
    assert ref.computed_digest == openssl_digest(signed_data_oracle(signed), "sha256")
    assert (ref.element, ref.path, ref.ordinal) == ("samlp:Response", "/samlp:Response[1]", 1)
    # Reports are plain data.
    assert dataclasses.asdict(sig)["references"][0]["status"] == "ok"


def test_a_changed_document_reports_the_mismatch(signed):
    changed = signed.replace(b"alice@", b"mallory@")
    (ref,) = ordel.inspect(changed)[0].references
    assert ref.status == "mismatch" and ref.reason
    assert ref.computed_digest == openssl_digest(signed_data_oracle(changed), "sha256")
    assert ref.computed_digest != ref.stated_digest


# (what, change of the signed document, signature status, reference status)
STATUSES = [
    ("an unknown transform", lambda d: d.replace(ENVELOPED.encode(), b"urn:example:transform"),
     "not_checked", "unsupported"),
    ("a missing Id", lambda d: d.replace(b'URI="#_resp"', b'URI="#_nowhere"'), "not_checked", "not_found"),
    ("a doubled Id", lambda d: d.replace(b"</samlp:Response>", b'<x ID="_resp"/></samlp:Response>'),
     "not_checked", "ambiguous_id"),
    ("an enveloped reference inside its own Signature",
     lambda d: d.replace(b'URI="#_resp"', b'URI="#obj"').replace(
         b"</ds:Signature>", b'<ds:Object Id="obj">x</ds:Object></ds:Signature>'), "not_checked", "signs_nothing"),
    ("no DigestMethod", lambda d: re.sub(rb"<ds:DigestMethod [^>]*/>", b"", d), "malformed", "malformed"),
]


@pytest.mark.parametrize("what,change,sig_status,ref_status", STATUSES, ids=[s[0] for s in STATUSES])
def test_reference_statuses(what, change, sig_status, ref_status, signed):
    (sig,) = ordel.inspect(change(signed))
    assert sig.status == sig_status
    assert sig.references[0].status == ref_status


def test_documents_without_signatures_and_unreadable_ones():
    assert ordel.inspect(b"<a/>") == []
    with pytest.raises(ordel.DocumentError, match="(?i)doctype|document type"):
        ordel.inspect(b"<!DOCTYPE a []><a/>")
    assert ordel.inspect(b"<!DOCTYPE a []><a/>", allow_dtd=True) == []
    with pytest.raises(ordel.DocumentError):
        ordel.inspect(b"<a>")


def test_certificates_are_der(signed):
    pem = re.search(rb"<ds:X509Certificate>(.*?)</ds:X509Certificate>", signed, re.S).group(1)
    assert ordel.inspect(signed)[0].certificates[0] == base64.b64decode(pem)
