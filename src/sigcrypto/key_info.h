// What a signature's KeyInfo says about its key, as the document writes it.
//
// The signature layer fills this from its scan; nothing here needs libcrypto
// and nothing here is trusted: verify_with_keys (signature_value.h) reads it
// only to pick among the caller's keys and to refuse a KeyInfo that names
// another key than the one that verified.
//
// Bytes are held in std::string (decoded base64), texts as the document holds
// them (UTF-8, entity references resolved, surrounding white space allowed).
#pragma once

#include <string>
#include <vector>

namespace ordel::sigcrypto {

struct KeyInfoHints {
    // Every X509Data/X509Certificate, decoded DER, in document order (from
    // one X509Data or several).
    std::vector<std::string> certificates;

    // KeyName texts.
    std::vector<std::string> keyNames;

    // X509Data/X509IssuerSerial: the X509IssuerName text as written (a
    // distinguished name in the RFC 4514 form, most specific RDN first) and
    // the X509SerialNumber text (decimal).
    struct IssuerSerial {
        std::string issuer;
        std::string serial;
    };
    std::vector<IssuerSerial> issuerSerials;

    // X509Data/X509SKI, decoded: the subject key identifier's octets.
    std::vector<std::string> skis;

    // X509Data/X509SubjectName texts (RFC 4514 form, as X509IssuerName).
    std::vector<std::string> subjectNames;

    // KeyValue/RSAKeyValue: Modulus and Exponent, decoded big-endian octets.
    struct RsaKeyValue {
        std::string modulus;
        std::string exponent;
    };
    std::vector<RsaKeyValue> rsaKeyValues;

    // KeyValue/dsig11:ECKeyValue: the NamedCurve URI attribute
    // ("urn:oid:1.2.840.10045.3.1.7") and PublicKey, decoded: the point as
    // X9.62 octets (04 || X || Y, or a compressed form).
    struct EcKeyValue {
        std::string curveUri;
        std::string publicKey;
    };
    std::vector<EcKeyValue> ecKeyValues;

    // A RetrievalMethod was present. It is never followed.
    bool retrievalMethod = false;
};

} // namespace ordel::sigcrypto
