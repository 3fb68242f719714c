"""What a verification hands back: the signed data and where it came from."""
from __future__ import annotations

import datetime as _dt
from dataclasses import dataclass, field
from typing import Any


def _parse_etree(data: bytes):
    import xml.etree.ElementTree as ET
    # Canonical forms hold no DOCTYPE, hence no entity to expand.
    return ET.fromstring(data)


def _parse_lxml(data: bytes):
    try:
        from lxml import etree
    except ImportError:
        raise ImportError("lxml is not installed (pip install lxml, or apt-get install python3-lxml)") from None
    parser = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=True)
    return etree.fromstring(data, parser)


@dataclass(frozen=True)
class SigningKey:
    """The trusted key that verified a signature."""
    name: str                      # its certificate's subject, or "public key N" / "HMAC key N"
    fingerprint: str               # SHA-256 of the certificate (DER) or public key, hex with colons; "" for HMAC
    index: int | None              # from 0 in the key set; None for a KeyInfo certificate under a trusted CA
    not_before: _dt.datetime | None = None  # its certificate's validity, UTC
    not_after: _dt.datetime | None = None
    chain: tuple[str, ...] = ()    # under trusted CAs: the chain's subjects, leaf first


@dataclass(frozen=True)
class SignedReference:
    """One reference of a valid signature: the canonical bytes it hashed,
    which are the signed data, and the element they came from."""
    index: int                     # from 0 among the signature's references
    uri: str                       # the URI attribute as written
    data: bytes | None = field(repr=False)  # the verified bytes; None when verify(write=...) took them
    element: str = ""              # qualified name of the covered element (the document element for URI "")
    namespace: str = ""            # its namespace name
    path: str = ""                 # "/samlp:Response[1]/saml:Assertion[1]"
    ordinal: int | None = None     # start tags from 1 in document order
    offset: int | None = None      # of its '<', from 0, in the document's bytes
    line: int | None = None
    whole_document: bool = False   # URI "" or "#xpointer(/)"
    digest_method: str = ""
    transforms: tuple[str, ...] = ()

    def etree(self) -> Any:
        """The signed data parsed by xml.etree.ElementTree (its root element)."""
        return _parse_etree(self._data())

    def lxml(self) -> Any:
        """The signed data parsed by lxml.etree (its root element)."""
        return _parse_lxml(self._data())

    def _data(self) -> bytes:
        if self.data is None:
            raise ValueError("the signed data went to the write callback; it is not kept")
        return self.data


@dataclass(frozen=True)
class VerifiedSignature:
    """A signature that checked out, with the key that verified it."""
    index: int                     # from 0 in document order
    id: str                        # its Id attribute, "" when none
    element: str                   # qualified name of the ds:Signature element
    path: str
    ordinal: int | None
    offset: int | None
    line: int | None
    c14n_method: str
    signature_method: str
    weak: bool                     # SHA-1 in its SignatureMethod or a DigestMethod
    key: SigningKey
    references: tuple[SignedReference, ...]


@dataclass(frozen=True)
class Result:
    """Every signature of the document checked out; this is what they sign.
    Take the signed data from here, never from the document: an element of the
    same name elsewhere in it is not signed."""
    signatures: tuple[VerifiedSignature, ...]

    @property
    def references(self) -> tuple[SignedReference, ...]:
        """Every signed reference, signature by signature."""
        return tuple(r for s in self.signatures for r in s.references)

    @property
    def data(self) -> bytes:
        """The signed data when the document has one signed reference (as a SAML
        response or a metadata aggregate has); ValueError otherwise."""
        return self._only()._data()

    def etree(self) -> Any:
        """data parsed by xml.etree.ElementTree."""
        return self._only().etree()

    def lxml(self) -> Any:
        """data parsed by lxml.etree."""
        return self._only().lxml()

    def _only(self) -> SignedReference:
        refs = self.references
        if len(refs) != 1:
            raise ValueError(f"{len(refs)} signed references: take them from .references")
        return refs[0]
