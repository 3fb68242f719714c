#include "signed_documents.h"

#include <cstdio>
#include <cstdlib>

#include "nodeset_oracle.h"
#include "shell.h"

namespace sigtest {

std::string flip_value(const std::string &xml) {
    const size_t at = xml.find("<ds:SignatureValue>") + 19;
    std::string out = xml;
    out[at] = out[at] == 'A' ? 'B' : 'A';
    return out;
}

std::string oracle_c14n(const std::string &xml, int apex, bool exclusive, bool comments) {
    char *out = nullptr;
    const int n = nodeset_c14n(xml.data(), static_cast<int>(xml.size()), apex, 0, exclusive, comments, nullptr, &out);
    EXPECT_GE(n, 0) << "the oracle failed";
    std::string bytes(out != nullptr && n > 0 ? out : "", n > 0 ? static_cast<size_t>(n) : 0);
    std::free(out);
    return bytes;
}

std::string shell_out(const std::string &command) {
    return sigsupport::shell("cd '" + material_dir() + "' && " + command).out;
}

std::string base64(const Bytes &bytes) {
    write_bytes(path("b64.in"), bytes);
    return shell_out("openssl base64 -A -in b64.in");
}

std::string openssl_digest(const std::string &hash, const std::string &bytes) {
    write_bytes(path("dgst.in"), Bytes(bytes.begin(), bytes.end()));
    return shell_out("openssl dgst -" + hash + " -binary dgst.in | openssl base64 -A");
}

std::string keyinfo(const std::string &certificatePem) {
    return "\n    <ds:KeyInfo><ds:X509Data><ds:X509Certificate>" +
           shell_out("openssl x509 -in " + certificatePem + " -outform DER | openssl base64 -A") +
           "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>";
}

Bytes sign(const Signer &s, const std::string &signedInfo) {
    write_bytes(path("si.bin"), Bytes(signedInfo.begin(), signedInfo.end()));
    std::remove(path("value.bin").c_str());
    std::string options;
    if (s.kind == Kind::pss) {
        // RSASSA-PSS without parameters: MGF1 with the same hash, the salt as
        // long as the hash output.
        const std::string salt = s.hash == "sha1" ? "20" : s.hash == "sha224" ? "28" : s.hash == "sha256" ? "32"
                               : s.hash == "sha384" ? "48" : "64";
        options = "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + salt + " -sigopt rsa_mgf1_md:" + s.hash;
    }
    if (s.kind == Kind::hmac)
        options = "-mac HMAC -macopt hexkey:" + hex(read_bytes(path(s.key))) + " -binary";
    else
        options = "-sign " + s.key + " " + options;
    EXPECT_TRUE(sh("openssl dgst -" + s.hash + " " + options + " -out value.bin si.bin")) << s.key;
    Bytes value = read_bytes(path("value.bin"));
    if (s.kind == Kind::ecdsa)
        return der_to_raw(value, s.half);
    if (s.kind == Kind::hmac && s.hmacBits > 0)
        value.resize(static_cast<size_t>(s.hmacBits / 8));
    return value;
}

const std::string &assertion_digest() {
    static const std::string digest = openssl_digest("sha256", oracle_c14n(kTemplate, kAssertion, true, false));
    return digest;
}

Made make_document(const std::string &method, const std::string &c14n, const Signer &signer,
                   const std::string &hmacText, const std::string &keyInfo, const std::string &object) {
    Made m{kTemplate, {}};
    put(m.xml, "@C14N@", c14n);
    put(m.xml, "@METHOD@", method);
    put(m.xml, "@HMAC@", hmacText.empty() ? "" : "<ds:HMACOutputLength>" + hmacText + "</ds:HMACOutputLength>");
    put(m.xml, "@DIGEST@", assertion_digest());
    put(m.xml, "@KEYINFO@", keyInfo);
    put(m.xml, "@OBJECT@", object);
    m.signedInfo = oracle_c14n(m.xml, kSignedInfo, c14n.starts_with(kExclusive), c14n.ends_with("#WithComments"));
    put(m.xml, "@VALUE@", base64(sign(signer, m.signedInfo)));
    return m;
}

}  // namespace sigtest
