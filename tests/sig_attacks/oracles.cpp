#include "oracles.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "material.h"
#include "ordelsig.h"
#include "shell.h"

namespace attacks {
namespace {

// Runs the command in the material folder; its output (stdout and stderr)
// and whether it exited 0.
struct Run {
    bool ok = false;
    std::string output;
};

Run run(const std::string &command) {
    const sigsupport::ShellRun r = sigsupport::shell("cd '" + sigtest::material_dir() + "' && (" + command + ") 2>&1");
    return Run{r.ok(), r.out};
}

void write_text(const std::string &name, const std::string &text) {
    sigtest::write_bytes(sigtest::path(name), sigtest::Bytes(text.begin(), text.end()));
}

std::string read_text(const std::string &name) {
    const sigtest::Bytes bytes = sigtest::read_bytes(sigtest::path(name));
    return std::string(bytes.begin(), bytes.end());
}

// The text after `label` up to the line's end.
std::string after(const std::string &output, const std::string &label) {
    const size_t at = output.find(label);
    if (at == std::string::npos)
        return "";
    const size_t start = at + label.size();
    return output.substr(start, output.find('\n', start) - start);
}

}  // namespace

const char *verdict_name(Verdict v) {
    switch (v) {
    case Verdict::ok:
        return "OK";
    case Verdict::fail:
        return "FAIL";
    case Verdict::error:
        break;
    }
    return "ERROR";
}

const KeyChoice &idp_key() {
    static const KeyChoice key{"--privkey-pem rsa.key", "--pubkey-pem rsa.pub.pem", "rsa.pub.pem", ORDSIG_KEY_PUBLIC};
    return key;
}

const KeyChoice &attacker_key() {
    static const KeyChoice key{"--privkey-pem rsa_other.key", "--pubkey-pem rsa_other.pub.pem", "rsa_other.pub.pem",
                               ORDSIG_KEY_PUBLIC};
    return key;
}

const KeyChoice &hmac_key() {
    static const KeyChoice key{"--hmackey hmac.bin", "--hmackey hmac.bin", "hmac.bin", ORDSIG_KEY_HMAC_SECRET};
    return key;
}

const KeyChoice &pss_sha256_key() {
    static const KeyChoice key = [] {
        // SHA-256 is the only digest this key may sign with.
        EXPECT_TRUE(sigtest::sh("test -f pss_sha256.pub.pem || { openssl genpkey -algorithm RSA-PSS "
                                "-pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
                                "-out pss_sha256.key && openssl pkey -in pss_sha256.key -pubout "
                                "-out pss_sha256.pub.pem; }"));
        return KeyChoice{"--privkey-pem pss_sha256.key", "--pubkey-pem pss_sha256.pub.pem", "pss_sha256.pub.pem",
                         ORDSIG_KEY_PUBLIC};
    }();
    return key;
}

std::string saml_ids(const std::string &extra) {
    std::string ids = "--id-attr:ID urn:oasis:names:tc:SAML:2.0:assertion:Assertion "
                      "--id-attr:ID urn:oasis:names:tc:SAML:2.0:protocol:Response";
    if (!extra.empty())
        ids += " " + extra;
    return ids;
}

std::string xmlsec_sign(const std::string &tmpl, const KeyChoice &key, const std::string &ids) {
    write_text("template.xml", tmpl);
    std::remove(sigtest::path("signed.xml").c_str());
    const Run r = run("xmlsec1 --sign " + key.xmlsecSign + " " + ids + " --output signed.xml template.xml");
    EXPECT_TRUE(r.ok) << "xmlsec1 could not sign:\n" << r.output << "\n" << tmpl;
    return r.ok ? read_text("signed.xml") : "";
}

XmlsecRun xmlsec_verify(const std::string &document, const KeyChoice &key, const std::string &ids) {
    write_text("altered.xml", document);
    const Run r = run("xmlsec1 --verify " + key.xmlsecVerify + " " + ids + " altered.xml");
    XmlsecRun x;
    x.messages = r.output;
    // It prints its verdict on a line of its own.
    if (r.output.find("\nOK\n") != std::string::npos || r.output.starts_with("OK\n"))
        x.verdict = Verdict::ok;
    else if (r.output.find("FAIL\n") != std::string::npos)
        x.verdict = Verdict::fail;
    EXPECT_EQ(r.ok, x.verdict == Verdict::ok) << r.output;
    x.references = after(r.output, "SignedInfo References (ok/all): ");
    x.manifests = after(r.output, "Manifests References (ok/all): ");
    return x;
}

bool xmllint_parses(const std::string &document) {
    write_text("parsed.xml", document);
    return run("xmllint --noout parsed.xml").ok;
}

std::string openssl_sha256_base64(const std::string &bytes) {
    write_text("hashed.bin", bytes);
    const Run r = run("openssl dgst -sha256 -binary hashed.bin | openssl base64 -A");
    EXPECT_TRUE(r.ok) << r.output;
    return r.output;
}

std::string openssl_hmac_sha256_base64(const std::string &data, size_t keep) {
    write_text("mac.in", data);
    const std::string key = sigtest::hex(sigtest::read_bytes(sigtest::path("hmac.bin")));
    const Run r = run("openssl dgst -sha256 -mac HMAC -macopt hexkey:" + key +
                      " -binary mac.in | head -c " + std::to_string(keep) + " | openssl base64 -A");
    EXPECT_TRUE(r.ok) << r.output;
    return r.output;
}

std::string xmllint_exc_c14n(const std::string &document) {
    write_text("c14n.in", document);
    std::remove(sigtest::path("c14n.out").c_str());
    EXPECT_TRUE(run("xmllint --exc-c14n c14n.in > c14n.out").ok);
    return read_text("c14n.out");
}

bool have_xmlsec1() {
    static const bool present = std::system("xmlsec1 --version >/dev/null 2>&1") == 0;
    return present;
}

bool have_xmllint() {
    static const bool present = std::system("xmllint --version >/dev/null 2>&1") == 0;
    return present;
}

}  // namespace attacks
