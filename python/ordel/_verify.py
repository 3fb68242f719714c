"""Verifier and verify(): every signature of a document checked with the
caller's keys, and the signed data handed back."""
from __future__ import annotations

import dataclasses
import datetime as _dt
from collections.abc import Callable, Iterable

from . import _cbuf
from . import _declarations as d
from ._document import Document, Policy
from ._inputs import KeySource, Source, file_size
from ._keys import KeySet
from ._loader import ffi
from ._signed import Result, SignedReference, SigningKey, VerifiedSignature
from .errors import STATUS_CLASSES, NoSignature, VerificationError

WriteFn = Callable[[int, int, bytes], None]


def _time(seconds: int | None) -> _dt.datetime | None:
    return None if seconds is None else _dt.datetime.fromtimestamp(seconds, _dt.timezone.utc)


class Verifier:
    """The keys a caller trusts and the policy it verifies under, ready for
    any number of documents, in any number of threads at once (the key set
    is read once). Picklable: a process pool's workers rebuild it (keys given
    as files travel as their bytes; CA, untrusted and CRL files are read
    again from their names).

    Keys (at least one of them):
      certs:      X.509 certificates the caller trusts (PEM, a PEM bundle, or DER):
                  file names or bytes, one or a list
      pubkeys:    RSA or EC public keys (PEM or DER): file names or bytes
      hmac_key:   an HMAC key: its bytes, or a file name
      trusted_ca: a PEM bundle or a folder of *.pem / *.crt: a KeyInfo
                  certificate with a chain to one of them is a key
      untrusted:  intermediate certificates that may complete a chain (PEM)
      crl:        CRLs checked for those chains (PEM or DER)
      time:       the time of chain and validity checks (datetime or UNIX
                  seconds; default: now, at each verification)
      check_pinned_validity: a pinned certificate outside its validity is refused
    The set numbers its keys certs first, then pubkeys, then hmac_key, each
    in the order given (SigningKey.index; N of "public key N" counts from 1).
    Policy:
      saml_profile: SAML's profile: one reference, to the Signature's parent
      allow_dtd:    accept a DOCTYPE (its internal subset only)
      refuse_sha1:  SHA-1 in a method is refused
      max_depth, max_references, max_transforms: the limits (default 256, 30, 5)
    """

    def __init__(self, *, certs: KeySource | Iterable[KeySource] = (),
                 pubkeys: KeySource | Iterable[KeySource] = (), hmac_key: KeySource | None = None,
                 trusted_ca: str | Iterable[str] | None = None,
                 untrusted: str | Iterable[str] | None = None, crl: str | Iterable[str] | None = None,
                 time: _dt.datetime | float | None = None,
                 check_pinned_validity: bool = False, saml_profile: bool = False,
                 allow_dtd: bool = False, refuse_sha1: bool = False, max_depth: int | None = None,
                 max_references: int | None = None, max_transforms: int | None = None):
        self.policy = Policy(allow_dtd=allow_dtd, saml_profile=saml_profile, refuse_sha1=refuse_sha1,
                             max_depth=max_depth, max_references=max_references,
                             max_transforms=max_transforms)
        self.keys = KeySet(certs=certs, pubkeys=pubkeys, hmac_key=hmac_key, trusted_ca=trusted_ca,
                           untrusted=untrusted, crl=crl, time=time,
                           check_pinned_validity=check_pinned_validity)

    def verify(self, data_or_path: Source, *, write: WriteFn | None = None) -> Result:
        """Verifies every signature of the document (bytes, or a file name as
        str / os.PathLike) and returns what they sign; raises a
        VerificationError subclass for the first that does not check out
        (NoSignature for a document without one), DocumentError for one that
        cannot be read.

        write: for large documents, write(signature, reference, chunk)
        receives the signed data as it is made, in place of keeping it in
        the Result (whose references then have data None). Should an
        exception come out after a chunk (the file changed while it was
        read: DocumentError), discard what write received.
        """
        policy = self.policy if write is not None else dataclasses.replace(self.policy, keep_signed_data=True)
        with Document(data_or_path, policy) as doc:
            count = doc.count()
            if count == 0:
                raise NoSignature(f"{doc.source.name}: no ds:Signature in the document: nothing is signed")
            for s in range(count):
                status = doc.lib.ORDSIG_VerifySignature(doc.handle, s, self.keys.handle)
                if status < 0:
                    doc.fail(status, f"{doc.source.name}: signature {s + 1} of {count}")
                if status != d.ORDSIG_OK:
                    raise _failure(doc, s, count, status)
            return Result(tuple(_signature(doc, s, write) for s in range(count)))


