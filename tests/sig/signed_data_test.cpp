// The verified data: handed over only after ORDSIG_OK on the handle, and then
// the bytes each reference hashed, checked with openssl against the
// DigestValue; the SignedInfo the layer makes verifies with openssl under a
// value made over the oracle's.
#include <gtest/gtest.h>

#include <string>

#include "expected_rows.h"
#include "handles.h"
#include "material.h"
#include "ordelsig.h"
#include "signed_documents.h"

namespace {

using namespace sigtest;

const std::string DATA = std::string(ORDEL_TEST_SOURCE_DIR) + "/sig/data/";

std::string tapped(ORDSIG_Document *doc, int sig, int ref, int *status) {
    std::string out;
    *status = ORDSIG_CheckReference(doc, sig, ref, append_to, &out);
    return out;
}

std::string written(ORDSIG_Document *doc, int sig, int ref, int *rc) {
    std::string out;
    *rc = ORDSIG_WriteSignedData(doc, sig, ref, append_to, &out);
    return out;
}

// The buffer form, whole: the length query, then a copy.
std::string signed_data(ORDSIG_Document *doc, int sig, int ref) {
    const int n = ORDSIG_SignedData(nullptr, 0, doc, sig, ref);
    if (n < 0)
        return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n), '\0');
    EXPECT_EQ(ORDSIG_SignedData(reinterpret_cast<unsigned char *>(out.data()), n, doc, sig, ref), n);
    return out;
}

void expect_not_verified(ORDSIG_Document *doc, int sig, int ref) {
    EXPECT_EQ(ORDSIG_SignedData(nullptr, 0, doc, sig, ref), -ORDSIG_NOT_VERIFIED_ERROR);
    unsigned char buf[16] = {'#'};
    EXPECT_EQ(ORDSIG_SignedData(buf, sizeof buf, doc, sig, ref), -ORDSIG_NOT_VERIFIED_ERROR);
    EXPECT_EQ(buf[0], '#');
    int rc = 0;
    EXPECT_EQ(written(doc, sig, ref, &rc), "");
    EXPECT_EQ(rc, -ORDSIG_NOT_VERIFIED_ERROR);
    EXPECT_NE(sig_last_error(), "");
}

int refuse_bytes(void *, const char *, size_t) { return 1; }

TEST(SignedData, OnlyAfterAValidVerification) {
    REQUIRE_MATERIAL();
    const Made m = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"});
    Doc d = Doc::memory(m.xml);
    ASSERT_EQ(d.rc, 0);
    Keys k(path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC), other(path("rsa_other.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    ASSERT_EQ(other.rc, 0);
    {
        SCOPED_TRACE("before any verification, the reference checked ok");
        int status = 0;
        (void)tapped(d.doc, 0, 0, &status);
        EXPECT_EQ(status, ORDSIG_OK);
        expect_not_verified(d.doc, 0, 0);
    }
    {
        SCOPED_TRACE("after an invalid verification");
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, other.set), ORDSIG_INVALID);
        expect_not_verified(d.doc, 0, 0);
    }
    ASSERT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), ORDSIG_OK) << text(d.doc, 0, 0, ORDSIG_SIG_REASON);
    // The bytes: the oracle's canonical Assertion, as the diagnosis taps them,
    // hashing (openssl) to the DigestValue.
    const std::string want = oracle_c14n(m.xml, kAssertion, true, false);
    const std::string got = signed_data(d.doc, 0, 0);
    EXPECT_EQ(got, want);
    int status = 0;
    EXPECT_EQ(tapped(d.doc, 0, 0, &status), got);
    EXPECT_EQ(status, ORDSIG_OK);
    EXPECT_EQ(openssl_digest("sha256", got), text(d.doc, 0, 0, ORDSIG_REF_STATED_DIGEST));
    int rc = 1;
    EXPECT_EQ(written(d.doc, 0, 0, &rc), got);
    EXPECT_EQ(rc, 0);

    // The buffer rule: too short is -6 with nothing copied; bytes get no NUL.
    const int n = static_cast<int>(got.size());
    std::string buf(got.size() + 1, '#');
    unsigned char *out = reinterpret_cast<unsigned char *>(buf.data());
    EXPECT_EQ(ORDSIG_SignedData(out, n - 1, d.doc, 0, 0), -SHORT_BUF_ERROR);
    EXPECT_EQ(buf, std::string(got.size() + 1, '#'));
    EXPECT_EQ(ORDSIG_SignedData(out, n, d.doc, 0, 0), n);
    EXPECT_EQ(buf, got + "#");
    EXPECT_EQ(ORDSIG_SignedData(out, -1, d.doc, 0, 0), -BAD_PARAM_ERROR);
    // A writer that stops the run.
    EXPECT_EQ(ORDSIG_WriteSignedData(d.doc, 0, 0, refuse_bytes, nullptr), -WRITE_ERROR);
    EXPECT_EQ(ORDSIG_WriteSignedData(d.doc, 0, 0, nullptr, nullptr), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_SignedData(nullptr, 0, d.doc, 0, 1), -BAD_PARAM_ERROR);

    {
        SCOPED_TRACE("a later invalid verification takes the data back");
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, other.set), ORDSIG_INVALID);
        expect_not_verified(d.doc, 0, 0);
    }
    {
        SCOPED_TRACE("a good value over a changed reference");
        Doc tampered = Doc::memory(replaced(m.xml, "alice@", "mallory@"));
        EXPECT_EQ(ORDSIG_VerifySignature(tampered.doc, 0, k.set), ORDSIG_REFERENCE_FAILED);
        expect_not_verified(tampered.doc, 0, 0);
    }
}

