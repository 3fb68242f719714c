// Canonical forms: short cases inline, golden pairs in cases/, and the
// examples of the W3C recommendations from the shared conformance material.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../canonical.h"
#include "ordelcore.h"

namespace {

// Short names keep the table rows readable. Options combine with a bitwise or, as in EXC | SUB for
// an exclusive run over a selected element.
constexpr uint32_t EXC = C14N_OPT_EXCLUSIVE;
constexpr uint32_t COM = C14N_OPT_WITH_COMMENTS;
constexpr uint32_t FLAT = C14N_OPT_FLATTEN;
// These four decide how the selector is read: as a tag name with an optional position, or as an id
// value with an optional attribute name. Subset keeps only the element found, and exclude keeps
// everything but that element.
constexpr uint32_t SUB = C14N_SEL_SUBSET_BYTAG;
constexpr uint32_t EXCL = C14N_SEL_EXCLUDE_BYTAG;
constexpr uint32_t SUBID = C14N_SEL_SUBSET_BYID;
constexpr uint32_t EXCLID = C14N_SEL_EXCLUDE_BYID;

// Rows are brace lists filled by position, so a field added or moved here shifts the meaning of
// every table below.
struct Case {
    const char *label;
    const char *doc;
    uint32_t options;
    // Null in rows that select nothing; an empty string is a real selector, and one that matches
    // no tag.
    const char *selector;
    // Null for no list. It affects exclusive runs only, which the row "prefix list is ignored"
    // checks for the inclusive form.
    const char *prefixes;
    int code;          // 0 for success
    const char *text;  // expected on success
};

// The trace puts the label and document in front of any failure, since the line number alone would
// be the same for all rows. A mismatch in text or error code lets the next rows run.
void run_cases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.doc);
        const Result r = canonicalize(c.doc, c.options, c.selector, c.prefixes);
        // An error row checks the code alone, so its text field is only a placeholder.
        if (c.code != 0) {
            EXPECT_EQ(r.code, c.code);
            continue;
        }
        // A 0 in the row stands for any non-negative result and is not compared itself. A failed
        // assertion leaves run_cases, so the rows after it are not run.
        ASSERT_GE(r.code, 0);
        EXPECT_EQ(r.text, c.text);
    }
}

