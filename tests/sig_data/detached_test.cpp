// References to data outside the document: files of a base folder, octets
// from the caller's resolver, or nothing at all. xmlsec1 signs each
// document inside the folder (it reads the same names from its current
// directory) and its verdict and stored references are what the layer must
// give; URIs that name anything outside the folder are refused without a
// byte read, whatever xmlsec1 would do with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handles.h"
#include "ordelsig.h"
#include "xmlsec1_oracle.h"

namespace {

using namespace sigdata;
using sigtest::Doc;
using sigtest::Keys;

// A case folder: base/ is the base folder, outside.txt lies beside it.
// The XML file has CR LF line ends, references and a comment for the
// canonicalization to settle; dtd.xml declares its element and nothing
// that would change its canonical form; entity.xml brings in outside.txt.
constexpr char kFiles[] = R"sh(set -e
printf 'outside the folder\n' > outside.txt
mkdir base base/sub && cd base
printf 'hello detached\n' > doc.txt
printf 'with a space\n' > 'doc one.txt'
printf 'inner\n' > sub/inner.txt
openssl rand -out blob.bin 300
printf '\000\377\r\n\000' >> blob.bin
openssl base64 -in blob.bin -out blob.b64
printf '<?xml version="1.0"?>\r\n<doc b="2"   a="1">\r\n  <e/>&amp;&#x41;<!-- note --></doc>\r\n' > doc.xml
openssl base64 -in doc.xml -out doc.xml.b64
printf '<?xml version="1.0"?>\n<!DOCTYPE doc [<!ELEMENT doc ANY>]>\n<doc b="2"   a="1"><e/></doc>\n' > dtd.xml
printf '<!DOCTYPE doc [<!ENTITY e SYSTEM "../outside.txt">]>\n<doc>&e;</doc>\n' > entity.xml
ln -s doc.txt inside.lnk
ln -s ../outside.txt link_out
mkfifo fifo
)sh";

std::string make_files(const std::string &name) {
    const std::string dir = case_folder(name);
    write_file(dir + "/files.sh", kFiles);
    EXPECT_TRUE(run_in(dir, "sh files.sh").ok) << "the files of " << dir;
    return dir;
}

// A detached signature of one reference.
std::string detached(const std::string &uri, const std::vector<std::string> &algorithms,
                     const std::string &digest = "") {
    return "<Signature xmlns=\"" + kDsig + "\">\n  <SignedInfo>\n    <CanonicalizationMethod Algorithm=\"" +
           kExclusive + "\"/>\n    <SignatureMethod Algorithm=\"" + kRsaSha256 + "\"/>\n    <Reference URI=\"" + uri +
           "\">" + transforms(algorithms) + "<DigestMethod Algorithm=\"" + kSha256 + "\"/><DigestValue>" + digest +
           "</DigestValue></Reference>\n  </SignedInfo>\n  <SignatureValue/>\n</Signature>\n";
}

// How the layer is told where the data are.
enum class Source { folder, resolver, declining, failing, none };

// The caller's resolver: the file of that name in its folder, or its
// answer when that is not 0.
struct Resolver {
    std::string folder;
    int answer = 0;
    std::vector<std::string> uris;  // as the layer passed them
};

int resolve(void *user, const char *uri, ORDSIG_WriteFn write, void *writeUser) {
    Resolver *r = static_cast<Resolver *>(user);
    r->uris.emplace_back(uri);
    if (r->answer != 0)
        return r->answer;
    // A byte at a time: the layer's runs take any cut.
    const std::string bytes = sigtest::read_text(r->folder + "/" + uri);
    for (const char &b : bytes)
        if (write(writeUser, &b, 1) != 0)
            return -WRITE_ERROR;
    return 0;
}

void tell_source(ORDSIG_Document *doc, Source source, const std::string &base, Resolver *resolver) {
    resolver->folder = base;
    resolver->answer = source == Source::declining ? 1 : source == Source::failing ? -READ_ERROR : 0;
    if (source == Source::folder) {
        ASSERT_EQ(ORDSIG_SetBaseFolder(doc, base.c_str()), 0) << sigtest::sig_last_error();
    } else if (source != Source::none) {
        ASSERT_EQ(ORDSIG_SetResolver(doc, resolve, resolver), 0);
    }
}