// A file is read again for the data. Another file now (its size changed):
// the buffer form copies nothing, the write form ends with -9. The same
// file by its identity (size and time kept) with other bytes: refused too,
// and the handle keeps no verdict even once the bytes are back.
TEST(SignedData, AFileChangedSinceTheVerification) {
    REQUIRE_MATERIAL();
    const Made m = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"});
    const std::string file = path("changing.xml");
    const auto rewrite = [&](const std::string &xml, bool keepTime) {
        if (keepTime) {
            ASSERT_TRUE(sh("touch -r changing.xml stamp.xml"));
        }
        write_bytes(file, Bytes(xml.begin(), xml.end()));
        if (keepTime) {
            ASSERT_TRUE(sh("touch -r stamp.xml changing.xml"));
        }
    };
    Keys k(path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    std::string buf(256, '#');
    unsigned char *out = reinterpret_cast<unsigned char *>(buf.data());
    {
        SCOPED_TRACE("another file");
        rewrite(m.xml, false);
        Doc buffered = Doc::file(file), streamed = Doc::file(file);
        ASSERT_EQ(ORDSIG_VerifySignature(buffered.doc, 0, k.set), ORDSIG_OK);
        ASSERT_EQ(ORDSIG_VerifySignature(streamed.doc, 0, k.set), ORDSIG_OK);
        rewrite(replaced(m.xml, "alice@", "mallory@"), false);
        EXPECT_EQ(ORDSIG_SignedData(out, 255, buffered.doc, 0, 0), -BAD_XML_ERROR);
        EXPECT_EQ(buf, std::string(256, '#'));
        int rc = 0;
        (void)written(streamed.doc, 0, 0, &rc);
        EXPECT_EQ(rc, -BAD_XML_ERROR);
    }
    {
        // The Assertion far from the start: a pass that rewinds reads the
        // file again rather than what its last read left buffered.
        SCOPED_TRACE("the same file, other bytes");
        const std::string padded = "<!--" + std::string(256 * 1024, 'x') + "-->\n" + m.xml;
        rewrite(padded, false);
        Doc d = Doc::file(file);
        ASSERT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), ORDSIG_OK);
        rewrite(replaced(padded, "alice@", "bobby@"), true);
        EXPECT_EQ(ORDSIG_SignedData(out, 255, d.doc, 0, 0), -BAD_XML_ERROR);
        EXPECT_EQ(buf, std::string(256, '#'));
        rewrite(padded, true);
        expect_not_verified(d.doc, 0, 0);
    }
}