// In the attribute order row, declarations come first, the default before the prefixes a and b.
// Attributes follow, sorted by namespace URI and then local name: a and z have no namespace, b:c
// is in u2 and a:d in u3, so b:c precedes a:d although its prefix sorts later. When both prefixes
// are bound to the same URI, local name y goes before z.
TEST(Rendering, TagsTextCommentsAndInstructions) {
    // A literal tab or newline in an attribute value becomes a space during parsing, while one
    // written as a character reference survives and is written as a reference again. Outside the
    // document element, whitespace is dropped, and each comment or instruction is set off by one
    // newline: after it when it stands before the element, before it when it stands behind.
    // Flatten removes text nodes made of whitespace alone, so the spaces around x stay, as do
    // those that came from CDATA.
    run_cases({
        {"empty element", "<a/>", 0, nullptr, nullptr, 0, "<a></a>"},
        {"tag spacing", "<a  b = 'x' />", 0, nullptr, nullptr, 0, "<a b=\"x\"></a>"},
        {"attribute order",
         "<e z=\"1\" xmlns:b=\"u2\" a=\"2\" b:c=\"3\" xmlns=\"u1\" xmlns:a=\"u3\" a:d=\"4\"/>", 0,
         nullptr, nullptr, 0,
         "<e xmlns=\"u1\" xmlns:a=\"u3\" xmlns:b=\"u2\" a=\"2\" z=\"1\" b:c=\"3\" a:d=\"4\"></e>"},
        {"same namespace, local name decides",
         "<e xmlns:a=\"u\" xmlns:b=\"u\" a:z=\"1\" b:y=\"2\"/>", 0, nullptr, nullptr, 0,
         "<e xmlns:a=\"u\" xmlns:b=\"u\" b:y=\"2\" a:z=\"1\"></e>"},
        {"attribute escapes", "<a v=\"&lt;>&quot;&amp;&#9;&#10;&#13;\"/>", 0, nullptr, nullptr, 0,
         "<a v=\"&lt;>&quot;&amp;&#x9;&#xA;&#xD;\"></a>"},
        {"literal whitespace in values is normalized", "<a v=\"x\ty\nz\"/>", 0, nullptr, nullptr,
         0, "<a v=\"x y z\"></a>"},
        {"text escapes", "<a>&amp;&lt;&gt;\"&#13;'\t\n</a>", 0, nullptr, nullptr, 0,
         "<a>&amp;&lt;&gt;\"&#xD;'\t\n</a>"},
        {"CDATA", "<a><![CDATA[a<b]]></a>", 0, nullptr, nullptr, 0, "<a>a&lt;b</a>"},
        {"comments around the element", "<!--c--><a/><!--d-->", COM, nullptr, nullptr, 0,
         "<!--c-->\n<a></a>\n<!--d-->"},
        {"comments dropped", "<!--c--><a/><!--d-->", 0, nullptr, nullptr, 0, "<a></a>"},
        {"comment inside", "<a><!--x--></a>", COM, nullptr, nullptr, 0, "<a><!--x--></a>"},
        {"comment copied as is", "<a><!--a&b<c--></a>", COM, nullptr, nullptr, 0,
         "<a><!--a&b<c--></a>"},
        {"instructions", "<?p x?><a><?q?></a><?r?>", 0, nullptr, nullptr, 0,
         "<?p x?>\n<a><?q?></a>\n<?r?>"},
        {"xml declaration", "<?xml version=\"1.0\" standalone=\"yes\"?>\n<a/>", 0, nullptr,
         nullptr, 0, "<a></a>"},
        {"whitespace outside the element", "\n<a/>\n\n", 0, nullptr, nullptr, 0, "<a></a>"},
        {"UTF-8 unchanged", "<a t=\"\xC3\xA9\">\xE4\xB8\xAD</a>", 0, nullptr, nullptr, 0,
         "<a t=\"\xC3\xA9\">\xE4\xB8\xAD</a>"},
        {"Latin-1 input", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xA9</a>", 0, nullptr,
         nullptr, 0, "<a>\xC2\xA9</a>"},
        {"flatten drops whitespace text", "<a> <b> x </b>\n\t</a>", FLAT, nullptr, nullptr, 0,
         "<a><b> x </b></a>"},
        {"flatten keeps CDATA spaces", "<a><![CDATA[  ]]></a>", FLAT, nullptr, nullptr, 0,
         "<a>  </a>"},
        {"no flatten", "<a> <b/>\n</a>", 0, nullptr, nullptr, 0, "<a> <b></b>\n</a>"},
    });
}

// The document type declaration is not part of the canonical form; what its
// internal subset holds besides declarations is.
TEST(Rendering, DocumentTypeDeclaration) {
    // The declaration vanishes but its effects stay. The default attribute z is added and sorted
    // after b. In the entity row, the reference to character 38 is resolved when the entity is
    // declared, leaving a reference to character 60; using the entity then yields a less-than sign
    // as text, which is escaped on output.
    run_cases({
        {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<a/>", 0, nullptr, nullptr, 0,
         "<a></a>"},
        // The DTD is not part of the canonical form, nor anything inside it.
        {"instruction in the internal subset", "<!DOCTYPE a [<?p?>]><a/>", 0, nullptr, nullptr, 0,
         "<a></a>"},
        {"comment in the internal subset", "<!DOCTYPE a [<!--c-->]><!--d--><a/>", COM, nullptr,
         nullptr, 0, "<!--d-->\n<a></a>"},
        {"default attribute", "<!DOCTYPE a [<!ATTLIST a z CDATA 'd'>]><a b='1'/>", 0, nullptr,
         nullptr, 0, "<a b=\"1\" z=\"d\"></a>"},
        {"internal entity", "<!DOCTYPE a [<!ENTITY e 'x&#38;#60;y'>]><a>&e;</a>", 0, nullptr,
         nullptr, 0, "<a>x&lt;y</a>"},
    });
}

