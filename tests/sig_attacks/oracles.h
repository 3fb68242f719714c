// The independent side of the attack cases: xmlsec1 signs the templates and
// gives its verdict on each altered document, openssl hashes the bytes the
// layer hands out. Keys are those of tests/sigcrypto/material.cpp, in its
// scratch folder, where the documents are written too.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace attacks {

// xmlsec1's verdict as it prints it: OK, FAIL (a value or a digest that
// does not match) or ERROR (the document or the signature could not be
// processed: an unexpected node, a duplicate ID, an unknown algorithm).
enum class Verdict { ok, fail, error };
const char *verdict_name(Verdict v);
inline void PrintTo(Verdict v, std::ostream *out) { *out << verdict_name(v); }

struct XmlsecRun {
    Verdict verdict = Verdict::error;
    std::string references;  // "ok/all" of the SignedInfo, as printed
    std::string manifests;   // "ok/all" of the Manifests
    std::string messages;    // all it printed
};

// The key options of the two programs for one key of the material.
struct KeyChoice {
    std::string xmlsecSign;    // e.g. "--privkey-pem rsa.key"
    std::string xmlsecVerify;  // e.g. "--pubkey-pem rsa.pub.pem"
    std::string file;          // for ORDSIG_AddKeyFile, in the material folder
    int format = 0;            // ORDSIG_KEY_*
};
const KeyChoice &idp_key();       // RSA 2048: the identity provider
const KeyChoice &attacker_key();  // another RSA 2048 key
const KeyChoice &hmac_key();      // 32 bytes of HMAC secret
// An RSA-PSS key restricted to SHA-256 (made here on first use).
const KeyChoice &pss_sha256_key();

// The --id-attr options that make SAML's ID attributes Ids for xmlsec1
// (it knows none by itself), then the options in `extra`.
std::string saml_ids(const std::string &extra = "");

// Signs the first ds:Signature of the template; the signed document as
// xmlsec1 wrote it, or "" (and a test failure) when it could not.
std::string xmlsec_sign(const std::string &tmpl, const KeyChoice &key, const std::string &ids);
XmlsecRun xmlsec_verify(const std::string &document, const KeyChoice &key, const std::string &ids);
// xmllint --noout: true when libxml2 parses the document.
bool xmllint_parses(const std::string &document);

// SHA-256 of the bytes in base64, by openssl.
std::string openssl_sha256_base64(const std::string &bytes);
// HMAC-SHA256 of the bytes with the HMAC key, cut to `bytes` bytes, base64.
std::string openssl_hmac_sha256_base64(const std::string &data, size_t keep);
// Exclusive canonical XML of a document by xmllint.
std::string xmllint_exc_c14n(const std::string &document);

// Whether xmlsec1 (or xmllint) is installed; openssl and the key material
// come with tests/sigcrypto/material.h.
bool have_xmlsec1();
bool have_xmllint();

}  // namespace attacks

// The first line of every case: the layer checks signature values in this
// build, and openssl and xmlsec1 are installed.
#define REQUIRE_ORACLES()                                                                  \
    do {                                                                                   \
        if (ORDSIG_SignatureValuesAvailable() == 0)                                        \
            GTEST_SKIP() << "built without OpenSSL";                                       \
        if (sigtest::material_dir().empty())                                               \
            GTEST_SKIP() << "the openssl program is not installed";                        \
        ASSERT_NE(sigtest::material_dir(), "failed") << "openssl could not make the keys"; \
        if (!attacks::have_xmlsec1())                                                      \
            GTEST_SKIP() << "the xmlsec1 program is not installed";                        \
    } while (0)

// The same, and xmllint.
#define REQUIRE_ORACLES_AND_XMLLINT()                                                      \
    do {                                                                                   \
        REQUIRE_ORACLES();                                                                 \
        if (!attacks::have_xmllint())                                                      \
            GTEST_SKIP() << "the xmllint program is not installed";                        \
    } while (0)