TEST(Detached, VerdictsAndDataAgreeWithXmlsec1) {
    REQUIRE_XMLSEC1();
    struct Case {
        const char *name;
        std::string uri;
        std::vector<std::string> algorithms;
        Source source;
        unsigned flags;
        const char *change;  // run in the case folder after signing, or ""
        int status;          // of the verification: a status, or a negated error
        int refStatus;
    } cases[] = {
        {"text file", "doc.txt", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"binary file", "blob.bin", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"text file changed", "doc.txt", {}, Source::folder, 0, "printf 'hello detached!\\n' > base/doc.txt",
         ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH},
        {"binary file grown", "blob.bin", {}, Source::folder, 0, "printf '\\000' >> base/blob.bin",
         ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH},
        {"escaped name", "doc%20one.txt", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"subfolder", "sub/inner.txt", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"dot segment", "./doc.txt", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"link to a file inside", "inside.lnk", {}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"base64 file", "blob.b64", {kBase64}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"base64 file changed", "blob.b64", {kBase64}, Source::folder, 0,
         "openssl base64 -in outside.txt -out base/blob.b64", ORDSIG_REFERENCE_FAILED, ORDSIG_MISMATCH},
        {"XML file, inclusive", "doc.xml", {kInclusive}, Source::folder, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"XML file, exclusive with comments", "doc.xml", {kExclusive + "WithComments"}, Source::folder, 0, "",
         ORDSIG_OK, ORDSIG_OK},
        {"base64 of an XML file, canonicalized", "doc.xml.b64", {kBase64, kInclusive}, Source::folder, 0, "",
         ORDSIG_OK, ORDSIG_OK},
        {"XML file with a DOCTYPE, allowed", "dtd.xml", {kInclusive}, Source::folder, ORDSIG_OPT_ALLOW_DTD, "",
         ORDSIG_OK, ORDSIG_OK},
        // xmlsec1 reads the DOCTYPE; the layer's default refuses it in data
        // from outside as in the document (as data it does not read).
        {"XML file with a DOCTYPE, not allowed", "dtd.xml", {kInclusive}, Source::folder, 0, "",
         ORDSIG_REFERENCE_FAILED, ORDSIG_POLICY},
        {"resolver supplies a file", "doc.txt", {}, Source::resolver, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"resolver supplies XML", "doc.xml", {kExclusive}, Source::resolver, 0, "", ORDSIG_OK, ORDSIG_OK},
        {"resolver declines", "doc.txt", {}, Source::declining, 0, "", ORDSIG_REFERENCE_FAILED, ORDSIG_NOT_FOUND},
        {"resolver fails", "doc.txt", {}, Source::failing, 0, "", -READ_ERROR, ORDSIG_NOT_CHECKED},
        {"neither folder nor resolver", "doc.txt", {}, Source::none, 0, "", ORDSIG_REFERENCE_FAILED,
         ORDSIG_UNSUPPORTED},
    };
    Keys keys(sigtest::path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    ASSERT_EQ(keys.rc, 0) << sigtest::sig_last_error();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = make_files("detached" + std::to_string(++n)), base = dir + "/base";
        const std::string key = " --privkey-pem " + sigtest::path("rsa.key");
        const std::string xml = xmlsec1_sign(base, detached(c.uri, c.algorithms), key);
        ASSERT_FALSE(xml.empty());
        if (c.change[0] != '\0') {
            ASSERT_TRUE(run_in(dir, c.change).ok) << c.change;
        }
        const Stored stored = xmlsec1_verify(base, xml, "--pubkey-pem " + sigtest::path("rsa.pub.pem"));
        EXPECT_EQ(stored.verified, c.change[0] == '\0') << "xmlsec1's verdict";

        Doc d = Doc::memory(xml, c.flags);
        ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
        Resolver resolver;
        tell_source(d.doc, c.source, base, &resolver);
        EXPECT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.set), c.status)
            << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON) << sigtest::sig_last_error();
        sigtest::expect_alone_as_verified(d.doc, 0);
        EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_REF_STATUS), sigtest::present(c.refStatus))
            << sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON);
        if (c.status == ORDSIG_OK) {
            expect_same_data(d.doc, stored);
            EXPECT_EQ(sigtest::number(d.doc, 0, 0, ORDSIG_SIG_XADES), sigtest::present(0));
        }
        if (c.source != Source::folder && c.source != Source::none) {
            ASSERT_FALSE(resolver.uris.empty());
            EXPECT_EQ(resolver.uris.front(), c.uri) << "the URI as written";
        }
    }
}