TEST(Rendering, MalformedAndEmptyDocuments) {
    // Two codes are told apart: -9 when the document cannot be parsed, and -5 when a selection
    // finds nothing. An empty document gives -9 on its own but -5 with a selector, because no
    // element was ever matched.
    run_cases({
        {"empty document", "", 0, nullptr, nullptr, -9, ""},
        {"empty document with selection", "", SUB, "a", nullptr, -5, ""},
        {"unclosed", "<a><b>", 0, nullptr, nullptr, -9, ""},
        {"mismatched tags", "<a></b>", 0, nullptr, nullptr, -9, ""},
        {"undefined prefix", "<p:a/>", 0, nullptr, nullptr, -9, ""},
        // Skipping these would leave text silently out of the canonical form.
        {"undeclared entity", "<a>x&e;y</a>", 0, nullptr, nullptr, -9, ""},
        {"undeclared entity in a value", "<a b='&e;'/>", 0, nullptr, nullptr, -9, ""},
        {"undeclared entity after a DTD", "<!DOCTYPE a [<!ENTITY f 'x'>]><a>&e;</a>", 0, nullptr,
         nullptr, -9, ""},
        {"unparsed entity in content",
         "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'cases.tsv' NDATA n>]><a>&u;</a>", 0,
         nullptr, nullptr, -9, ""},
    });
}

// An id selector without an equals sign is compared with the attribute Id; with one, the part
// before it names the attribute and the part after it is the value, which may be empty. Only the
// first match counts, so excluding an Id on the document element succeeds with an empty text. A
// parse error inside the selected element gives -9, but one that comes before the element is
// reached gives -5.
TEST(Selection, SubsetsAndExclusions) {
    // Two b elements with different text show which one a position picks. Without a position the
    // first is taken, and b[3] runs past the two there are.
    const char *abcb = "<a><b>x</b><c/><b>y</b></a>";
    // Positions count start tags in document order, nested ones included: with b inside b and
    // another b after them, the outer is 1, the inner 2 and the last 3. The selected element ends
    // at its own end tag, not at the first one of the same name. Malformed positions give the same
    // -5 as a missing element.
    run_cases({
        {"subset b[1]", abcb, SUB, "b", nullptr, 0, "<b>x</b>"},
        {"subset b[2]", abcb, SUB, "b[2]", nullptr, 0, "<b>y</b>"},
        {"subset b[3]", abcb, SUB, "b[3]", nullptr, -5, ""},
        {"subset b[0]", abcb, SUB, "b[0]", nullptr, -5, ""},
        {"subset b[x]", abcb, SUB, "b[x]", nullptr, -5, ""},
        {"subset b[-1]", abcb, SUB, "b[-1]", nullptr, -5, ""},
        {"subset b[2]tail", abcb, SUB, "b[2]tail", nullptr, -5, ""},
        {"empty tag selects nothing", abcb, SUB, "", nullptr, -5, ""},
        {"prefix is part of the name", "<a><ds:S xmlns:ds='u'/><S/></a>", SUB, "S", nullptr, 0,
         "<S></S>"},
        {"excluding b keeps the whitespace around it", "<a> <b>x</b> </a>", EXCL, "b", nullptr, 0,
         "<a>  </a>"},
        {"excluding b with flatten", "<a> <b>x</b> </a>", EXCL | FLAT, "b", nullptr, 0,
         "<a></a>"},
        {"nested same name does not end the subset", "<a><b><b>z</b></b><c/></a>", SUB, "b",
         nullptr, 0, "<b><b>z</b></b>"},
        {"the inner b is counted", "<a><b><b>z</b></b><c/><b>w</b></a>", SUB, "b[3]", nullptr, 0,
         "<b>w</b>"},
        {"the inner b can be selected", "<a><b><b>z</b></b></a>", SUB, "b[2]", nullptr, 0,
         "<b>z</b>"},
        {"nested same name does not end the exclusion", "<a><b><b>z</b>q</b>r</a>", EXCL, "b",
         nullptr, 0, "<a>r</a>"},
        {"no match in exclude mode", "<a/>", EXCL, "zz", nullptr, -5, ""},
        {"subset drops what is outside", "<!--c--><?p?><a><b/></a><?q?>", SUB | COM, "b",
         nullptr, 0, "<b></b>"},
        {"excluded element hides its comments", "<a><b><!--x--></b><!--y--></a>", EXCL | COM, "b",
         nullptr, 0, "<a><!--y--></a>"},
        {"excluding the document element", "<?p?><a/><?q?>", EXCL, "a", nullptr, 0,
         "<?p?>\n\n<?q?>"},
        {"id selection", "<a><b Id='ref1'>t</b></a>", SUBID, "ref1", nullptr, 0,
         "<b Id=\"ref1\">t</b>"},
        {"named id selection", "<a><b Id='ref1'/><c myId='ref1'/></a>", SUBID, "myId=ref1",
         nullptr, 0, "<c myId=\"ref1\"></c>"},
        {"empty id value", "<a><b Id='x'/><c Id=''/></a>", SUBID, "Id=", nullptr, 0,
         "<c Id=\"\"></c>"},
        {"first id only", "<a Id='x'><b Id='x'/></a>", SUBID, "Id=x", nullptr, 0,
         "<a Id=\"x\"><b Id=\"x\"></b></a>"},
        {"excluding the first id", "<a Id='x'><b Id='x'/></a>", EXCLID, "Id=x", nullptr, 0, ""},
        {"id value after normalization", "<a><b Id=' x&#10;y'/></a>", SUBID, " x\ny", nullptr, 0,
         "<b Id=\" x&#xA;y\"></b>"},
        {"id name with prefix", "<a xmlns:w='u'><b w:Id='k'/></a>", SUBID | EXC, "w:Id=k",
         nullptr, 0, "<b xmlns:w=\"u\" w:Id=\"k\"></b>"},
        {"missing id", "<a Id='y'/>", SUBID, "x", nullptr, -5, ""},
        {"break off inside the subset", "<a><b><c>", SUB, "b", nullptr, -9, ""},
        {"error before the selected element", "<a><c></a><b/>", SUB, "b", nullptr, -5, ""},
    });
}

