"""The exceptions of this package.

    Error
    +-- LibraryError          the shared library cannot be loaded (also an OSError)
    +-- DocumentError         the document cannot be read, or is not well-formed XML
    +-- KeyLoadError          a key, certificate, CA or CRL file cannot be used (also a ValueError)
    +-- UnavailableError      this build of libordelsig cannot check signature values
    +-- VerificationError     a signature does not check out: .status, .reason, .signature, .reference
        +-- NoSignature       the document has no ds:Signature
        +-- InvalidSignature  the SignatureValue is not by a trusted key ("invalid")
        +-- ReferenceMismatch a reference's digest differs ("mismatch")
        +-- ReferenceNotFound no element carries the Id a reference names ("not_found")
        +-- AmbiguousId       two elements carry it ("ambiguous_id")
        +-- SignsNothing      a reference's node-set holds no element ("signs_nothing")
        +-- Malformed         the Signature is not of the schema's structure ("malformed")
        +-- Unsupported       an algorithm, transform or URI not implemented ("unsupported")
        +-- LimitExceeded     more references or transforms than allowed ("limit")
        +-- PolicyRefused     refused by the SAML profile or refuse_sha1 ("policy")
        +-- KeyRefused        the method does not fit the key, or KeyInfo names another ("key_refused")
        +-- Untrusted         no chain to a trusted CA ("untrusted")

Wrong arguments are TypeError or ValueError, an allocation failure in the
library MemoryError.
"""
from __future__ import annotations


class Error(Exception):
    """Base of the errors this package raises for the library. `code` is the
    library's error code (positive, as ordelcore.h numbers them) or None."""

    def __init__(self, message: str, code: int | None = None):
        super().__init__(message)
        self.message = message
        self.code = code

    def __reduce__(self):
        return (self.__class__, (self.message, self.code))


class LibraryError(Error, OSError):
    """libordelcore or libordelsig cannot be loaded (or is of another major version)."""

    def __str__(self) -> str:
        return self.message


class DocumentError(Error):
    """The document cannot be opened or read, or is not well-formed XML, or
    asks for what its options refuse (a DOCTYPE, an external file)."""


class KeyLoadError(Error, ValueError):
    """A key, certificate, trusted CA, untrusted certificate or CRL cannot be used."""


class UnavailableError(Error):
    """This build of libordelsig has no libcrypto: it cannot check signature values."""


class VerificationError(Error):
    """A signature did not check out.

    status:    the status name of what failed ("invalid", "mismatch", ...: the
               names of ORDSIG_StatusName); for a failed reference, the
               reference's own status; None for NoSignature
    reason:    the library's reason text
    signature: index of the signature from 0 in document order (None for NoSignature)
    reference: index of the failed reference from 0, or None
    """

    def __init__(self, message: str, status: str | None = None, reason: str = "",
                 signature: int | None = None, reference: int | None = None):
        super().__init__(message)
        self.status = status
        self.reason = reason
        self.signature = signature
        self.reference = reference

    def __reduce__(self):
        return (self.__class__, (self.message, self.status, self.reason, self.signature, self.reference))


class NoSignature(VerificationError):
    """The document holds no ds:Signature: nothing in it is signed."""


class InvalidSignature(VerificationError):
    """The SignatureValue is not by a trusted key over the SignedInfo."""


class ReferenceMismatch(VerificationError):
    """A reference's digest differs from its DigestValue: the signed data changed."""


class ReferenceNotFound(VerificationError):
    """No element carries the Id that a reference names."""


class AmbiguousId(VerificationError):
    """Two elements carry the Id that a reference names (a wrapping attempt, often)."""


class SignsNothing(VerificationError):
    """A reference's node-set holds no element."""


class Malformed(VerificationError):
    """The Signature is not of the schema's structure; the reason names the element."""


class Unsupported(VerificationError):
    """An algorithm, transform or URI that the library does not implement."""


class LimitExceeded(VerificationError):
    """More references or transforms than the limits allow."""


class PolicyRefused(VerificationError):
    """Refused by a policy the caller set (saml_profile, refuse_sha1)."""


class KeyRefused(VerificationError):
    """The method does not fit the key, KeyInfo names another key, a refused
    HMACOutputLength, or a pinned certificate out of its validity."""


class Untrusted(VerificationError):
    """No chain from the document's certificate to a trusted CA."""


# Status names (ORDSIG_StatusName) to their classes.
STATUS_CLASSES: dict[str, type[VerificationError]] = {
    "invalid": InvalidSignature,
    "mismatch": ReferenceMismatch,
    "reference_failed": ReferenceMismatch,
    "not_found": ReferenceNotFound,
    "ambiguous_id": AmbiguousId,
    "signs_nothing": SignsNothing,
    "malformed": Malformed,
    "unsupported": Unsupported,
    "limit": LimitExceeded,
    "policy": PolicyRefused,
    "key_refused": KeyRefused,
    "untrusted": Untrusted,
}

# ordelcore.h's codes that say the document is at fault.
_DOCUMENT_CODES = {1, 3, 5, 9, 11}


def library_error(code: int, message: str) -> Exception:
    """The exception for a negated result -code of the library."""
    if code in _DOCUMENT_CODES:
        return DocumentError(message, code)
    if code == 10:
        return MemoryError(message)
    if code in (7, 8):
        return ValueError(message)
    if code == 100:
        return UnavailableError(message, code)
    return Error(message, code)
