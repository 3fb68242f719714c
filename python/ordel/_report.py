"""inspect(): what the document's signatures say and what their references
hash to, without a key. A diagnosis, never a verdict: nothing here is valid."""
from __future__ import annotations

from dataclasses import dataclass

from . import _declarations as d
from ._document import Document, Policy
from ._inputs import Source
from ._loader import ffi


@dataclass(frozen=True)
class ReferenceReport:
    """A reference and its recomputed digest. status "ok" says only that the
    digest equals the DigestValue; without the signature value checked by a
    trusted key, that signs nothing."""
    index: int                 # from 0 among the signature's references (SignedInfo's, then Manifests')
    manifest: int              # 0 for SignedInfo's, k for the k-th Manifest's (from 1)
    uri: str
    type: str
    id: str
    digest_method: str
    transforms: tuple[str, ...]
    stated_digest: str         # base64
    computed_digest: str       # base64, "" when it could not be computed
    status: str                # "ok", "mismatch", "not_found", "ambiguous_id", "unsupported", ...
    reason: str
    element: str               # the covered element, its namespace, path and place
    namespace: str
    path: str
    ordinal: int | None
    offset: int | None
    line: int | None
    covers_manifest: int       # k when the covered element is the k-th Manifest, else 0
    whole_document: bool


@dataclass(frozen=True)
class SignatureReport:
    """A ds:Signature as the document states it. status is "not_checked"
    unless its structure or a limit already refuses it ("malformed",
    "limit"): its value is not checked without a key."""
    index: int
    id: str
    element: str
    path: str
    ordinal: int | None
    offset: int | None
    line: int | None
    status: str
    reason: str
    c14n_method: str
    c14n_prefixes: str
    c14n_supported: bool
    signature_method: str
    weak: bool                 # SHA-1 in its SignatureMethod or a DigestMethod
    hmac_output_length: int | None
    certificates: tuple[bytes, ...]  # its KeyInfo's X509Certificate values, DER (untrusted)
    references: tuple[ReferenceReport, ...]


def inspect(data_or_path: Source, *, allow_dtd: bool = False, max_depth: int | None = None,
            max_references: int | None = None, max_transforms: int | None = None) -> list[SignatureReport]:
    """Reports every signature of the document and every reference
    (Manifests' too), each reference's digest recomputed: what the program
    ordelsig prints without a key. Raises DocumentError for a document that
    cannot be read; a document without signatures gives []."""
    policy = Policy(allow_dtd=allow_dtd, max_depth=max_depth, max_references=max_references,
                    max_transforms=max_transforms)
    with Document(data_or_path, policy) as doc:
        return [_signature(doc, s) for s in range(doc.count())]


def _signature(doc: Document, s: int) -> SignatureReport:
    refs = doc.number(s, 0, d.SIG_ALL_REFERENCES) or 0
    references = tuple(_reference(doc, s, r) for r in range(refs))
    certificates = tuple(doc.bytes_field(s, i, d.SIG_CERTIFICATE)
                         for i in range(doc.number(s, 0, d.SIG_CERTIFICATES) or 0))
    return SignatureReport(
        index=s,
        **doc.signature_fields(s),
        status=doc.status_name(doc.number(s, 0, d.SIG_STATUS) or 0),
        reason=doc.text(s, 0, d.SIG_REASON),
        c14n_prefixes=doc.text(s, 0, d.SIG_C14N_PREFIXES),
        c14n_supported=doc.flag(s, 0, d.SIG_C14N_SUPPORTED),
        hmac_output_length=doc.number(s, 0, d.SIG_HMAC_OUTPUT_LENGTH),
        certificates=certificates,
        references=references)


def _reference(doc: Document, s: int, r: int) -> ReferenceReport:
    status = doc.lib.ORDSIG_CheckReference(doc.handle, s, r, ffi.NULL, ffi.NULL)
    if status < 0:
        doc.fail(status, f"{doc.source.name}: signature {s + 1}, reference {r + 1}")
    return ReferenceReport(
        index=r,
        **doc.reference_fields(s, r),
        manifest=doc.number(s, r, d.REF_MANIFEST) or 0,
        type=doc.text(s, r, d.REF_TYPE),
        id=doc.text(s, r, d.REF_ID),
        stated_digest=doc.text(s, r, d.REF_STATED_DIGEST),
        computed_digest=doc.text(s, r, d.REF_COMPUTED_DIGEST),
        status=doc.status_name(status),
        reason=doc.text(s, r, d.REF_REASON),
        covers_manifest=doc.number(s, r, d.REF_COVERS_MANIFEST) or 0)