// A declaration is written only where it changes what the output already has in force. With p
// bound to u, then to w in b, a later sibling c that declares u again writes nothing, because the
// binding to w ended with b.
TEST(Namespaces, Inclusive) {
    // The top element of a subset takes over the namespace declarations and xml: attributes of its
    // ancestors, with the nearest value winning and its own values before those. Elements below it
    // inherit only through the output, so they do not repeat them. An xml: attribute is no
    // declaration and is therefore kept even where it repeats the parent's value.
    run_cases({
        {"redundant default", "<a xmlns=\"u\"><b xmlns=\"u\"/></a>", 0, nullptr, nullptr, 0,
         "<a xmlns=\"u\"><b></b></a>"},
        {"undeclared default", "<a xmlns=\"u\"><b xmlns=\"\"/></a>", 0, nullptr, nullptr, 0,
         "<a xmlns=\"u\"><b xmlns=\"\"></b></a>"},
        {"empty default at the top", "<a xmlns=\"\"/>", 0, nullptr, nullptr, 0, "<a></a>"},
        {"xml binding never written", "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", 0,
         nullptr, nullptr, 0, "<a></a>"},
        {"xml binding never written, exclusive",
         "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" xml:lang=\"en\"/>", EXC, nullptr,
         nullptr, 0, "<a xml:lang=\"en\"></a>"},
        {"redundant prefix", "<a xmlns:p=\"u\"><p:b xmlns:p=\"u\"/></a>", 0, nullptr, nullptr, 0,
         "<a xmlns:p=\"u\"><p:b></p:b></a>"},
        {"rebound prefix", "<a xmlns:p=\"u\"><b xmlns:p=\"w\"/></a>", 0, nullptr, nullptr, 0,
         "<a xmlns:p=\"u\"><b xmlns:p=\"w\"></b></a>"},
        {"rebinding ends with the element",
         "<a xmlns:p=\"u\"><b xmlns:p=\"w\"/><c xmlns:p=\"u\"/></a>", 0, nullptr, nullptr, 0,
         "<a xmlns:p=\"u\"><b xmlns:p=\"w\"></b><c></c></a>"},
        {"xml attributes stay where they stand",
         "<a xml:lang=\"en\"><b xml:lang=\"en\"/><c xml:lang=\"fr\"/><d/></a>", 0, nullptr, nullptr,
         0, "<a xml:lang=\"en\"><b xml:lang=\"en\"></b><c xml:lang=\"fr\"></c><d></d></a>"},
        {"apex inherits", "<a xmlns:p=\"u\" xml:lang=\"en\" xmlns=\"v\"><b/></a>", SUB, "b", nullptr,
         0, "<b xmlns=\"v\" xmlns:p=\"u\" xml:lang=\"en\"></b>"},
        {"apex without default", "<a xmlns=\"v\"><x xmlns=\"\"><b/></x></a>", SUB, "b", nullptr,
         0, "<b></b>"},
        // Nothing above the apex is output, so its own xmlns="" undeclares
        // nothing; it still hides the default in force for its content.
        {"apex's own empty default", "<a xmlns=\"v\"><b xmlns=\"\"><c/></b></a>", SUB, "b",
         nullptr, 0, "<b><c></c></b>"},
        {"apex's own empty default, exclusive", "<a xmlns=\"v\"><b xmlns=\"\"><c/></b></a>",
         SUB | EXC, "b", nullptr, 0, "<b><c></c></b>"},
        {"apex's own values win",
         "<a xmlns:p=\"u\" xml:lang=\"en\"><b xmlns:p=\"w\" xml:lang=\"de\"/></a>", SUB, "b",
         nullptr, 0, "<b xmlns:p=\"w\" xml:lang=\"de\"></b>"},
        {"below the apex nothing repeats",
         "<a xmlns:p=\"u\"><b><c xmlns:p=\"u\" xml:space=\"preserve\"/></b></a>", SUB, "b", nullptr,
         0, "<b xmlns:p=\"u\"><c xml:space=\"preserve\"></c></b>"},
        {"excluded declarations do not leak",
         "<a><x xmlns:p=\"u\"/><b xmlns:p=\"u\"/></a>", EXCL, "x", nullptr, 0,
         "<a><b xmlns:p=\"u\"></b></a>"},
        {"declarations of an excluded ancestor are in scope",
         "<r><a xmlns:p=\"u\"><b/></a></r>", SUB, "b", nullptr, 0, "<b xmlns:p=\"u\"></b>"},
        {"prefix list is ignored", "<a xmlns:q=\"w\"><b/></a>", 0, nullptr, "q", 0,
         "<a xmlns:q=\"w\"><b></b></a>"},
    });
}

