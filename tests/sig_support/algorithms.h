// The XML Signature names the tests write into their templates.
#pragma once

#include <string>

namespace sigsupport {

inline const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
inline const std::string kMore = "http://www.w3.org/2001/04/xmldsig-more#";
inline const std::string kPss = "http://www.w3.org/2007/05/xmldsig-more#";
inline const std::string kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline const std::string kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline const std::string kInclusive = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline const std::string kExclusive = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline const std::string kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline const std::string kBase64 = "http://www.w3.org/2000/09/xmldsig#base64";

}  // namespace sigsupport
