// Documents signed at test time by the openssl program, with the keys of
// tests/sigcrypto/material.cpp, over the canonical SignedInfo that libxml2
// makes of the node-set (nodeset_oracle.c); the reference's digest from the
// same oracle and openssl dgst.
#pragma once

#include <string>

#include "algorithms.h"
#include "handles.h"
#include "material.h"
#include "text_edit.h"

namespace sigtest {

using sigsupport::kDsig;
using sigsupport::kExclusive;
using sigsupport::kInclusive;
using sigsupport::kMore;
using sigsupport::kPss;

// The signed assertion beside its signature. The response's namespaces and
// xml:lang reach the SignedInfo only in the inclusive forms; the comment in
// it only in the WithComments forms. Elements in document order: Response 1,
// Assertion 2, Subject 3, Signature 4, SignedInfo 5. @OBJECT@ may add a
// Manifest after the SignatureValue.
inline constexpr char kTemplate[] =
    "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\" "
    "xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" xml:lang=\"en\" ID=\"_r1\">\n"
    "  <saml:Assertion ID=\"_a1\"><saml:Subject>alice@example.org</saml:Subject></saml:Assertion>\n"
    "  <ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n"
    "    <ds:SignedInfo>\n"
    "      <!-- signed by the test -->\n"
    "      <ds:CanonicalizationMethod Algorithm=\"@C14N@\"/>\n"
    "      <ds:SignatureMethod Algorithm=\"@METHOD@\">@HMAC@</ds:SignatureMethod>\n"
    "      <ds:Reference URI=\"#_a1\">\n"
    "        <ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>\n"
    "        <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
    "        <ds:DigestValue>@DIGEST@</ds:DigestValue>\n"
    "      </ds:Reference>\n"
    "    </ds:SignedInfo>\n"
    "    <ds:SignatureValue>@VALUE@</ds:SignatureValue>@KEYINFO@@OBJECT@\n"
    "  </ds:Signature>\n"
    "</samlp:Response>\n";
inline constexpr int kAssertion = 2;
inline constexpr int kSignedInfo = 5;

using sigsupport::put;
using sigsupport::replaced;
// The document's SignatureValue with its first byte changed.
std::string flip_value(const std::string &xml);

// libxml2's canonical form of the subtree of the apex-th element.
std::string oracle_c14n(const std::string &xml, int apex, bool exclusive, bool comments);

// A command run in the material folder; its standard output.
std::string shell_out(const std::string &command);
std::string base64(const Bytes &bytes);
// `openssl dgst -HASH -binary | base64` of the bytes.
std::string openssl_digest(const std::string &hash, const std::string &bytes);
// A KeyInfo with the DER of the certificate file.
std::string keyinfo(const std::string &certificatePem);

enum class Kind { pkcs1, pss, ecdsa, hmac };

struct Signer {
    Kind kind;
    std::string hash;  // openssl's name
    std::string key;   // the file openssl signs with
    size_t half = 0;   // ECDSA: bytes of r and of s
    int hmacBits = 0;  // HMAC: the value cut to this many bits
};

// openssl's value over the SignedInfo bytes, as XML Signature carries it.
Bytes sign(const Signer &s, const std::string &signedInfo);

struct Made {
    std::string xml;
    std::string signedInfo;  // the oracle's
};

// A signed document: the reference's digest, then the SignedInfo and its
// value, each from the oracle and openssl. hmacText: the content of
// HMACOutputLength, or "" for none; object: markup after the SignatureValue
// and keyInfo (an Object).
Made make_document(const std::string &method, const std::string &c14n, const Signer &signer,
                   const std::string &hmacText = "", const std::string &keyInfo = "",
                   const std::string &object = "");

// The digest of the template's Assertion (SHA-256, exclusive, base64).
const std::string &assertion_digest();

}  // namespace sigtest