// A name that merely begins with "xmlns" is an ordinary attribute: written
// where it stands, never inherited, never taken for a declaration.
TEST(Namespaces, AttributeNamedLikeADeclaration) {
    // The inner attribute repeats the outer one with the same value: taken for a declaration it
    // would be dropped from b as redundant.
    const char *doc = "<a xmlnsfoo=\"1\"><b xmlnsfoo=\"1\"/></a>";
    // One expected text serves both modes, since an attribute without a prefix needs no
    // declaration.
    const char *whole = "<a xmlnsfoo=\"1\"><b xmlnsfoo=\"1\"></b></a>";
    // In the two subset rows b has no such attribute itself, so any output of it there would mean
    // that it was inherited from a.
    run_cases({
        {"inclusive", doc, 0, nullptr, nullptr, 0, whole},
        {"exclusive", doc, EXC, nullptr, nullptr, 0, whole},
        {"inclusive subset", "<a xmlnsfoo=\"1\"><b/></a>", SUB, "b", nullptr, 0, "<b></b>"},
        {"exclusive subset", "<a xmlnsfoo=\"1\"><b/></a>", SUB | EXC, "b", nullptr, 0, "<b></b>"},
    });
}

// A declaration is written at the element that uses its prefix in its own name or in an attribute,
// not where the input declares it. Prefixes in the list are written as in the inclusive form, used
// or not, and #default stands for the default namespace.
TEST(Namespaces, Exclusive) {
    // What counts is the nearest value written, not the nearest declared. With p written as u on a
    // and as v on b, c must write u again. If b only declares v without using p, u is still the
    // value in force and c writes nothing. A binding also ends with its element, so a sibling that
    // uses the same prefix writes it again.
    run_cases({
        {"unused prefix", "<a xmlns:p=\"u\" xmlns:q=\"w\"><p:b/></a>", EXC, nullptr, nullptr, 0,
         "<a><p:b xmlns:p=\"u\"></p:b></a>"},
        {"attribute prefix", "<a xmlns:p=\"u\"><b p:x=\"1\"/></a>", EXC, nullptr, nullptr, 0,
         "<a><b xmlns:p=\"u\" p:x=\"1\"></b></a>"},
        {"written once", "<p:a xmlns:p=\"u\"><p:b/></p:a>", EXC, nullptr, nullptr, 0,
         "<p:a xmlns:p=\"u\"><p:b></p:b></p:a>"},
        {"default", "<a xmlns=\"u\"><b/></a>", EXC, nullptr, nullptr, 0,
         "<a xmlns=\"u\"><b></b></a>"},
        {"undeclared default", "<a xmlns=\"u\"><b xmlns=\"\"/></a>", EXC, nullptr, nullptr, 0,
         "<a xmlns=\"u\"><b xmlns=\"\"></b></a>"},
        {"empty default at the top", "<a xmlns=\"\"><b/></a>", EXC, nullptr, nullptr, 0,
         "<a><b></b></a>"},
        {"siblings each write", "<a xmlns:p=\"u\"><p:b/><p:c/></a>", EXC, nullptr, nullptr, 0,
         "<a><p:b xmlns:p=\"u\"></p:b><p:c xmlns:p=\"u\"></p:c></a>"},
        {"rebound prefix", "<p:a xmlns:p=\"u\"><p:b xmlns:p=\"w\"><p:c/></p:b></p:a>", EXC, nullptr,
         nullptr, 0, "<p:a xmlns:p=\"u\"><p:b xmlns:p=\"w\"><p:c></p:c></p:b></p:a>"},
        {"xml attributes need no declaration", "<a xml:lang=\"en\"><b/></a>", EXC, nullptr,
         nullptr, 0, "<a xml:lang=\"en\"><b></b></a>"},
        {"prefix list", "<a xmlns:q=\"w\"><b/></a>", EXC, nullptr, "q", 0,
         "<a xmlns:q=\"w\"><b></b></a>"},
        {"#default in the list", "<a xmlns=\"u\"><b/></a>", EXC, nullptr, "#default", 0,
         "<a xmlns=\"u\"><b></b></a>"},
        {"list at the apex", "<a xmlns:q=\"w\" xmlns:p=\"u\"><p:b/></a>", EXC | SUB, "p:b", "q", 0,
         "<p:b xmlns:p=\"u\" xmlns:q=\"w\"></p:b>"},
        {"list declaration written once", "<a p:x=\"1\" xmlns:p=\"u\"/>", EXC, nullptr, "p", 0,
         "<a xmlns:p=\"u\" p:x=\"1\"></a>"},
        {"list with separators", "<a xmlns:p=\"u\" xmlns:q=\"w\" xmlns=\"v\"/>", EXC, nullptr,
         "  #default\tp  q ", 0, "<a xmlns=\"v\" xmlns:p=\"u\" xmlns:q=\"w\"></a>"},
        {"subset apex writes what it uses",
         "<a xmlns:p=\"u\" xmlns:q=\"w\"><b><p:c/></b></a>", EXC | SUB, "b", nullptr, 0,
         "<b><p:c xmlns:p=\"u\"></p:c></b>"},
        {"a sibling's binding is not the next sibling's",
         "<r xmlns:p=\"u\" xmlns:q=\"v\"><a p:x=\"1\"/><b q:y=\"2\" p:z=\"3\"/></r>", EXC, nullptr,
         nullptr, 0,
         "<r><a xmlns:p=\"u\" p:x=\"1\"></a><b xmlns:p=\"u\" xmlns:q=\"v\" p:z=\"3\" q:y=\"2\"></b></r>"},
        {"back to a value written further up",
         "<r xmlns:p=\"u\"><a p:x=\"1\"><b xmlns:p=\"v\" p:y=\"2\"><c xmlns:p=\"u\" p:z=\"3\"/></b></a></r>",
         EXC, nullptr, nullptr, 0,
         "<r><a xmlns:p=\"u\" p:x=\"1\"><b xmlns:p=\"v\" p:y=\"2\"><c xmlns:p=\"u\" "
         "p:z=\"3\"></c></b></a></r>"},
        {"another declaration of the value written",
         "<r><a xmlns:p=\"u\" p:x=\"1\"><b xmlns:p=\"v\"><c xmlns:p=\"u\" p:y=\"1\"/></b></a></r>",
         EXC, nullptr, nullptr, 0, "<r><a xmlns:p=\"u\" p:x=\"1\"><b><c p:y=\"1\"></c></b></a></r>"},
        {"list declaration serves the element and its content",
         "<p:a xmlns:p=\"u\" p:x=\"1\"><p:b p:y=\"2\"/></p:a>", EXC, nullptr, "p", 0,
         "<p:a xmlns:p=\"u\" p:x=\"1\"><p:b p:y=\"2\"></p:b></p:a>"},
        {"xml attributes of a closed element are not inherited",
         "<a xmlns:p=\"u\"><x xml:lang=\"en\"><b/></x><b/></a>", SUB, "b[2]", nullptr, 0,
         "<b xmlns:p=\"u\"></b>"},
    });
}

