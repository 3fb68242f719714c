// The structure XML Signature's schema gives a Signature, as data: which
// child each element takes in which order, which elements hold text only.
// The scan walks it; a document that leaves it makes its signature
// malformed, never a guess at what the signer meant.
#pragma once

#include <cstring>
#include <string_view>

#include "sig/algorithms.h"

enum class Role {
    None,  // outside every signature
    Any,   // inside one, where the schema allows any content
    Signature,
    SignedInfo,
    C14nMethod,
    SignatureMethod,
    HmacLength,
    Reference,
    Transforms,
    Transform,
    XPathExpression,  // the XPath of an XPath transform or of XPath Filter 2.0
    DigestMethod,
    DigestValue,
    SignatureValue,
    KeyInfo,
    KeyName,
    KeyValue,
    RsaKeyValue,
    Modulus,
    Exponent,
    EcKeyValue,
    EcNamedCurve,
    EcPublicKey,
    RetrievalMethod,
    X509Data,
    X509Certificate,
    X509IssuerSerial,
    X509IssuerName,
    X509SerialNumber,
    X509SKI,
    X509SubjectName,
    IgnoredValue,  // text only, not used here (X509CRL, MgmtData)
    Object,
    Manifest,
    // XAdES (ETSI EN 319 132-1) inside an Object: what the signature says of
    // its signing certificate and time.
    XadesQualifying,
    XadesSignedProperties,
    XadesSignedSignatureProperties,
    XadesSigningTime,
    XadesSigningCertificate,
    XadesCert,
    XadesCertDigest,
    XadesCertDigestMethod,
    XadesCertDigestValue,
    XadesIssuerSerial,
    XadesIssuerName,
    XadesSerialNumber,
    XadesIssuerSerialV2,
};

inline constexpr std::string_view XADES_NAMESPACE = "http://uri.etsi.org/01903/v1.3.2#";
inline constexpr std::string_view XADES_SIGNED_PROPERTIES_TYPE = "http://uri.etsi.org/01903#SignedProperties";

inline constexpr std::string_view DSIG11_NAMESPACE = "http://www.w3.org/2009/xmldsig11#";

inline const char *role_name(Role r) {
    switch (r) {
    case Role::Signature: return "Signature";
    case Role::SignedInfo: return "SignedInfo";
    case Role::C14nMethod: return "CanonicalizationMethod";
    case Role::SignatureMethod: return "SignatureMethod";
    case Role::HmacLength: return "HMACOutputLength";
    case Role::Reference: return "Reference";
    case Role::Transforms: return "Transforms";
    case Role::Transform: return "Transform";
    case Role::XPathExpression: return "XPath";
    case Role::DigestMethod: return "DigestMethod";
    case Role::DigestValue: return "DigestValue";
    case Role::SignatureValue: return "SignatureValue";
    case Role::KeyInfo: return "KeyInfo";
    case Role::KeyName: return "KeyName";
    case Role::KeyValue: return "KeyValue";
    case Role::RsaKeyValue: return "RSAKeyValue";
    case Role::Modulus: return "Modulus";
    case Role::Exponent: return "Exponent";
    case Role::EcKeyValue: return "ECKeyValue";
    case Role::EcNamedCurve: return "NamedCurve";
    case Role::EcPublicKey: return "PublicKey";
    case Role::RetrievalMethod: return "RetrievalMethod";
    case Role::X509Data: return "X509Data";
    case Role::X509Certificate: return "X509Certificate";
    case Role::X509IssuerSerial: return "X509IssuerSerial";
    case Role::X509IssuerName: return "X509IssuerName";
    case Role::X509SerialNumber: return "X509SerialNumber";
    case Role::X509SKI: return "X509SKI";
    case Role::X509SubjectName: return "X509SubjectName";
    case Role::IgnoredValue: return "a value element";
    case Role::Object: return "Object";
    case Role::Manifest: return "Manifest";
    case Role::XadesSigningTime: return "SigningTime";
    case Role::XadesCertDigestValue: return "DigestValue";
    case Role::XadesIssuerName: return "X509IssuerName";
    case Role::XadesSerialNumber: return "X509SerialNumber";
    case Role::XadesIssuerSerialV2: return "IssuerSerialV2";
    default: return "an element";
    }
}

// Elements whose content is text only.
inline bool is_value(Role r) {
    switch (r) {
    case Role::XPathExpression:
    case Role::HmacLength:
    case Role::DigestValue:
    case Role::SignatureValue:
    case Role::KeyName:
    case Role::Modulus:
    case Role::Exponent:
    case Role::EcPublicKey:
    case Role::X509Certificate:
    case Role::X509IssuerName:
    case Role::X509SerialNumber:
    case Role::X509SKI:
    case Role::X509SubjectName:
    case Role::IgnoredValue:
    case Role::XadesSigningTime:
    case Role::XadesCertDigestValue:
    case Role::XadesIssuerName:
    case Role::XadesSerialNumber:
    case Role::XadesIssuerSerialV2: return true;
    default: return false;
    }
}

