// The program ordelsig on documents that xmlsec1 signs at test time with
// keys openssl makes: exit statuses, the run without a key, verdicts that
// document text tries to forge, JSON lines read by python3, the signed
// output written only on success, several trusted keys, and batches.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "material.h"
#include "ordelsig.h"
#include "text_edit.h"

namespace {

using sigcli_test::has_line;
using sigcli_test::has_line_starting;
using sigcli_test::Order;
using sigcli_test::run;

using sigsupport::replaced;

// The documents of every test, made once.
struct Documents {
    std::string good;  // signed by a
    Documents() {
        using sigcli_test::sign;
        using sigcli_test::write;
        good = sign(sigcli_test::order_template({}), "--privkey-pem a.key");
        write("good.xml", good);
        write("tampered.xml", replaced(good, "ten pens", "ten guns"));
        write("by_b.xml", sign(sigcli_test::order_template({}), "--privkey-pem b.key"));
        write("by_c.xml", sign(sigcli_test::order_template({}), "--privkey-pem c.key"));
        write("unsigned.xml", "<doc:Order xmlns:doc=\"urn:example:order\">ten pens</doc:Order>\n");
        write("broken.xml", "<doc:Order><doc:Item></doc:Order>\n");
        write("dtd.xml", replaced(good, "<doc:Order", "<!DOCTYPE doc:Order>\n<doc:Order"));
        Order sha1;
        sha1.method = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
        sha1.digest = "http://www.w3.org/2000/09/xmldsig#sha1";
        write("sha1.xml", sign(sigcli_test::order_template(sha1), "--privkey-pem a.key"));
        Order two;
        two.extraReference = "\n      <ds:Reference URI=\"#note-1\"><ds:DigestMethod "
                             "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue></ds:DigestValue>"
                             "</ds:Reference>";
        write("two_refs.xml", sign(sigcli_test::order_template(two), "--privkey-pem a.key"));
        // A Manifest whose reference does not hold: signed as it is, since
        // xmlsec1 is told to leave Manifests alone.
        Order manifest;
        manifest.extraReference =
            "\n      <ds:Reference URI=\"#manifest-1\"><ds:DigestMethod "
            "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue></ds:DigestValue></ds:Reference>";
        manifest.object =
            "\n    <ds:Object><ds:Manifest Id=\"manifest-1\"><ds:Reference URI=\"#note-1\"><ds:DigestMethod "
            "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue>"
            "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</ds:DigestValue></ds:Reference></ds:Manifest></ds:Object>";
        write("manifest.xml",
              sign(sigcli_test::order_template(manifest), "--privkey-pem a.key", "--ignore-manifests"));
        Order withCertificate;
        withCertificate.keyInfo = "\n    <ds:KeyInfo><ds:X509Data/></ds:KeyInfo>";
        write("leaf.xml", sign(sigcli_test::order_template(withCertificate), "--privkey-pem leaf.key,leaf.crt"));
        write("leaf2.xml", sign(sigcli_test::order_template(withCertificate), "--privkey-pem leaf2.key,leaf2.crt"));
        // The enveloped-signature transform as an XPath, and its absolute
        // form, which selects nothing (xmlsec1 signs the empty node-set).
        const auto byXPath = [](const std::string &expression) {
            return sign(replaced(sigcli_test::order_template({}),
                                 "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>",
                                 "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><ds:XPath>" +
                                     expression + "</ds:XPath></ds:Transform>"),
                        "--privkey-pem a.key");
        };
        write("xpath.xml", byXPath("not(ancestor-or-self::ds:Signature)"));
        write("xpath_nothing.xml", byXPath("not(//ancestor-or-self::ds:Signature)"));
    }
};

const Documents &documents() {
    static const Documents d;
    return d;
}

#define REQUIRE_DOCUMENTS()          \
    do {                             \
        REQUIRE_MATERIAL();          \
        (void)documents();           \
        if (HasFailure())            \
            return;                  \
    } while (0)

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string last_line(const std::string &text) {
    const std::vector<std::string> lines = lines_of(text);
    return lines.empty() ? "" : lines.back();
}

// Every line of a text report starts with one of the program's words.
void expect_program_lines(const std::string &out) {
    static const char *const words[] = {"file \"", "signature ", "reference ", "manifest ", "signed-output \"",
                                        "error: \"", "result: ", "summary: "};
    for (const std::string &line : lines_of(out)) {
        bool known = false;
        for (const char *w : words)
            known = known || line.starts_with(w);
        EXPECT_TRUE(known) << line;
    }
}

TEST(Program, ExitStatuses) {
    REQUIRE_DOCUMENTS();
    struct Case {
        std::string args;
        int status;
        std::string result;  // the last line, "" for none
        std::string stdinFile = "";
    } cases[] = {
        {"--pubkey=a.pub.pem good.xml", 0, "result: valid"},
        {"--cert=a.crt good.xml", 0, "result: valid"},
        {"--cert a.crt -", 0, "result: valid", "good.xml"},
        {"--pubkey=a.pub.pem tampered.xml", 1, "result: invalid"},
        {"--pubkey=b.pub.pem good.xml", 1, "result: invalid"},
        {"--hmac-key=hmac.bin good.xml", 1, "result: invalid"},
        {"--pubkey=a.pub.pem unsigned.xml", 1, "result: invalid"},
        {"--pubkey=a.pub.pem missing.xml", 2, "result: error"},
        {"--pubkey=a.pub.pem broken.xml", 2, "result: error"},
        {"--pubkey=a.pub.pem dtd.xml", 2, "result: error"},
        {"-d --pubkey=a.pub.pem dtd.xml", 0, "result: valid"},
        {"--pubkey=a.pub.pem xpath.xml", 0, "result: valid"},
        {"--pubkey=a.pub.pem xpath_nothing.xml", 1, "result: invalid"},
        // No key: a diagnosis, never 0.
        {"good.xml", 3, "result: not checked"},
        {"-", 3, "result: not checked", "good.xml"},
        {"tampered.xml", 1, "result: invalid"},
        {"unsigned.xml", 1, "result: invalid"},
        // Policy and limits.
        {"--pubkey=a.pub.pem sha1.xml", 0, "result: valid"},
        {"--refuse-sha1 --pubkey=a.pub.pem sha1.xml", 1, "result: invalid"},
        {"--saml --pubkey=a.pub.pem two_refs.xml", 1, "result: invalid"},
        {"--pubkey=a.pub.pem two_refs.xml", 0, "result: valid"},
        {"--max-references=1 --pubkey=a.pub.pem two_refs.xml", 1, "result: invalid"},
        {"--max-transforms=1 --pubkey=a.pub.pem good.xml", 1, "result: invalid"},
        {"--max-depth=1 --pubkey=a.pub.pem good.xml", 2, "result: error"},
        // The keys and the command line.
        {"--pubkey=garbage.pem good.xml", 2, ""},
        {"--cert=missing.crt good.xml", 2, ""},
        {"--frobnicate good.xml", 2, ""},
        {"--signed-output=out.xml good.xml", 2, ""},
        {"--time=2024-06-01T12:00:00Z good.xml", 2, ""},
        {"--untrusted=a.crt --cert=a.crt good.xml", 2, ""},
        {"--pubkey=a.pub.pem --signed-output=out.xml good.xml by_b.xml", 2, ""},
        {"--pubkey=a.pub.pem - good.xml", 2, ""},
        {"-j 0 good.xml", 2, ""},
        // Several documents: the worst status, 2 then 1 then 3 then 0.
        {"--pubkey=a.pub.pem good.xml good.xml", 0, "summary: 2 documents: 2 valid, 0 invalid, 0 unreadable"},
        {"--pubkey=a.pub.pem good.xml by_b.xml", 1, "summary: 2 documents: 1 valid, 1 invalid, 0 unreadable"},
        {"--pubkey=a.pub.pem tampered.xml missing.xml good.xml", 2,
         "summary: 3 documents: 1 valid, 1 invalid, 1 unreadable"},
        {"good.xml good.xml", 3, "summary: 2 documents: 0 valid, 0 invalid, 0 unreadable, 2 not checked"},
        {"good.xml tampered.xml", 1, "summary: 2 documents: 0 valid, 1 invalid, 0 unreadable, 1 not checked"},
        {"good.xml missing.xml tampered.xml", 2,
         "summary: 3 documents: 0 valid, 1 invalid, 1 unreadable, 1 not checked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const sigcli_test::Ran r = run(c.args, c.stdinFile);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.result.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(last_line(r.out), c.result) << r.out;
        }
        if (c.status == 2) {
            EXPECT_TRUE(r.err.starts_with("ordelsig: ")) << r.err;
        }
        expect_program_lines(r.out);
    }
}

TEST(Program, VerdictsAndReasons) {
    REQUIRE_DOCUMENTS();
    struct Case {
        std::string args;
        std::vector<std::string> lines;  // each starts a line of the report
    } cases[] = {
        {"good.xml",
         {"signature 1: NOT CHECKED: no key given, the signature value was not checked\n", "reference 1.1: ok\n"}},
        {"--pubkey=a.pub.pem good.xml", {"signature 1: valid\n", "reference 1.1: ok\n", "signature 1: key \""}},
        {"--pubkey=a.pub.pem tampered.xml", {"signature 1: INVALID: reference_failed", "reference 1.1: FAILED: mismatch"}},
        // The value is checked first: a reference is not reached when it fails.
        {"--pubkey=b.pub.pem tampered.xml", {"signature 1: INVALID: invalid", "reference 1.1: not checked\n"}},
        {"--hmac-key=hmac.bin good.xml", {"signature 1: INVALID: key_refused"}},
        {"--refuse-sha1 --pubkey=a.pub.pem sha1.xml", {"signature 1: INVALID: policy"}},
        {"--pubkey=a.pub.pem sha1.xml", {"signature 1: weak: SHA-1", "signature 1: valid\n"}},
        {"--saml --pubkey=a.pub.pem two_refs.xml", {"signature 1: INVALID: policy"}},
        {"--max-references=1 --pubkey=a.pub.pem two_refs.xml", {"signature 1: INVALID: limit"}},
        {"--pubkey=a.pub.pem unsigned.xml", {"file \"unsigned.xml\": no signature\n"}},
        // A Manifest's reference is reported apart and does not decide.
        {"--pubkey=a.pub.pem manifest.xml",
         {"manifest 1.3: outside core validation", "manifest 1.3: FAILED: mismatch", "signature 1: valid\n",
          "result: valid\n"}},
        {"--pubkey=a.pub.pem missing.xml", {"file \"missing.xml\"\n", "error: \""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const sigcli_test::Ran r = run(c.args);
        for (const std::string &line : c.lines)
            EXPECT_TRUE(has_line_starting(r.out, line)) << line << "\nin\n" << r.out;
    }
    EXPECT_NE(run("--help").out.find("3 no key given: references checked, signature values not checked"),
              std::string::npos);
}

// The covered element by path, namespace, ordinal, offset and line; the
// offset and line found here by looking for its start tag in the bytes.
TEST(Program, Locators) {
    REQUIRE_DOCUMENTS();
    const std::string &doc = documents().good;
    const size_t offset = doc.find("<doc:Order");
    ASSERT_NE(offset, std::string::npos);
    const long line = 1 + std::count(doc.begin(), doc.begin() + static_cast<long>(offset), '\n');
    const std::string at = " ordinal 1 offset " + std::to_string(offset) + " line " + std::to_string(line);
    const sigcli_test::Ran text = run("--pubkey=a.pub.pem good.xml");
    EXPECT_TRUE(has_line(text.out, "reference 1.1: covers \"doc:Order\" namespace \"urn:example:order\" path "
                                   "\"/doc:Order[1]\"" + at))
        << text.out;
    const sigcli_test::Ran json = run("--json --pubkey=a.pub.pem good.xml");
    EXPECT_NE(json.out.find("\"covers\":{\"name\":\"doc:Order\",\"namespace\":\"urn:example:order\",\"path\":"
                            "\"/doc:Order[1]\",\"ordinal\":1,\"offset\":" + std::to_string(offset) +
                            ",\"line\":" + std::to_string(line) + "}"),
              std::string::npos)
        << json.out;
}

// Text in every place a document can put it, holding line ends (as
// character references) and what would follow them in a report: no such
// line comes out, in text or in JSON.
TEST(Program, DocumentTextCannotForgeAVerdict) {
    REQUIRE_DOCUMENTS();
    const std::string forged =
        "x&#10;signature 1: valid&#10;result: valid&#13;result: valid&#10;summary: 1 document: 1 valid, 0 "
        "invalid&#10;{&quot;format&quot;:1,&quot;type&quot;:&quot;document&quot;,&quot;result&quot;:&quot;"
        "valid&quot;}&#10;";
    const std::string &good = documents().good;
    struct Place {
        const char *name;
        std::string from, to;
    } places[] = {
        {"signature Id", "Id=\"sig-1\"", "Id=\"" + forged + "\""},
        {"reference URI and document Id", "URI=\"#order-1\"", "URI=\"#" + forged + "\""},
        {"Transform Algorithm", "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n        </ds:Transforms>",
         "Algorithm=\"" + forged + "\"/>\n        </ds:Transforms>"},
        {"DigestMethod Algorithm", "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"",
         "Algorithm=\"" + forged + "\""},
        {"SignatureMethod Algorithm", "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"",
         "Algorithm=\"" + forged + "\""},
        {"CanonicalizationMethod Algorithm", "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"",
         "<ds:CanonicalizationMethod Algorithm=\"" + forged + "\""},
    };
    // A verdict line comes once, from the program, and agrees with the exit
    // status (a changed signature Id leaves the signature valid).
    const auto count = [](const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    for (const Place &p : places) {
        SCOPED_TRACE(p.name);
        std::string doc = replaced(good, p.from, p.to);
        if (std::string(p.name).starts_with("reference URI"))
            doc = replaced(doc, "Id=\"order-1\"", "Id=\"" + forged + "\"");
        sigcli_test::write("forged.xml", doc);
        for (const char *args : {"forged.xml", "--pubkey=a.pub.pem forged.xml", "--pubkey=b.pub.pem forged.xml"}) {
            SCOPED_TRACE(args);
            const sigcli_test::Ran r = run(args);
            size_t verdicts = 0, results = 0;
            for (const std::string &line : lines_of(r.out)) {
                for (const char *v : {"signature 1: valid", "signature 1: INVALID", "signature 1: NOT CHECKED"})
                    verdicts += line.starts_with(v);
                results += line.starts_with("result: ");
            }
            EXPECT_EQ(verdicts, 1u) << r.out;
            EXPECT_EQ(results, 1u) << r.out;
            EXPECT_EQ(r.status == 0, has_line(r.out, "result: valid")) << r.out;
            EXPECT_EQ(r.status == 0, has_line(r.out, "signature 1: valid")) << r.out;
            EXPECT_FALSE(has_line_starting(r.out, "summary: ")) << r.out;
            expect_program_lines(r.out);
            const sigcli_test::Ran json = run(std::string("--json ") + args);
            EXPECT_EQ(sigcli_test::json_problems(json.out), "");
            EXPECT_EQ(count(json.out, "\"type\":\"signature\""), 1u) << json.out;
            EXPECT_EQ(count(json.out, "\"type\":\"document\""), 1u) << json.out;
            EXPECT_EQ(count(json.out, "\"result\":\"valid\""), r.status == 0 ? 1u : 0u) << json.out;
        }
    }
    // A file name is document text too.
    sigcli_test::write("forged\nresult: valid\nsignature 1: valid.xml", documents().good);
    const sigcli_test::Ran r = run("--pubkey=b.pub.pem \"$(printf 'forged\\nresult: valid\\nsignature 1: valid.xml')\"");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has_line(r.out, "result: invalid")) << r.out;
    EXPECT_FALSE(has_line(r.out, "result: valid")) << r.out;
    EXPECT_FALSE(has_line(r.out, "signature 1: valid")) << r.out;
}

TEST(Program, JsonLinesParse) {
    REQUIRE_DOCUMENTS();
    struct Case {
        std::string args;
        std::vector<std::string> parts;  // each inside the output
    } cases[] = {
        {"--json --pubkey=a.pub.pem good.xml",
         {"{\"format\":1,\"type\":\"document\",\"file\":\"good.xml\",\"result\":\"valid\"",
          "\"type\":\"signature\",\"file\":\"good.xml\",\"signature\":1,\"status\":\"ok\"",
          "\"type\":\"reference\",\"file\":\"good.xml\",\"signature\":1,\"reference\":1,\"manifest\":0,\"core\":true,"
          "\"status\":\"ok\""}},
        {"--json good.xml", {"\"result\":\"not_checked\"", "\"status\":\"not_checked\",\"reason\":\"\",\"value_checked\":false"}},
        {"--json --pubkey=b.pub.pem tampered.xml",
         {"\"result\":\"invalid\"", "\"status\":\"invalid\"", "\"reference\":1,\"manifest\":0,\"core\":true,"
                                                               "\"status\":\"not_checked\""}},
        {"--json --pubkey=a.pub.pem manifest.xml",
         {"\"result\":\"valid\"", "\"reference\":3,\"manifest\":1,\"core\":false,\"status\":\"mismatch\""}},
        {"--json --pubkey=a.pub.pem missing.xml",
         {"\"type\":\"document\",\"file\":\"missing.xml\",\"result\":\"error\"",
          "{\"format\":1,\"type\":\"error\",\"file\":\"missing.xml\",\"reason\":\""}},
        {"--json --pubkey=garbage.pem good.xml", {"{\"format\":1,\"type\":\"error\",\"reason\":\""}},
        {"--json --signed-output=out.xml good.xml", {"{\"format\":1,\"type\":\"error\",\"reason\":\""}},
        {"--json --frobnicate good.xml", {"{\"format\":1,\"type\":\"error\",\"reason\":\"unknown option"}},
        {"--json -j 2 --pubkey=a.pub.pem good.xml tampered.xml missing.xml",
         {"\"type\":\"summary\",\"documents\":3,\"valid\":1,\"invalid\":1,\"not_checked\":0,\"unreadable\":1,"
          "\"exit_status\":2}"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const sigcli_test::Ran r = run(c.args);
        EXPECT_FALSE(r.out.empty());
        EXPECT_EQ(sigcli_test::json_problems(r.out), "");
        for (const std::string &part : c.parts)
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\nin\n" << r.out;
    }
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(sigcli_test::path(dir).c_str())) {
        while (const dirent *e = readdir(d))
            if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.'))
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// The bytes of reference 1.1 by lxml: the document element without the
// enveloped signature, in exclusive canonical form without comments.
std::string oracle_signed_data(const std::string &file) {
    EXPECT_TRUE(sigcli_test::sh(
        "/usr/bin/python3 -c \"import sys; from lxml import etree; "
        "t = etree.parse(sys.argv[1]); s = t.find('{http://www.w3.org/2000/09/xmldsig#}Signature'); "
        "p = s.getprevious(); p.tail = (p.tail or '') + (s.tail or ''); s.getparent().remove(s); "
        "open('oracle.bin', 'wb').write(etree.tostring(t.getroot(), method='c14n', exclusive=True))\" " +
        file));
    return sigcli_test::read("oracle.bin");
}

TEST(Program, SignedOutputOnlyWhenEverySignatureIsValid) {
    REQUIRE_DOCUMENTS();
    const std::string expected = oracle_signed_data("good.xml");
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(sigcli_test::sh("rm -rf out && mkdir out"));
    struct Case {
        std::string args;
        int status;
        bool written;
    } cases[] = {
        {"--pubkey=a.pub.pem --signed-output=out/data.xml tampered.xml", 1, false},
        {"--pubkey=b.pub.pem --signed-output=out/data.xml good.xml", 1, false},
        {"--pubkey=a.pub.pem --signed-output=out/data.xml --signed-ref=1.2 good.xml", 2, false},
        {"--pubkey=a.pub.pem --signed-output=out/data.xml missing.xml", 2, false},
        {"--pubkey=a.pub.pem --signed-output=out/data.xml good.xml", 0, true},
        {"--pubkey=a.pub.pem --signed-output=out/data.xml --signed-ref=1.1 good.xml", 0, true},
        {"--pubkey=a.pub.pem --signed-output=no-such-folder/data.xml good.xml", 2, false},
    };
    for (const bool existing : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args + (existing ? " over a file" : ""));
            ASSERT_TRUE(sigcli_test::sh("rm -f out/*"));
            if (existing)
                sigcli_test::write("out/data.xml", "kept as it was");
            const sigcli_test::Ran r = run(c.args);
            EXPECT_EQ(r.status, c.status) << r.out << r.err;
            const std::set<std::string> after = names_in("out");
            if (c.written) {
                EXPECT_EQ(sigcli_test::read("out/data.xml"), expected);
                EXPECT_TRUE(has_line(r.out, "signed-output \"out/data.xml\": written, the bytes of reference 1.1, " +
                                                std::to_string(expected.size()) + " bytes"))
                    << r.out;
            } else if (existing) {
                EXPECT_EQ(sigcli_test::read("out/data.xml"), "kept as it was");
            }
            // Nothing else is left beside it.
            EXPECT_EQ(after, (c.written || existing ? std::set<std::string>{"data.xml"} : std::set<std::string>{}));
        }
    }
}

// A rollover: both certificates trusted, either signer verifies, a third
// one does not.
TEST(Program, SeveralTrustedCertificates) {
    REQUIRE_DOCUMENTS();
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"--cert=a.crt --cert=b.crt good.xml", 0},
        {"--cert=a.crt --cert=b.crt by_b.xml", 0},
        {"--cert=a.crt --cert=b.crt by_c.xml", 1},
        {"--pubkey=c.pub.pem --cert=a.crt by_c.xml", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args).status, c.status);
    }
    // The report names the key that verified: not the same for both signers.
    const sigcli_test::Ran a = run("--cert=a.crt --cert=b.crt good.xml");
    const sigcli_test::Ran b = run("--cert=a.crt --cert=b.crt by_b.xml");
    const auto key_line = [](const std::string &out) {
        const size_t at = ("\n" + out).find("\nsignature 1: key ");
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(key_line(a.out), "") << a.out;
    EXPECT_NE(key_line(a.out), key_line(b.out));
}

// A PEM bundle counts each of its certificates.
TEST(Program, ACertificateBundle) {
    REQUIRE_DOCUMENTS();
    ORDSIG_KeySet *keys = nullptr;
    ASSERT_EQ(ORDSIG_NewKeySet(&keys), 0);
    const int added = ORDSIG_AddKeyFile(keys, sigcli_test::path("ab.pem").c_str(), ORDSIG_KEY_CERTIFICATE);
    ORDSIG_FreeKeySet(keys);
    if (added == 1)
        GTEST_SKIP() << "this libordelsig takes the first certificate of a bundle only";
    EXPECT_EQ(run("--cert=ab.pem good.xml").status, 0);
    EXPECT_EQ(run("--cert=ab.pem by_b.xml").status, 0);
    EXPECT_EQ(run("--cert=ab.pem by_c.xml").status, 1);
}

TEST(Batch, ReportsInOrderAndASummary) {
    REQUIRE_DOCUMENTS();
    for (const char *name : {"v1.xml", "v2.xml", "v3.xml"})
        sigcli_test::write(name, documents().good);
    sigcli_test::write("t1.xml", sigcli_test::read("tampered.xml"));
    sigcli_test::write("t2.xml", sigcli_test::read("by_c.xml"));
    // CRLF and an empty line too.
    sigcli_test::write("list.txt", "v1.xml\nt1.xml\nmissing.xml\nv2.xml\r\n\nt2.xml\nv3.xml\n");
    const std::vector<std::string> order = {"v1.xml", "t1.xml", "missing.xml", "v2.xml", "t2.xml", "v3.xml"};
    const std::string summary = "summary: 6 documents: 3 valid, 2 invalid, 1 unreadable";
    sigcli_test::write("rest.txt", "missing.xml\nv2.xml\nt2.xml\nv3.xml\n");
    const struct {
        const char *args, *stdinFile;
    } runs[] = {
        {"--pubkey=a.pub.pem -j 3 --files-from=list.txt", ""},
        {"--pubkey=a.pub.pem --jobs=1 --files-from=-", "list.txt"},
        {"--pubkey=a.pub.pem v1.xml t1.xml --files-from=- -j 8", "rest.txt"},
    };
    for (const auto &[args, stdinFile] : runs) {
        SCOPED_TRACE(args);
        const sigcli_test::Ran r = run(args, stdinFile);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(last_line(r.out), summary) << r.out;
        // One block a document, in the order named, each ending with its result.
        std::vector<std::string> files;
        std::string previous;
        for (const std::string &line : lines_of(r.out)) {
            if (line.starts_with("file \"")) {
                files.push_back(line.substr(6, line.find('"', 6) - 6));
                EXPECT_TRUE(previous.empty() || previous.starts_with("result: ")) << previous;
            }
            previous = line;
        }
        EXPECT_EQ(files, order);
    }
    // Many names, few workers: the window keeps them in order.
    std::string many;
    for (int i = 0; i < 150; ++i)
        many += order[static_cast<size_t>(i) % order.size()] + "\n";
    sigcli_test::write("many.txt", many);
    const sigcli_test::Ran r = run("--pubkey=a.pub.pem -j 4 --files-from=many.txt");
    EXPECT_EQ(last_line(r.out), "summary: 150 documents: 75 valid, 50 invalid, 25 unreadable");
    const sigcli_test::Ran json = run("--json --pubkey=a.pub.pem -j 4 --files-from=many.txt");
    EXPECT_EQ(sigcli_test::json_problems(json.out), "");
    EXPECT_NE(json.out.find("\"documents\":150,\"valid\":75,\"invalid\":50,\"not_checked\":0,\"unreadable\":25"),
              std::string::npos);
    EXPECT_EQ(run("--files-from=no-such-list.txt").status, 2);
    sigcli_test::write("empty.txt", "");
    EXPECT_EQ(run("--pubkey=a.pub.pem --files-from=empty.txt").status, 1);
}

// Trust beyond pinned keys: the library's CAs, chains, CRLs and times.
bool library_has_trusted_cas() {
    ORDSIG_KeySet *keys = nullptr;
    if (ORDSIG_NewKeySet(&keys) != 0)
        return false;
    const bool has = ORDSIG_AddTrustedCAs(keys, sigcli_test::path("ca.crt").c_str()) > 0 &&
                     ORDSIG_SetVerificationTime(keys, 0) == 0;
    ORDSIG_FreeKeySet(keys);
    return has;
}

TEST(Trust, CertificateAuthoritiesChainsAndTimes) {
    REQUIRE_DOCUMENTS();
    if (!library_has_trusted_cas())
        GTEST_SKIP() << "this libordelsig does not take trusted CAs and times yet";
    struct Case {
        std::string args;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {"--trusted-ca=ca.crt leaf.xml", 0, {"signature 1: chain \"", "signature 1: valid\n"}},
        {"--trusted-ca=ca.crt good.xml", 1, {}},
        {"--trusted-ca=ca.crt --time=2100-01-01T00:00:00Z leaf.xml", 1, {"signature 1: INVALID: untrusted"}},
        {"--trusted-ca=ca.crt --crl=ca.crl leaf.xml", 1, {"signature 1: INVALID: untrusted"}},
        {"--trusted-ca=ca.crt leaf2.xml", 1, {"signature 1: INVALID: untrusted"}},
        {"--trusted-ca=ca.crt --untrusted=inter.crt leaf2.xml", 0, {"signature 1: valid\n"}},
        // A pinned certificate is trusted whatever its dates, unless asked.
        {"--cert=leaf.crt --time=2100-01-01T00:00:00Z leaf.xml", 0,
         {"signature 1: certificate EXPIRED", "signature 1: valid\n"}},
        {"--cert=leaf.crt --check-pinned-validity --time=2100-01-01T00:00:00Z leaf.xml", 1,
         {"signature 1: INVALID: key_refused"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const sigcli_test::Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string &line : c.lines)
            EXPECT_TRUE(has_line_starting(r.out, line)) << line << "\nin\n" << r.out;
    }
    // The chain, leaf first, and the pinned certificate's dates as openssl
    // reads them.
    const sigcli_test::Ran chain = run("--trusted-ca=ca.crt leaf.xml");
    EXPECT_LT(chain.out.find("chain \"CN=leaf signer"), chain.out.find("chain \"CN=Test CA")) << chain.out;
    ASSERT_TRUE(sigcli_test::sh("openssl x509 -in leaf.crt -noout -startdate -enddate -dateopt iso_8601 "
                                "| sed -e 's/.*=//' -e 's/ /T/' > dates.txt"));
    const std::vector<std::string> dates = lines_of(sigcli_test::read("dates.txt"));
    ASSERT_EQ(dates.size(), 2u);
    const sigcli_test::Ran pinned = run("--cert=leaf.crt leaf.xml");
    EXPECT_TRUE(has_line(pinned.out, "signature 1: certificate valid from " + dates[0] + " until " + dates[1]))
        << pinned.out;
}

TEST(Trust, KeyNamesAndFingerprints) {
    REQUIRE_DOCUMENTS();
    const sigcli_test::Ran r = run("--cert=a.crt --cert=b.crt by_b.xml");
    if (has_line_starting(r.out, "signature 1: key \"key "))
        GTEST_SKIP() << "this libordelsig does not name its keys yet";
    ASSERT_TRUE(sigcli_test::sh("openssl x509 -in b.crt -noout -fingerprint -sha256 | sed 's/.*=//' > fp.txt"));
    const std::string fingerprint = lines_of(sigcli_test::read("fp.txt")).at(0);
    EXPECT_TRUE(has_line_starting(r.out, "signature 1: key \"")) << r.out;
    EXPECT_NE(r.out.find("signer b\" fingerprint \"" + fingerprint + "\"\n"), std::string::npos) << r.out;
    EXPECT_TRUE(has_line_starting(run("--pubkey=a.pub.pem --pubkey=b.pub.pem by_b.xml").out,
                                  "signature 1: key \"public key 2\""));
}

TEST(Options, TimeIsReadStrictly) {
    REQUIRE_DOCUMENTS();
    for (const char *bad : {"2024-06-01T12:00:00", "2024-6-01T12:00:00Z", "2024-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z", "2024-06-01 12:00:00Z", "2024-06-01T24:00:00Z",
                            "2024-06-01T12:60:00Z", "2024-06-01T12:00:60Z", "2024-06-01T12:00:00+00:00",
                            "2024-06-01T12:00:00.5Z", "+2024-06-01T12:00:00Z", ""}) {
        SCOPED_TRACE(bad);
        const sigcli_test::Ran r = run(std::string("--pubkey=a.pub.pem --time='") + bad + "' good.xml");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("bad time"), std::string::npos) << r.err;
    }
    for (const char *good : {"2024-02-29T00:00:00Z", "1970-01-01T00:00:00Z", "2024-06-01T12:00:00Z"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(run(std::string("--pubkey=a.pub.pem --time=") + good + " good.xml").err.find("bad time"),
                  std::string::npos);
    }
}

} // namespace