// Past a few dozen names the scope stacks find them through an index, which
// must follow every element's end as the scan does.
TEST(Namespaces, ManyPrefixesInScope) {
    // The variable used is what an element writes when none of its prefixes are in force yet: all
    // declarations, then all attributes.
    std::string declarations, used, attributes;
    for (int i = 0; i < 40; ++i) {
        // Padding to two digits makes byte order equal to counting order; unpadded, 10 would sort
        // before 2. Declarations sort by prefix and attributes by URI, so both already stand in
        // canonical order as built.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        declarations += " xmlns:p" + n + "=\"u" + n + "\"";
        attributes += " p" + n + ":x=\"" + n + "\"";
    }
    used = declarations + attributes;
    // The root declares all forty prefixes without using them, a and its child b use them all, and
    // c uses them after a has ended.
    const std::string doc = "<r" + declarations + "><a" + attributes + "><b" + attributes + "/></a><c" +
                            attributes + "/></r>";
    const Result exclusive = canonicalize(doc, EXC);
    ASSERT_GE(exclusive.code, 0);
    // The root writes no declaration, a writes all forty, b none and c all forty again. Bindings
    // left behind by a would make those on c go missing.
    EXPECT_EQ(exclusive.text, "<r><a" + used + "><b" + attributes + "></b></a><c" + used + "></c></r>");
    const Result inclusive = canonicalize(doc, 0);
    ASSERT_GE(inclusive.code, 0);
    // Here the root writes every declaration once, and they stay in force for a, b and c.
    EXPECT_EQ(inclusive.text, "<r" + declarations + "><a" + attributes + "><b" + attributes + "></b></a><c" +
                                  attributes + "></c></r>");
}

