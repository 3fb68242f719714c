#include "sigcrypto/methods.h"

#include <array>

namespace ordel::sigcrypto {
namespace {

constexpr std::array kMethods = {
    // XML Signature (second edition) 6.4.2 and 6.3.1.
    Method{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", "RSA-SHA1", Family::rsa_pkcs1, "SHA1", 20},
    Method{"http://www.w3.org/2000/09/xmldsig#hmac-sha1", "HMAC-SHA1", Family::hmac, "SHA1", 20},

    // RFC 6931 2.3.2 to 2.3.4 (first in RFC 4051), and 2.3.11 for SHA-224.
    Method{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha224", "RSA-SHA224", Family::rsa_pkcs1, "SHA224", 28},
    Method{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "RSA-SHA256", Family::rsa_pkcs1, "SHA256", 32},
    Method{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", "RSA-SHA384", Family::rsa_pkcs1, "SHA384", 48},
    Method{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", "RSA-SHA512", Family::rsa_pkcs1, "SHA512", 64},

    // RFC 6931 2.3.10, RSASSA-PSS without parameters: the URI names the
    // hash; MGF1 uses the same hash, the salt is as long as the hash output
    // and the trailer field is 0xBC. The form with parameters
    // (2007/05/xmldsig-more#rsa-pss, 2.3.9) carries them in child elements
    // that this interface does not take, so it stays unsupported rather
    // than verified with guessed ones.
    Method{"http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1", "RSA-PSS-SHA1", Family::rsa_pss, "SHA1", 20},
    Method{"http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1", "RSA-PSS-SHA224", Family::rsa_pss, "SHA224", 28},
    Method{"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", "RSA-PSS-SHA256", Family::rsa_pss, "SHA256", 32},
    Method{"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", "RSA-PSS-SHA384", Family::rsa_pss, "SHA384", 48},
    Method{"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", "RSA-PSS-SHA512", Family::rsa_pss, "SHA512", 64},

    // RFC 6931 2.3.6 (first in RFC 4051); XML Signature 1.1 6.4.3 gives the
    // value as r||s, each half as long as the curve's order.
    Method{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1", "ECDSA-SHA1", Family::ecdsa, "SHA1", 20},
    Method{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha224", "ECDSA-SHA224", Family::ecdsa, "SHA224", 28},
    Method{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", "ECDSA-SHA256", Family::ecdsa, "SHA256", 32},
    Method{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", "ECDSA-SHA384", Family::ecdsa, "SHA384", 48},
    Method{"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", "ECDSA-SHA512", Family::ecdsa, "SHA512", 64},

    // RFC 6931 2.2.2 (first in RFC 4051).
    Method{"http://www.w3.org/2001/04/xmldsig-more#hmac-sha224", "HMAC-SHA224", Family::hmac, "SHA224", 28},
    Method{"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256", "HMAC-SHA256", Family::hmac, "SHA256", 32},
    Method{"http://www.w3.org/2001/04/xmldsig-more#hmac-sha384", "HMAC-SHA384", Family::hmac, "SHA384", 48},
    Method{"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512", "HMAC-SHA512", Family::hmac, "SHA512", 64},
};

} // namespace

const Method *find_method(std::string_view uri) noexcept {
    for (const Method &m : kMethods)
        if (m.uri == uri)
            return &m;
    return nullptr;
}

} // namespace ordel::sigcrypto