// Elements whose content is elements only (white space between them).
inline bool is_element_only(Role r) {
    switch (r) {
    case Role::Signature:
    case Role::SignedInfo:
    case Role::Reference:
    case Role::Transforms:
    case Role::Manifest:
    case Role::X509Data:
    case Role::RsaKeyValue:
    case Role::X509IssuerSerial: return true;
    default: return false;
    }
}

// A child's place: allowed or not, its role, and the stage its parent's
// content model reaches with it.
struct Child {
    bool allowed;
    Role role;
    int stage;
};

namespace structure_detail {

struct Step {
    const char *name;  // local name in the signature namespace
    int from;          // the stages at which it may come: from..to
    int to;
    int next;          // the stage after it
    Role role;
};

template <size_t N>
inline Child by_steps(const Step (&steps)[N], int stage, std::string_view name) {
    for (const Step &s : steps)
        if (name == s.name && stage >= s.from && stage <= s.to)
            return {true, s.role, s.next};
    return {false, Role::Any, stage};
}

inline constexpr Step SIGNATURE[] = {
    {"SignedInfo", 0, 0, 1, Role::SignedInfo},
    {"SignatureValue", 1, 1, 2, Role::SignatureValue},
    {"KeyInfo", 2, 2, 3, Role::KeyInfo},
    {"Object", 2, 4, 4, Role::Object},
};
inline constexpr Step SIGNED_INFO[] = {
    {"CanonicalizationMethod", 0, 0, 1, Role::C14nMethod},
    {"SignatureMethod", 1, 1, 2, Role::SignatureMethod},
    {"Reference", 2, 3, 3, Role::Reference},
};
inline constexpr Step REFERENCE[] = {
    {"Transforms", 0, 0, 1, Role::Transforms},
    {"DigestMethod", 0, 1, 2, Role::DigestMethod},
    {"DigestValue", 2, 2, 3, Role::DigestValue},
};
inline constexpr Step TRANSFORMS[] = {{"Transform", 0, 1, 1, Role::Transform}};
inline constexpr Step MANIFEST[] = {{"Reference", 0, 1, 1, Role::Reference}};
inline constexpr Step SIGNATURE_METHOD[] = {{"HMACOutputLength", 0, 0, 1, Role::HmacLength}};
inline constexpr Step TRANSFORM[] = {{"XPath", 0, 1, 1, Role::XPathExpression}};
inline constexpr Step KEY_INFO[] = {
    {"KeyName", 0, 0, 0, Role::KeyName},           {"KeyValue", 0, 0, 0, Role::KeyValue},
    {"RetrievalMethod", 0, 0, 0, Role::RetrievalMethod}, {"X509Data", 0, 0, 0, Role::X509Data},
    {"PGPData", 0, 0, 0, Role::Any},               {"SPKIData", 0, 0, 0, Role::Any},
    {"MgmtData", 0, 0, 0, Role::IgnoredValue},
};
inline constexpr Step KEY_VALUE[] = {
    {"RSAKeyValue", 0, 0, 0, Role::RsaKeyValue},
    {"DSAKeyValue", 0, 0, 0, Role::Any},
};
inline constexpr Step RSA_KEY_VALUE[] = {
    {"Modulus", 0, 0, 1, Role::Modulus},
    {"Exponent", 1, 1, 2, Role::Exponent},
};
inline constexpr Step X509_DATA[] = {
    {"X509IssuerSerial", 0, 0, 0, Role::X509IssuerSerial}, {"X509SKI", 0, 0, 0, Role::X509SKI},
    {"X509SubjectName", 0, 0, 0, Role::X509SubjectName},   {"X509Certificate", 0, 0, 0, Role::X509Certificate},
    {"X509CRL", 0, 0, 0, Role::IgnoredValue},
};
inline constexpr Step ISSUER_SERIAL[] = {
    {"X509IssuerName", 0, 0, 1, Role::X509IssuerName},
    {"X509SerialNumber", 1, 1, 2, Role::X509SerialNumber},
};

}  // namespace structure_detail

// The XAdES elements this layer reads, by their parents; any other content
// is left alone.
inline Role xades_child(Role parent, const char *nsUri, std::string_view name) {
    const bool xades = XADES_NAMESPACE == nsUri;
    const bool dsig = DSIG_NAMESPACE == nsUri;
    switch (parent) {
    case Role::XadesQualifying:
        return xades && name == "SignedProperties" ? Role::XadesSignedProperties : Role::Any;
    case Role::XadesSignedProperties:
        return xades && name == "SignedSignatureProperties" ? Role::XadesSignedSignatureProperties : Role::Any;
    case Role::XadesSignedSignatureProperties:
        if (xades && name == "SigningTime")
            return Role::XadesSigningTime;
        return xades && (name == "SigningCertificate" || name == "SigningCertificateV2") ? Role::XadesSigningCertificate
                                                                                        : Role::Any;
    case Role::XadesSigningCertificate: return xades && name == "Cert" ? Role::XadesCert : Role::Any;
    case Role::XadesCert:
        if (xades && name == "CertDigest")
            return Role::XadesCertDigest;
        if (xades && name == "IssuerSerial")
            return Role::XadesIssuerSerial;
        return xades && name == "IssuerSerialV2" ? Role::XadesIssuerSerialV2 : Role::Any;
    case Role::XadesCertDigest:
        if (dsig && name == "DigestMethod")
            return Role::XadesCertDigestMethod;
        return dsig && name == "DigestValue" ? Role::XadesCertDigestValue : Role::Any;
    case Role::XadesIssuerSerial:
        if (dsig && name == "X509IssuerName")
            return Role::XadesIssuerName;
        return dsig && name == "X509SerialNumber" ? Role::XadesSerialNumber : Role::Any;
    default: return Role::Any;
    }
}

