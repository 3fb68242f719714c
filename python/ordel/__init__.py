"""ordel: Canonical XML and XML signature verification over libordelcore and
libordelsig (cffi, ABI mode).

    import ordel
    result = ordel.verify("response.xml", certs=["idp.crt.pem"], saml_profile=True)
    assertion = result.etree()          # the signed data, and nothing else

    for sig in ordel.inspect("response.xml"):      # keyless diagnosis
        print(sig.status, [r.status for r in sig.references])

    ordel.canonicalize(b"<a b='1'/>")              # b'<a b="1"></a>'
    ordel.digest("doc.xml", exclusive=True)        # base64 SHA-256

The libraries are found through $ORDEL_LIBRARY_DIR, then the folder
`cmake --install` put them in beside this package, then the system loader.
Calls release the GIL: threads verify in parallel.
"""
from ._canonical import canonicalize, digest
from ._info import library_info
from ._report import ReferenceReport, SignatureReport, inspect
from ._signed import Result, SignedReference, SigningKey, VerifiedSignature
from ._verify import Verifier, verify
from .errors import (AmbiguousId, DocumentError, Error, InvalidSignature, KeyLoadError, KeyRefused,
                     LibraryError, LimitExceeded, Malformed, NoSignature, PolicyRefused,
                     ReferenceMismatch, ReferenceNotFound, SignsNothing, UnavailableError, Unsupported,
                     Untrusted, VerificationError)

__version__ = "3.1.0"

__all__ = [
    "canonicalize", "digest", "verify", "inspect", "library_info", "Verifier",
    "Result", "VerifiedSignature", "SignedReference", "SigningKey", "SignatureReport", "ReferenceReport",
    "Error", "LibraryError", "DocumentError", "KeyLoadError", "UnavailableError", "VerificationError",
    "NoSignature", "InvalidSignature", "ReferenceMismatch", "ReferenceNotFound", "AmbiguousId",
    "SignsNothing", "Malformed", "Unsupported", "LimitExceeded", "PolicyRefused", "KeyRefused", "Untrusted",
]