// A Manifest's references are outside the verification: their data are
// handed over once the signature is valid and that reference checked ok.
TEST(SignedData, ManifestReferencesOnceCheckedOk) {
    REQUIRE_MATERIAL();
    const std::string inclusive = oracle_c14n(kTemplate, kAssertion, false, false);
    const std::string reference = "<ds:Reference URI=\"#_a1\"><ds:DigestMethod "
                                  "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue>";
    const std::string object = "\n    <ds:Object><ds:Manifest>" + reference + openssl_digest("sha256", inclusive) +
                               "</ds:DigestValue></ds:Reference>" + reference +
                               "AAAA</ds:DigestValue></ds:Reference></ds:Manifest></ds:Object>";
    const Made m = make_document(kMore + "rsa-sha256", kExclusive, {Kind::pkcs1, "sha256", "rsa.key"}, "", "", object);
    Doc d = Doc::memory(m.xml);
    ASSERT_EQ(d.rc, 0);
    EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_REFERENCES), present(1));
    EXPECT_EQ(number(d.doc, 0, 0, ORDSIG_SIG_ALL_REFERENCES), present(3));
    EXPECT_EQ(number(d.doc, 0, 1, ORDSIG_REF_MANIFEST), present(1));
    Keys k(path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    ASSERT_EQ(ORDSIG_VerifySignature(d.doc, 0, k.set), ORDSIG_OK) << text(d.doc, 0, 0, ORDSIG_SIG_REASON);
    EXPECT_EQ(number(d.doc, 0, 1, ORDSIG_REF_STATUS), present(ORDSIG_NOT_CHECKED));
    expect_not_verified(d.doc, 0, 1);
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 1, nullptr, nullptr), ORDSIG_OK);
    EXPECT_EQ(signed_data(d.doc, 0, 1), inclusive);
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 2, nullptr, nullptr), ORDSIG_MISMATCH);
    expect_not_verified(d.doc, 0, 2);
}

// The fixtures' signatures given real values: openssl signs the oracle's
// SignedInfo (data/NAME.siN) with the material's RSA key. The bytes each
// reference hashes, tapped and as verified data, digest (openssl dgst) to
// the oracle's values; the SignedInfo the layer makes verifies with openssl.
TEST(SignedData, WrittenBytesCheckWithOpenssl) {
    REQUIRE_MATERIAL();
    struct Case {
        const char *file;
        int sig;           // from 1
        const char *hash;  // of its SignatureMethod
    } cases[] = {
        {"saml_response.xml", 1, "sha256"},
        {"saml_response.xml", 2, "sha1"},
        {"wss_envelope.xml", 1, "sha512"},
    };
    const std::vector<Row> rows = expected_rows(DATA);
    Keys k(path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(k.rc, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " signature " + std::to_string(c.sig));
        const std::string file = c.file;
        std::string xml = read_text(DATA + file);
        // The response's KeyInfo holds no real certificate; the signature
        // leaves itself out of its reference, so the digests stay.
        if (const size_t from = xml.find("<ds:KeyInfo>"); from != std::string::npos)
            xml.erase(from, xml.find("</ds:KeyInfo>") + 13 - from);
        const std::string signedInfo = read_text(DATA + file.substr(0, file.size() - 4) + ".si" + std::to_string(c.sig));
        ASSERT_FALSE(signedInfo.empty());
        const Bytes value = sign({Kind::pkcs1, c.hash, "rsa.key"}, signedInfo);
        write_bytes(path("oracle-si.sig"), value);
        size_t at = 0;
        for (int s = 0; s < c.sig; ++s)
            at = xml.find("<ds:SignatureValue>", at + 1);
        ASSERT_NE(at, std::string::npos);
        at += 19;
        xml.replace(at, xml.find('<', at) - at, base64(value));

        Doc d = Doc::memory(xml);
        ASSERT_EQ(d.rc, 0);
        const int s = c.sig - 1;
        std::string made(signedInfo.size() + 1, '\0');
        ASSERT_EQ(ORDSIG_SignedInfo(made.data(), static_cast<int>(signedInfo.size()), d.doc, s),
                  static_cast<int>(signedInfo.size()));
        made.pop_back();
        write_bytes(path("made-si.bin"), Bytes(made.begin(), made.end()));
        EXPECT_TRUE(sh(std::string("openssl dgst -") + c.hash +
                       " -verify rsa.pub.pem -signature oracle-si.sig made-si.bin"));
        ASSERT_EQ(ORDSIG_VerifySignature(d.doc, s, k.set), ORDSIG_OK) << text(d.doc, s, 0, ORDSIG_SIG_REASON);
        int checked = 0;
        for (const Row &r : rows) {
            if (r.file != file || r.sig != c.sig)
                continue;
            SCOPED_TRACE("reference " + std::to_string(r.ref));
            const std::string hash = r.digest.size() == 28 ? "sha1" : r.digest.size() == 44 ? "sha256" : "sha512";
            const std::string data = signed_data(d.doc, s, r.ref - 1);
            EXPECT_EQ(openssl_digest(hash, data), r.digest);
            int status = 0;
            EXPECT_EQ(tapped(d.doc, s, r.ref - 1, &status), data);
            EXPECT_EQ(status, ORDSIG_OK);
            ++checked;
        }
        EXPECT_EQ(number(d.doc, s, 0, ORDSIG_SIG_REFERENCES), present(checked));
    }
}

}  // namespace