// The place of a child (namespace nsUri, local name) of an element of role
// parent whose content model is at stage.
inline Child child_role(Role parent, int stage, const char *nsUri, const char *localName) {
    using namespace structure_detail;
    const bool dsig = DSIG_NAMESPACE == nsUri;
    const std::string_view name = localName;
    if (is_value(parent))
        return {false, Role::Any, stage};
    switch (parent) {
    case Role::Signature: return dsig ? by_steps(SIGNATURE, stage, name) : Child{false, Role::Any, stage};
    case Role::SignedInfo: return dsig ? by_steps(SIGNED_INFO, stage, name) : Child{false, Role::Any, stage};
    case Role::Reference: return dsig ? by_steps(REFERENCE, stage, name) : Child{false, Role::Any, stage};
    case Role::Transforms: return dsig ? by_steps(TRANSFORMS, stage, name) : Child{false, Role::Any, stage};
    case Role::Manifest: return dsig ? by_steps(MANIFEST, stage, name) : Child{false, Role::Any, stage};
    case Role::SignatureMethod:
        // HMACOutputLength first, then elements of other namespaces.
        return dsig ? by_steps(SIGNATURE_METHOD, stage, name) : Child{true, Role::Any, 1};
    case Role::Transform:
        if (dsig)
            return by_steps(TRANSFORM, stage, name);
        return {true, FILTER2_TRANSFORM == nsUri && name == "XPath" ? Role::XPathExpression : Role::Any, stage};
    case Role::DigestMethod: return {!dsig, Role::Any, stage};
    case Role::KeyInfo: return dsig ? by_steps(KEY_INFO, stage, name) : Child{true, Role::Any, stage};
    case Role::KeyValue:
        if (dsig)
            return by_steps(KEY_VALUE, stage, name);
        return {true, DSIG11_NAMESPACE == nsUri && name == "ECKeyValue" ? Role::EcKeyValue : Role::Any, stage};
    case Role::EcKeyValue:
        if (DSIG11_NAMESPACE == nsUri && name == "NamedCurve")
            return {true, Role::EcNamedCurve, stage};
        if (DSIG11_NAMESPACE == nsUri && name == "PublicKey")
            return {true, Role::EcPublicKey, stage};
        return {true, Role::Any, stage};
    case Role::RsaKeyValue: return dsig ? by_steps(RSA_KEY_VALUE, stage, name) : Child{false, Role::Any, stage};
    case Role::X509Data: return dsig ? by_steps(X509_DATA, stage, name) : Child{true, Role::Any, stage};
    case Role::X509IssuerSerial:
        return dsig ? by_steps(ISSUER_SERIAL, stage, name) : Child{false, Role::Any, stage};
    case Role::Object:
        if (dsig && name == "Manifest")
            return {true, Role::Manifest, stage};
        return {true, XADES_NAMESPACE == nsUri && name == "QualifyingProperties" ? Role::XadesQualifying : Role::Any,
                stage};
    case Role::XadesQualifying:
    case Role::XadesSignedProperties:
    case Role::XadesSignedSignatureProperties:
    case Role::XadesSigningCertificate:
    case Role::XadesCert:
    case Role::XadesCertDigest:
    case Role::XadesIssuerSerial: return {true, xades_child(parent, nsUri, name), stage};
    default: return {true, Role::Any, stage};
    }
}

// What an element of role r still lacks at its end, or null.
inline const char *content_missing(Role r, int stage) {
    switch (r) {
    case Role::Signature:
        return stage < 1 ? "SignedInfo" : stage < 2 ? "SignatureValue" : nullptr;
    case Role::SignedInfo:
        return stage < 1 ? "CanonicalizationMethod" : stage < 2 ? "SignatureMethod" : stage < 3 ? "Reference" : nullptr;
    case Role::Reference:
        return stage < 2 ? "DigestMethod" : stage < 3 ? "DigestValue" : nullptr;
    case Role::Transforms: return stage < 1 ? "Transform" : nullptr;
    case Role::Manifest: return stage < 1 ? "Reference" : nullptr;
    case Role::RsaKeyValue: return stage < 2 ? "Modulus and Exponent" : nullptr;
    case Role::X509IssuerSerial: return stage < 2 ? "X509IssuerName and X509SerialNumber" : nullptr;
    default: return nullptr;
    }
}