// The default namespace in force is kept apart from the other names: it must
// follow redeclarations past the index threshold and every element's end.
TEST(Namespaces, DefaultRedeclaredDeep) {
    std::string open, close;
    for (int i = 1; i <= 40; ++i) {
        // The value alternates, u1 for i = 1 and u0 for i = 2, so each element differs from its
        // parent and, the root being u0, none of the forty declarations is redundant.
        open += "<e xmlns=\"u" + std::to_string(i % 2) + "\">";
        close += "</e>";
    }
    // After forty end tags f must be back at the root's u0. The element g then switches the
    // default off, and h must not write that a second time.
    const std::string doc = "<r xmlns=\"u0\">" + open + close + "<f/><g xmlns=\"\"><h/></g></r>";
    const std::string expected = "<r xmlns=\"u0\">" + open + close + "<f></f><g xmlns=\"\"><h></h></g></r>";
    // All the elements are unprefixed and so use the default namespace, which makes the exclusive
    // form equal to the inclusive one.
    for (uint32_t options : {0u, EXC}) {
        SCOPED_TRACE(options);
        const Result r = canonicalize(doc, options);
        ASSERT_GE(r.code, 0);
        EXPECT_EQ(r.text, expected);
    }
}

// An element prefix longer than 512 bytes still finds its declaration.
TEST(Namespaces, LongElementPrefixInExclusiveRuns) {
    // In an exclusive run the element's prefix decides whether the declaration is written at all,
    // so a prefix cut short would lose it.
    const std::string p(600, 'p');
    const std::string doc = "<" + p + ":a xmlns:" + p + "=\"u\"/>";
    const Result r = canonicalize(doc, EXC);
    ASSERT_GE(r.code, 0);
    // The long prefix has to come back whole in three places: start tag, declaration and end tag.
    EXPECT_EQ(r.text, "<" + p + ":a xmlns:" + p + "=\"u\"></" + p + ":a>");
}