def verify(data_or_path: Source, *, certs: KeySource | Iterable[KeySource] = (),
           pubkeys: KeySource | Iterable[KeySource] = (), hmac_key: KeySource | None = None,
           trusted_ca: str | Iterable[str] | None = None,
           untrusted: str | Iterable[str] | None = None, crl: str | Iterable[str] | None = None,
           time: _dt.datetime | float | None = None,
           saml_profile: bool = False, allow_dtd: bool = False, refuse_sha1: bool = False,
           check_pinned_validity: bool = False, max_depth: int | None = None,
           max_references: int | None = None, max_transforms: int | None = None,
           write: WriteFn | None = None) -> Result:
    """Verifies every signature of a document with the keys given and returns
    the signed data (Result); raises unless every signature checks out.
    The keywords are Verifier's; build a Verifier once to verify many
    documents with the same keys."""
    verifier = Verifier(certs=certs, pubkeys=pubkeys, hmac_key=hmac_key, trusted_ca=trusted_ca,
                        untrusted=untrusted, crl=crl, time=time, check_pinned_validity=check_pinned_validity,
                        saml_profile=saml_profile, allow_dtd=allow_dtd, refuse_sha1=refuse_sha1,
                        max_depth=max_depth, max_references=max_references, max_transforms=max_transforms)
    return verifier.verify(data_or_path, write=write)


def _key_index(value: int | None) -> int | None:
    # A KeyInfo certificate trusted under a CA is not one of the set's keys.
    return value if value is not None and value >= 0 else None


def _failure(doc: Document, s: int, count: int, status: int) -> VerificationError:
    """The exception for signature s, whose status is not ORDSIG_OK."""
    name = doc.status_name(status)
    reason = doc.text(s, 0, d.SIG_REASON)
    ref = None
    where = f"signature {s + 1} of {count}"
    sig_id = doc.text(s, 0, d.SIG_ID)
    if sig_id:
        where += f' (Id "{sig_id}")'
    if status == d.ORDSIG_REFERENCE_FAILED:
        for r in range(doc.number(s, 0, d.SIG_REFERENCES) or 0):
            ref_status = doc.number(s, r, d.REF_STATUS)
            if ref_status not in (d.ORDSIG_OK, None):
                ref = r
                name = doc.status_name(ref_status)
                reason = doc.text(s, r, d.REF_REASON) or reason
                where += f', reference {r + 1} (URI "{doc.text(s, r, d.REF_URI)}")'
                break
    cls = STATUS_CLASSES.get(name, VerificationError)
    message = f"{doc.source.name}: {where}: {name}" + (f": {reason}" if reason else "")
    return cls(message, status=name, reason=reason, signature=s, reference=ref)


def _signature(doc: Document, s: int, write: WriteFn | None) -> VerifiedSignature:
    refs = doc.number(s, 0, d.SIG_REFERENCES) or 0
    key = SigningKey(
        name=doc.text(s, 0, d.SIG_KEY_NAME),
        fingerprint=doc.text(s, 0, d.SIG_KEY_FINGERPRINT),
        index=_key_index(doc.number(s, 0, d.SIG_KEY_INDEX)),
        not_before=_time(doc.number(s, 0, d.SIG_KEY_NOT_BEFORE)),
        not_after=_time(doc.number(s, 0, d.SIG_KEY_NOT_AFTER)),
        chain=doc.lines(s, 0, d.SIG_CHAIN))
    return VerifiedSignature(
        index=s,
        **doc.signature_fields(s),
        key=key,
        references=tuple(_reference(doc, s, r, write) for r in range(refs)))


def _reference(doc: Document, s: int, r: int, write: WriteFn | None) -> SignedReference:
    return SignedReference(
        index=r,
        **doc.reference_fields(s, r),
        data=_signed_data(doc, s, r) if write is None else _write_signed_data(doc, s, r, write))


def _signed_data(doc: Document, s: int, r: int) -> bytes:
    source = doc.source
    size = source.size if source.path is None else file_size(source.path)
    result = _cbuf.output(
        lambda buf, cap: doc.lib.ORDSIG_SignedData(buf, cap, doc.handle, s, r),
        size + size // 4 + 4096, "unsigned char[]")
    if isinstance(result, int):
        doc.fail(result, f"{source.name}: signed data of signature {s + 1}, reference {r + 1}")
    return result


def _write_signed_data(doc: Document, s: int, r: int, write: WriteFn) -> None:
    caught: list[BaseException] = []

    @ffi.callback("ORDSIG_WriteFn")
    def sink(user, data, count):
        try:
            write(s, r, ffi.buffer(data, count)[:])
        except BaseException as e:  # noqa: BLE001 - handed back to the caller below
            caught.append(e)
            return 1
        return 0

    result = doc.lib.ORDSIG_WriteSignedData(doc.handle, s, r, sink, ffi.NULL)
    if caught:
        raise caught[0]
    if result < 0:
        doc.fail(result, f"{doc.source.name}: signed data of signature {s + 1}, reference {r + 1}")
    return None
