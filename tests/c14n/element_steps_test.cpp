// Elements without attributes: tags written in the handlers' quick paths
// (names up to 16 bytes), the end tag from the length kept at the start, and
// the exclusive namespace step skipped for a child of the same prefix as its
// parent (also one with only unprefixed attributes), against the general
// paths where they cannot be.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ordelcore.h"

namespace {

std::string canonical(const std::string &doc, uint32_t options, const char *selector = nullptr) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), selector, nullptr,
                                     options);
    if (n < 0) return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), selector, nullptr,
                                 options),
              n);
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(ElementSteps, ExclusiveNamespaceOfChildrenWithAndWithoutTheParentsPrefix) {
    struct Case {
        const char *doc;
        uint32_t selection;
        const char *selector;
        const char *expected;
    };
    const Case cases[] = {
        {"<a:x xmlns:a='urn:u'><a:y><a:z/></a:y></a:x>", 0, nullptr,
         "<a:x xmlns:a=\"urn:u\"><a:y><a:z></a:z></a:y></a:x>"},
        {"<r xmlns:a='urn:u' xmlns:b='urn:v'><a:x><b:y/></a:x></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\"><b:y xmlns:b=\"urn:v\"></b:y></a:x></r>"},
        // Siblings: the first one's binding ended with it.
        {"<r xmlns:a='urn:u'><a:x/><a:y/></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\"></a:x><a:y xmlns:a=\"urn:u\"></a:y></r>"},
        {"<x xmlns='urn:u'><y><z/></y></x>", 0, nullptr, "<x xmlns=\"urn:u\"><y><z></z></y></x>"},
        {"<x xmlns='urn:u'><y xmlns='urn:v'><z/></y></x>", 0, nullptr,
         "<x xmlns=\"urn:u\"><y xmlns=\"urn:v\"><z></z></y></x>"},
        {"<x xmlns='urn:u'><y xmlns=''><z/></y></x>", 0, nullptr, "<x xmlns=\"urn:u\"><y xmlns=\"\"><z></z></y></x>"},
        // A prefix that begins with the parent's.
        {"<r xmlns:a='urn:u' xmlns:ab='urn:v'><a:x><ab:y><a:z/></ab:y></a:x></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\"><ab:y xmlns:ab=\"urn:v\"><a:z></a:z></ab:y></a:x></r>"},
        // A prefix of the same length as the parent's.
        {"<r xmlns:ab='urn:u' xmlns:ac='urn:v'><ab:x><ac:y><ac:z/></ac:y></ab:x></r>", 0, nullptr,
         "<r><ab:x xmlns:ab=\"urn:u\"><ac:y xmlns:ac=\"urn:v\"><ac:z></ac:z></ac:y></ab:x></r>"},
        // Names of 16, 17 and 18 bytes, the last ones also of a new prefix.
        {"<p:abcdefghijklmn xmlns:p='urn:u'><p:abcdefghijklmno><p:abcdefghijklmnop>"
         "<q:abcdefghijklmnop xmlns:q='urn:q'><q:b/></q:abcdefghijklmnop>"
         "</p:abcdefghijklmnop></p:abcdefghijklmno></p:abcdefghijklmn>",
         0, nullptr,
         "<p:abcdefghijklmn xmlns:p=\"urn:u\"><p:abcdefghijklmno><p:abcdefghijklmnop>"
         "<q:abcdefghijklmnop xmlns:q=\"urn:q\"><q:b></q:b></q:abcdefghijklmnop>"
         "</p:abcdefghijklmnop></p:abcdefghijklmno></p:abcdefghijklmn>"},
        {"<a:x xmlns:a='urn:u' xmlns='urn:d'><y/></a:x>", 0, nullptr,
         "<a:x xmlns:a=\"urn:u\"><y xmlns=\"urn:d\"></y></a:x>"},
        {"<a:x xmlns:a='urn:u'>t<!--c--><a:y/></a:x>", 0, nullptr, "<a:x xmlns:a=\"urn:u\">t<a:y></a:y></a:x>"},
        {"<r xmlns:a='urn:u'><a:x><a:y a:k='1'><a:z/></a:y></a:x></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\"><a:y a:k=\"1\"><a:z></a:z></a:y></a:x></r>"},
        // Attributes without prefix or namespace leave the step as for none;
        // a prefixed one, a declaration or an xml: attribute does not
        // (expected forms: xmllint --exc-c14n, and lxml for the subset).
        {"<a:x xmlns:a='urn:u'><a:y k='1'><a:z j='2'/></a:y></a:x>", 0, nullptr,
         "<a:x xmlns:a=\"urn:u\"><a:y k=\"1\"><a:z j=\"2\"></a:z></a:y></a:x>"},
        {"<x xmlns='urn:u'><y k='1'><z j='2'/></y></x>", 0, nullptr,
         "<x xmlns=\"urn:u\"><y k=\"1\"><z j=\"2\"></z></y></x>"},
        {"<r xmlns:a='urn:u'><a:x k='1'/><a:y j='2'/></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\" k=\"1\"></a:x><a:y xmlns:a=\"urn:u\" j=\"2\"></a:y></r>"},
        {"<r xmlns:a='urn:u' xmlns:b='urn:v'><a:x><a:y b:j='2' k='1'/></a:x></r>", 0, nullptr,
         "<r><a:x xmlns:a=\"urn:u\"><a:y xmlns:b=\"urn:v\" k=\"1\" b:j=\"2\"></a:y></a:x></r>"},
        {"<a:x xmlns:a='urn:u'><a:y k='1' xmlns:a='urn:w'><a:z/></a:y></a:x>", 0, nullptr,
         "<a:x xmlns:a=\"urn:u\"><a:y xmlns:a=\"urn:w\" k=\"1\"><a:z></a:z></a:y></a:x>"},
        {"<x xmlns='urn:u'><y k='1' xml:lang='en'><z/></y></x>", 0, nullptr,
         "<x xmlns=\"urn:u\"><y k=\"1\" xml:lang=\"en\"><z></z></y></x>"},
        {"<a:x xmlns:a='urn:u'><a:y k='1'><a:z j='2'/></a:y></a:x>", C14N_SEL_SUBSET_BYTAG, "a:y",
         "<a:y xmlns:a=\"urn:u\" k=\"1\"><a:z j=\"2\"></a:z></a:y>"},
        // The parent is not written: its child writes the binding.
        {"<a:x xmlns:a='urn:u'><a:y><a:z/></a:y></a:x>", C14N_SEL_SUBSET_BYTAG, "a:y",
         "<a:y xmlns:a=\"urn:u\"><a:z></a:z></a:y>"},
        {"<a:r xmlns:a='urn:u'><a:x><a:y/></a:x><a:z><a:w/></a:z></a:r>", C14N_SEL_EXCLUDE_BYTAG, "a:x",
         "<a:r xmlns:a=\"urn:u\"><a:z><a:w></a:w></a:z></a:r>"},
        {"<r xmlns:a='urn:u'><a:x><a:y/></a:x><a:z><a:w/></a:z></r>", C14N_SEL_EXCLUDE_BYTAG, "a:x",
         "<r><a:z xmlns:a=\"urn:u\"><a:w></a:w></a:z></r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(canonical(c.doc, C14N_OPT_EXCLUSIVE | c.selection, c.selector), c.expected);
    }
}

// Names of many lengths nested deeper than the first room for their lengths,
// with tags across the ends of the output stage.
TEST(ElementSteps, EndTagsOfDeepNestingWithNamesOfManyLengths) {
    std::string doc, expected, tail, expectedTail;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "n" + std::string(static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
        doc += "<" + name + ">";
        expected += "<" + name + ">";
        tail = "</" + name + ">" + tail;
    }
    doc += "<leaf/>" + tail;
    expected += "<leaf></leaf>" + tail;
    for (uint32_t options : {0u, static_cast<uint32_t>(C14N_OPT_EXCLUSIVE)}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(canonical(doc, options), expected);
    }
}

}  // namespace