// Each URI names something the base folder does not hold as a regular file
// of its own; the diagnosis hashes nothing, so nothing was read.
TEST(Detached, UrisOutsideTheFolderReadNothing) {
    REQUIRE_MATERIAL();
    const std::string dir = make_files("outside"), base = dir + "/base";
    struct Case {
        std::string uri;
        bool folder;  // the base folder is set; else neither it nor a resolver
        int status;
    } cases[] = {
        {"../outside.txt", true, ORDSIG_UNSUPPORTED},
        {"sub/../../outside.txt", true, ORDSIG_UNSUPPORTED},
        {"%2e%2e/outside.txt", true, ORDSIG_UNSUPPORTED},
        {"..%2foutside.txt", true, ORDSIG_UNSUPPORTED},
        {"..\\outside.txt", true, ORDSIG_UNSUPPORTED},
        {dir + "/outside.txt", true, ORDSIG_UNSUPPORTED},
        {"file://" + dir + "/outside.txt", true, ORDSIG_UNSUPPORTED},
        {"file:///etc/passwd", true, ORDSIG_UNSUPPORTED},
        {"http://example.com/x", true, ORDSIG_UNSUPPORTED},
        {"doc.txt?version=1", true, ORDSIG_UNSUPPORTED},
        {"doc.txt#part", true, ORDSIG_UNSUPPORTED},
        {"doc.txt%00.png", true, ORDSIG_UNSUPPORTED},
        {"c:/outside.txt", true, ORDSIG_UNSUPPORTED},
        {"link_out", true, ORDSIG_NOT_FOUND},  // a symbolic link to outside.txt
        {"missing.txt", true, ORDSIG_NOT_FOUND},
        {"sub", true, ORDSIG_NOT_FOUND},   // a folder
        {"fifo", true, ORDSIG_NOT_FOUND},  // not a regular file; opening it must not wait for a writer
        {"doc.txt", false, ORDSIG_UNSUPPORTED},
        {base + "/doc.txt", false, ORDSIG_UNSUPPORTED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri + (c.folder ? " in the base folder" : " without a base folder"));
        Doc d = Doc::memory(detached(c.uri, {}, "AAAA"));
        ASSERT_EQ(d.rc, 0) << sigtest::sig_last_error();
        if (c.folder) {
            ASSERT_EQ(ORDSIG_SetBaseFolder(d.doc, base.c_str()), 0) << sigtest::sig_last_error();
        }
        std::string hashed;
        EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, sigtest::append_to, &hashed), c.status);
        EXPECT_EQ(hashed, "");
        EXPECT_EQ(sigtest::text(d.doc, 0, 0, ORDSIG_REF_COMPUTED_DIGEST), "");
        EXPECT_NE(sigtest::text(d.doc, 0, 0, ORDSIG_REF_REASON), "");
    }
}

// A file of the folder whose DTD names an external entity: with the DOCTYPE
// allowed, the entity is still not read (xmlsec1 does not sign such a file).
TEST(Detached, ExternalEntityOfAFileIsNotRead) {
    REQUIRE_MATERIAL();
    const std::string dir = make_files("entity"), base = dir + "/base";
    Doc d = Doc::memory(detached("entity.xml", {kInclusive}, "AAAA"), ORDSIG_OPT_ALLOW_DTD);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(ORDSIG_SetBaseFolder(d.doc, base.c_str()), 0);
    std::string hashed;
    EXPECT_EQ(ORDSIG_CheckReference(d.doc, 0, 0, sigtest::append_to, &hashed), ORDSIG_POLICY);
    EXPECT_EQ(hashed.find("outside"), std::string::npos) << hashed;
    EXPECT_EQ(sigtest::text(d.doc, 0, 0, ORDSIG_REF_COMPUTED_DIGEST), "");
}

// The verified data are read again when they are asked for: a file that
// changed since is handed over by neither form.
TEST(Detached, SignedDataOfAFileChangedSinceVerification) {
    REQUIRE_XMLSEC1();
    const std::string dir = make_files("changed"), base = dir + "/base";
    const std::string xml = xmlsec1_sign(base, detached("doc.txt", {}), "--privkey-pem " + sigtest::path("rsa.key"));
    ASSERT_FALSE(xml.empty());
    Keys keys(sigtest::path("rsa.pub.pem"), ORDSIG_KEY_PUBLIC);
    Doc d = Doc::memory(xml);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(ORDSIG_SetBaseFolder(d.doc, base.c_str()), 0);
    ASSERT_EQ(ORDSIG_VerifySignature(d.doc, 0, keys.set), ORDSIG_OK) << sigtest::text(d.doc, 0, 0, ORDSIG_SIG_REASON);
    ASSERT_TRUE(run_in(base, "printf 'hello detached?\\n' > doc.txt").ok);
    std::string buffer(64, 'x');
    EXPECT_EQ(ORDSIG_SignedData(reinterpret_cast<unsigned char *>(buffer.data()), static_cast<int>(buffer.size()),
                                d.doc, 0, 0),
              -BAD_XML_ERROR);
    EXPECT_EQ(buffer, std::string(64, 'x'));
    std::string written;
    EXPECT_LT(ORDSIG_WriteSignedData(d.doc, 0, 0, sigtest::append_to, &written), 0);
}

TEST(Detached, BaseFolderIsAFolder) {
    REQUIRE_MATERIAL();
    const std::string dir = make_files("folder");
    Doc d = Doc::memory(detached("doc.txt", {}, "AAAA"));
    ASSERT_EQ(d.rc, 0);
    const struct {
        std::string dir;
        int rc;
    } cases[] = {
        {dir + "/base", 0},
        {dir + "/base/doc.txt", -OPEN_ERROR},
        {dir + "/missing", -OPEN_ERROR},
        {"", -BAD_PARAM_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(ORDSIG_SetBaseFolder(d.doc, c.dir.c_str()), c.rc);
    }
    EXPECT_EQ(ORDSIG_SetBaseFolder(nullptr, dir.c_str()), -BAD_PARAM_ERROR);
    EXPECT_EQ(ORDSIG_SetBaseFolder(d.doc, nullptr), -BAD_PARAM_ERROR);
}

}  // namespace