// Golden pairs: cases/cases.tsv names each case, its input (relative to
// cases/), the options word in hex, the selector and the prefix list ("-" for
// none); the expected form is cases/NAME.out.
TEST(GoldenPairs, MatchByteForByte) {
    // The folder comes from the build, so the test does not depend on the current directory.
    const std::string dir = std::string(ORDEL_TEST_SOURCE_DIR) + "/c14n/cases/";
    std::ifstream index(dir + "cases.tsv");
    // A missing index is a failure here, whereas the conformance test below skips.
    ASSERT_TRUE(index.good());
    std::string line;
    int cases = 0;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Splitting at tabs lets a field contain spaces, such as a prefix list of several names. A
        // field left out at the end of a line is read as an empty string, which is not the same as
        // "-".
        std::istringstream fields(line);
        std::string name, input, options, selector, prefixes;
        std::getline(fields, name, '\t');
        std::getline(fields, input, '\t');
        std::getline(fields, options, '\t');
        std::getline(fields, selector, '\t');
        std::getline(fields, prefixes, '\t');
        SCOPED_TRACE(name);
        const std::string doc = read_file(dir + input);
        // Catches an input that could not be opened, which read_file reports only as an empty
        // string.
        ASSERT_FALSE(doc.empty()) << input;
        // Base 16 accepts the word with or without a leading 0x. Text that is no number makes
        // stoul throw, which ends the test as a failure.
        const Result r = canonicalize(doc, static_cast<uint32_t>(std::stoul(options, nullptr, 16)),
                                      selector == "-" ? nullptr : selector.c_str(),
                                      prefixes == "-" ? nullptr : prefixes.c_str());
        // Stops the whole test at the first case that fails to canonicalize; a differing text only
        // marks the failure and goes on.
        ASSERT_GE(r.code, 0);
        EXPECT_EQ(r.text, read_file(dir + name + ".out"));
        ++cases;
    }
    // An index with nothing but blank and comment lines would otherwise pass without comparing
    // anything.
    EXPECT_GT(cases, 0);
}

// Maps the ordel options of the conformance index onto an options word.
bool options_of(const std::string &text, uint32_t *options, std::string *selector,
                std::string *prefixes) {
    // Words are split at whitespace, so "-e -s b" gives EXC | SUB with b as the selector. Empty
    // text gives 0, and the two strings are left alone unless their option occurs.
    std::istringstream words(text);
    std::string w;
    *options = 0;
    while (words >> w) {
        if (w == "-c") {
            *options |= COM;
        } else if (w == "-e") {
            *options |= EXC;
        } else if (w == "-s") {
            *options |= SUB;
            // Takes the word that follows, so a selector in this index cannot contain a space.
            words >> *selector;
        } else if (w == "-p") {
            // Also a single word, which means one prefix at most for each -p.
            words >> *prefixes;
        } else {
            // An unknown word is refused, and the caller asserts on that, so an option added to
            // the index is not passed over in silence.
            return false;
        }
    }
    return true;
}

// The examples of the recommendations, and libxml2's interop cases, as the
// conformance index lists them. The documents are read by path from another
// folder, so the external files of examples 3.1 and 3.5 are found beside the
// document that names them, not in the current folder.
TEST(Conformance, RecommendationExamples) {
    const std::string dir = std::string(ORDEL_CONFORMANCE_DIR) + "/c14n/";
    // The conformance material is optional: without its index the test is reported as skipped, not
    // as failed.
    if (!exists(dir + "cases.tsv"))
        GTEST_SKIP() << "no conformance material at " << dir;
    std::ifstream index(dir + "cases.tsv");
    std::string line;
    // Counts only rows whose text was compared, so the refused example does not add to it.
    int run = 0;
    while (std::getline(index, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string input, expected, options;
        std::getline(fields, input, '\t');
        std::getline(fields, expected, '\t');
        std::getline(fields, options, '\t');
        SCOPED_TRACE(input + " [" + options + "]");
        uint32_t word = 0;
        // Declared inside the loop because options_of does not clear them: a selector from one row
        // would otherwise carry over to the next.
        std::string selector, prefixes;
        ASSERT_TRUE(options_of(options, &word, &selector, &prefixes));
        // In this index an option that is absent leaves its string empty, so empty is what becomes
        // null here, where the golden cases use "-".
        const Result r = canonicalize_file(dir + input, word,
                                           selector.empty() ? nullptr : selector.c_str(),
                                           prefixes.empty() ? nullptr : prefixes.c_str());
        // The parser refuses xml:space="retain": XML 1.0 section 2.10 allows
        // only "default" and "preserve".
        if (input == "w3c-exc-c14n/example2_2_2.xml") {
            // Any negative code will do, since the point is only that the document is refused.
            EXPECT_LT(r.code, 0);
            continue;
        }
        ASSERT_GE(r.code, 0);
        std::string want = read_file(dir + expected);
        EXPECT_EQ(r.text, want);
        ++run;
    }
    // A lower bound on the comparisons made, so that a shortened index is noticed while added rows
    // need no change here.
    EXPECT_GE(run, 17);
}

}  // namespace
