// SAML 2.0 Responses on one line, signed by xmlsec1 with the identity
// provider's key, and the string edits the attack cases make of them.
#pragma once

#include <ostream>
#include <string>

#include "oracles.h"
#include "text_edit.h"

namespace attacks {

inline constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr char kHmacSha256[] = "http://www.w3.org/2001/04/xmldsig-more#hmac-sha256";
inline constexpr char kSha1RsaMgf1[] = "http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1";
inline constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr char kExclusive[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr char kVictim[] = "user@example.com";
inline constexpr char kAttacker[] = "admin@example.com";

// An enveloped signature template over "#id": enveloped-signature and
// exclusive canonicalization, SHA-256; `method` with `methodContent` (an
// HMACOutputLength) inside its SignatureMethod.
std::string signature_template(const std::string &id, const std::string &method = kRsaSha256,
                               const std::string &methodContent = "");

// Which element of the Response carries the signature.
enum class SignedPart { assertion, response };

// A Response (ID "R1") with one Assertion (ID "A1") for nameId, the
// signature template where SAML places it (after the Issuer).
std::string response_template(SignedPart part, const std::string &nameId = kVictim,
                              const std::string &signature = "");

// How the signed document's line ends are written: none at all (the
// line breaks xmlsec1 puts into base64 values and after the XML
// declaration removed: nothing signed changes), or each one a lone CR.
enum class LineEnds { one_line, lone_cr };
std::string with_line_ends(const std::string &signedByXmlsec, LineEnds ends);
inline void PrintTo(LineEnds e, std::ostream *out) { *out << (e == LineEnds::one_line ? "one line" : "lone CR"); }

// The Response signed by xmlsec1 with the identity provider's key, as it
// wrote it (made once for each part).
const std::string &signed_response(SignedPart part);

// Where an element is: from the '<' of its start tag to the end of its end
// tag (or of its empty-element tag). The element is the first whose start tag begins with `startTag` at
// or after `from`; elements of the same name must not nest inside it.
struct Span {
    size_t begin = 0;
    size_t end = 0;
    std::string of(const std::string &text) const { return text.substr(begin, end - begin); }
};
Span element(const std::string &text, const std::string &startTag, size_t from = 0);
// The element's text without its first ds:Signature.
std::string without_signature(const std::string &element);
// Replaces the first `from` by `to`; the test fails when there is none.
using sigsupport::replaced;
// The DigestValue text of the n-th Reference.
std::string digest_value(const std::string &text, int n = 0);

// Locators as the header defines them, computed from the text: the
// ordinal of the start tag at offset (start tags before it, plus one) and
// its line (line ends before it, a CR, an LF or a CR LF each, plus one).
long long ordinal_at(const std::string &text, size_t offset);
long long line_at(const std::string &text, size_t offset);

}  // namespace attacks
