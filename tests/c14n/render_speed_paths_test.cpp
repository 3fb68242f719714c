// The fast paths of tag rendering and the paths they fall back to: the
// packed-key attribute sort against the full comparison, and tags written
// straight into the output stage against the piecewise writes near its end
// and for long values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "c14n/attribute_order.h"
#include "c14n/owners.h"
#include "c14n/render.h"
#include "ordelcore.h"
#include "../scratch_file.h"

namespace {

// Strings outlive the records that point into them.
class RecordMaker {
public:
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid. In a vector, growth would move short strings, whose bytes lie inside the string
    // object, and leave records dangling. The maker must outlive its records.
    const char *keep(const std::string &s) { return strings_.emplace_back(s).c_str(); }

    // A plain attribute has no namespace, local name or prefix; those places get empty strings
    // rather than null.
    AttrRef plain(const std::string &name, const std::string &value = "v") {
        return AttrRef{keep(name), length(name), keep(value), length(value), "", "", "", ATTR_PLAIN};
    }
    // prefix:local in namespace uri; the same uri text under another pointer
    // when fresh is set.
    AttrRef in_ns(const std::string &prefix, const std::string &local, const std::string &uri,
                  bool fresh = false, const std::string &value = "v") {
        // A fresh copy is not entered in the shared list, so later calls without fresh still get
        // the first pointer. This gives records whose namespaces are equal as text but not as
        // pointers.
        const char *u = fresh ? keep(uri) : shared_uri(uri);
        return AttrRef{keep(prefix + ":" + local), length(prefix) + 1 + length(local), keep(value), length(value), u,
                       keep(local), keep(prefix), kind_of(uri)};
    }
    AttrRef decl(const std::string &qName, const std::string &uri) {
        // "xmlns:b" splits into prefix "xmlns" and local name "b", while plain "xmlns" leaves both
        // empty. The declared uri is stored as the record's value, and its namespace is the fixed
        // one of declarations.
        const size_t colon = qName.find(':');
        const std::string local = colon == std::string::npos ? "" : qName.substr(colon + 1);
        const std::string prefix = colon == std::string::npos ? "" : qName.substr(0, colon);
        return AttrRef{keep(qName), length(qName), keep(uri), length(uri), XMLNS_NAMESPACE, keep(local), keep(prefix),
                       ATTR_DECL};
    }

private:
    static int length(const std::string &s) { return static_cast<int>(s.size()); }
    // The parser's kinds of a namespace name.
    static int kind_of(const std::string &uri) {
        return uri == XMLNS_NAMESPACE ? ATTR_DECL : uri == XML_NAMESPACE ? ATTR_XML : ATTR_NS;
    }
    // Gives equal uri texts the same pointer. The two vectors run in parallel: the pointer at an
    // index belongs to the text at that index.
    const char *shared_uri(const std::string &uri) {
        for (size_t i = 0; i < uris_.size(); ++i)
            if (uris_[i] == uri) return uriPointers_[i];
        uris_.push_back(uri);
        // The pointer leads into the deque, not into uris_, whose strings move when that vector
        // grows.
        uriPointers_.push_back(keep(uri));
        return uriPointers_.back();
    }
    std::deque<std::string> strings_;
    std::vector<std::string> uris_;
    std::vector<const char *> uriPointers_;
};

// What the sort must give: std::sort over the records in tag order with the
// full comparison (also for records that compare equal).
std::vector<std::string> reference_order(std::vector<AttrRef> records) {
    // std::sort is not stable, so where records tie, the result depends on the order they came in.
    // The comparison with sort_attributes is fair because both functions take their own copy of
    // the same input order.
    std::sort(records.begin(), records.end(),
              [](const AttrRef &a, const AttrRef &b) { return compare_attributes(a, b) < 0; });
    std::vector<std::string> names;
    // The value goes along with the name, so that a record that had lost or swapped its value
    // would show up as well.
    for (const AttrRef &r : records) names.push_back(std::string(r.qName) + "=" + r.value);
    return names;
}

std::vector<std::string> sorted_order(std::vector<AttrRef> records) {
    sort_attributes(records.data(), static_cast<int>(records.size()));
    std::vector<std::string> names;
    for (const AttrRef &r : records) names.push_back(std::string(r.qName) + "=" + r.value);
    return names;
}

TEST(AttributeSort, TagsThatStressTheKeysGiveTheFullComparisonsOrder) {
    RecordMaker m;
    struct Case {
        const char *what;
        std::vector<AttrRef> records;
    };
    // Each set is aimed at a spot where a shortened key cannot decide alone or namespaces must be
    // ranked: names that differ late, bytes with the high bit set, one namespace text under
    // several pointers, and real ties.
    const std::vector<Case> cases = {
        {"names equal in their first six, seven and eight bytes",
         {m.plain("abcdefgh2"), m.plain("abcdefg"), m.plain("abcdefgh1"), m.plain("abcdef"),
          m.plain("abcdefgh"), m.plain("abcdefg1"), m.plain("abcdefA")}},
        {"long common prefixes",
         {m.plain("data-attribute-name-long-2"), m.plain("data-attribute-name-long-10"),
          m.plain("data-attribute-name-long-1"), m.plain("data-attribute-name-long")}},
        {"bytes from 0x80 on sort after ASCII",
         {m.plain("\xC3\xA9t\xC3\xA9"), m.plain("zeta"), m.plain("\xC3\xA9" "a"), m.plain("a")}},
        {"declarations by prefix, the default first",
         {m.plain("a"), m.decl("xmlns:abcdefgh2", "u2"), m.decl("xmlns", "u0"), m.decl("xmlns:b", "u3"),
          m.decl("xmlns:abcdefgh1", "u1"), m.decl("xmlns:a", "u4")}},
        {"a declaration whose name does not begin with xmlns",
         {m.decl("xmlns:b", "u1"), m.decl("foo:bar", "u2"), m.decl("xmlns", "u3"), m.plain("z")}},
        {"namespaces by name, not by prefix; empty local names",
         {m.in_ns("z", "a", "urn:b"), m.in_ns("y", "b", "urn:a"), m.in_ns("z", "", "urn:b"),
          m.in_ns("x", "c", "urn:a:longer"), m.in_ns("y", "", "urn:a"), m.plain("q"),
          m.in_ns("xml", "lang", XML_NAMESPACE)}},
        {"one namespace under two prefixes, its text under two pointers",
         {m.in_ns("a", "z", "urn:same"), m.in_ns("b", "y", "urn:same", true), m.in_ns("c", "x", "urn:other"),
          m.in_ns("b", "w", "urn:same", true)}},
        {"a namespace's text under a second pointer found after others, then a namespace less than all",
         {m.in_ns("c", "x", "urn:c"), m.in_ns("a", "y", "urn:a"), m.in_ns("b", "z", "urn:b"),
          m.in_ns("d", "w", "urn:a", true), m.in_ns("e", "v", "urn:0"), m.in_ns("a", "u", "urn:a")}},
        {"records that compare equal (one namespace and local name, two prefixes)",
         {m.in_ns("a", "x", "urn:u", false, "1"), m.plain("p"), m.in_ns("b", "x", "urn:u", true, "2"),
          m.in_ns("a", "y", "urn:u")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sorted_order(c.records), reference_order(c.records));
        // Reversal also changes the order in which the namespaces are first met, not just the
        // order of the names.
        std::vector<AttrRef> reversed(c.records.rbegin(), c.records.rend());
        EXPECT_EQ(sorted_order(reversed), reference_order(reversed));
    }
}

// Generated tags across the limits of the fast sort (64 records, 16
// namespaces), with names that share long prefixes and some ties.
TEST(AttributeSort, GeneratedTagsGiveTheFullComparisonsOrder) {
    RecordMaker m;
    // A fixed seed makes a failing round repeatable. The seed must not be 0, because shifts and
    // exclusive-ors would then yield 0 for good.
    uint32_t state = 12345;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const char *stems[] = {"", "a", "attr", "attribute", "attributeName", "\xC3\xA9"};
    for (int round = 0; round < 400; ++round) {
        const int count = 2 + static_cast<int>(next() % 80);
        const int uris = 1 + static_cast<int>(next() % 20);
        const bool ties = next() % 4 == 0;
        std::vector<AttrRef> records;
        std::vector<std::string> used;
        for (int i = 0; i < count; ++i) {
            const std::string local = std::string(stems[next() % 6]) + std::to_string(next() % 40);
            // Of eight values, 0 makes a declaration, 1 to 3 a plain attribute and 4 to 7 one in a
            // namespace.
            const uint32_t kind = next() % 8;
            std::string qName;
            AttrRef r{};
            if (kind == 0) {
                qName = local.empty() || next() % 10 == 0 ? "xmlns" : "xmlns:p" + local;
                r = m.decl(qName, "urn:d");
            } else if (kind < 4) {
                // The leading "n" keeps plain names apart from the declarations and from the
                // prefixed names, which begin with "p".
                qName = "n" + local;
                r = m.plain(qName, std::to_string(i));
            } else {
                const int u = static_cast<int>(next() % static_cast<uint32_t>(uris));
                // Distinct prefixes per namespace, unless ties are wanted.
                const std::string prefix = "p" + std::to_string(u) + (ties ? std::to_string(next() % 2) : "");
                // With ties, namespace 3 can appear under p30 and p31. Then p30:a5 and p31:a5 are
                // different names, so both stay in the tag, but they compare equal by namespace
                // and local name.
                qName = prefix + ":" + local;
                r = m.in_ns(prefix, local, "urn:bench:namespace:" + std::to_string(u), false, std::to_string(i));
            }
            // A tag cannot hold the same name twice, so a repeated one is skipped and the tag may
            // end up shorter than count.
            if (std::find(used.begin(), used.end(), qName) != used.end())
                continue;
            used.push_back(qName);
            records.push_back(r);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(records.size()) + " records");
        EXPECT_EQ(sorted_order(records), reference_order(records));
        // Sorts the input itself, so that the next check feeds in records that already stand in
        // tag order.
        std::sort(records.begin(), records.end(),
                  [](const AttrRef &a, const AttrRef &b) { return compare_attributes(a, b) < 0; });
        EXPECT_EQ(sorted_order(records), reference_order(records)) << "already in order";
    }
}

// Every tag length the packed sort handles, so that each padding to whole
// blocks and each shape of merge (equal runs, a shorter last run, runs
// already in order) is reached; the namespaces appear against their order by
// name, so that their groups are renumbered, or along it.
TEST(AttributeSort, EveryLengthInEveryOrderGivesTheFullComparisonsOrder) {
    RecordMaker m;
    uint32_t state = 777;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int count = 3; count <= 64; ++count) {
        for (const bool againstNames : {true, false}) {
            std::vector<AttrRef> records;
            for (int i = 0; i < count; ++i) {
                // 101 is prime and i stays below 64, so the local names within a tag are all
                // different but not in rising order: 0, 37, 74, 10 and so on.
                const std::string local = "n" + std::to_string((i * 37) % 101);
                // Five kinds take turns, so even short tags mix them. With againstNames the
                // namespaces are met as urn:z, urn:a, urn:m, though by name urn:z comes last.
                switch (i % 5) {
                case 0: records.push_back(m.in_ns(againstNames ? "z" : "a", local, againstNames ? "urn:z" : "urn:a")); break;
                case 1: records.push_back(m.in_ns(againstNames ? "a" : "z", local, againstNames ? "urn:a" : "urn:z")); break;
                case 2: records.push_back(m.in_ns("m", local, "urn:m")); break;
                case 3: records.push_back(m.decl("xmlns:" + local, "urn:d")); break;
                default: records.push_back(m.plain(local, std::to_string(i))); break;
                }
            }
            SCOPED_TRACE(std::to_string(count) + " records, namespaces " +
                         (againstNames ? "against" : "along") + " their names");
            EXPECT_EQ(sorted_order(records), reference_order(records)) << "as made";
            std::vector<AttrRef> ordered = records;
            std::sort(ordered.begin(), ordered.end(),
                      [](const AttrRef &a, const AttrRef &b) { return compare_attributes(a, b) < 0; });
            EXPECT_EQ(sorted_order(ordered), reference_order(ordered)) << "in order";
            std::reverse(ordered.begin(), ordered.end());
            EXPECT_EQ(sorted_order(ordered), reference_order(ordered)) << "reversed";
            // Swaps each place, from the last down, with a random one at or before it. The tag has
            // at least three records, so size() - 1 cannot wrap round. The generator runs on
            // between tags, so the shuffles are not all alike.
            for (size_t i = ordered.size() - 1; i > 0; --i)
                std::swap(ordered[i], ordered[next() % (i + 1)]);
            EXPECT_EQ(sorted_order(ordered), reference_order(ordered)) << "shuffled";
        }
    }
}

// Asks for the length first and then renders into a buffer of just that capacity plus the NUL. An
// error becomes a text such as "error -7", which matches no expected form and shows the code in
// the failure message.
std::string canonical(const std::string &doc, uint32_t options = 0) {
    const int n = C14N_String2String(nullptr, 0, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                     options);
    if (n < 0) return "error " + std::to_string(n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    EXPECT_EQ(C14N_String2String(out.data(), n, doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                 options),
              n);
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(AttributeSort, CanonicalFormsOfTagsWithSharedPrefixes) {
    struct Case {
        const char *doc;
        const char *expected;
    };
    // These go through the parser, so the records are the ones that real documents produce. In the
    // last case the declarations follow their prefixes, y before z, but the attributes follow the
    // namespace names: z:k comes first because "urn:a" sorts before "urn:ab".
    const Case cases[] = {
        {"<e abcdefgh2='1' abcdefg='2' abcdefgh1='3' abcdef='4' abcdefgh='5'/>",
         "<e abcdef=\"4\" abcdefg=\"2\" abcdefgh=\"5\" abcdefgh1=\"3\" abcdefgh2=\"1\"></e>"},
        {"<e xmlns:b='u' xmlns:a='u' b:item7='1' a:item10='2' b:item1='3' c='4' xmlns:item1='v'/>",
         "<e xmlns:a=\"u\" xmlns:b=\"u\" xmlns:item1=\"v\" c=\"4\" b:item1=\"3\" a:item10=\"2\" b:item7=\"1\"></e>"},
        {"<e xmlns:z='urn:a' xmlns:y='urn:ab' y:k='1' z:k='2' xmlns='urn:d'/>",
         "<e xmlns=\"urn:d\" xmlns:y=\"urn:ab\" xmlns:z=\"urn:a\" z:k=\"2\" y:k=\"1\"></e>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(canonical(c.doc), c.expected);
    }
}

// ---- writing ------------------------------------------------------------------

std::string escape_attr(const std::string &v) {
    // A plain byte-by-byte model to hold the fast writers against. In an attribute value '>' stays
    // as it is, while quotes, tabs and line breaks are escaped.
    std::string out;
    for (char c : v) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string escape_text(const std::string &v) {
    // Text differs from attribute values: '>' is escaped, but quotes, tabs and newlines pass
    // through. Only the carriage return needs a reference in both.
    std::string out;
    for (char c : v) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
    return out;
}

// A file sink whose stage already holds `filler` bytes, so that what is
// written next meets the end of the stage where the test wants it.
class StagedSink {
public:
    explicit StagedSink(int filler) : file_(scratch_file()), sink_(make_sink()) {
        sink_init_file(sink_.get(), file_.get(), "staged");
        const std::string bytes(static_cast<size_t>(filler), '.');
        sink_write(sink_.get(), bytes.data(), bytes.size());
    }
    OutputSink *get() { return sink_.get(); }
    // Everything written after the filler.
    std::string written() {
        EXPECT_TRUE(sink_flush(sink_.get()));
        std::string all;
        std::rewind(file_.get());
        char piece[4096];
        size_t n;
        while ((n = std::fread(piece, 1, sizeof piece, file_.get())) > 0) all.append(piece, n);
        return all;
    }

private:
    FilePtr file_;
    SinkPtr sink_;
};

// Tags as run.cpp writes them: start tags through write_start_tag, end tags
// through put_tag.
void start_tag(OutputSink *sink, const char *qName, const AttrRef *records, int count) {
    write_start_tag(sink, qName, std::strlen(qName), records, count);
}
void end_tag(OutputSink *sink, const char *qName) { put_tag(sink, "</", 2, qName, std::strlen(qName), '>'); }

TEST(TagWriting, TagsAndTextAreTheSameWhereverTheStageEnds) {
    RecordMaker m;
    const std::string escapes = "a<b>c&d\"e\tf\ng\rh";
    const std::string longPlain(7000, 'p');  // more than the stage can take escaped
    std::string longEscaped;
    for (int i = 0; i < 700; ++i) longEscaped += "x\"y&z\n";
    const std::vector<AttrRef> records = {
        m.decl("xmlns:a", "urn:a"), m.plain("empty", ""), m.plain("plain", "value"),
        m.plain("escaped", escapes), m.plain("long", longPlain), m.plain("longEscaped", longEscaped),
        m.in_ns("a", "b", "urn:a", false, "\"\"\"")};
    std::string tag = "<element";
    for (const AttrRef &r : records) tag += std::string(" ") + r.qName + "=\"" + escape_attr(r.value) + "\"";
    tag += ">";
    const std::string text = "text " + escapes + " " + longEscaped;
    // Longer than the stage: written in parts, and through the sink near
    // the stage's end.
    std::string longText;
    for (int i = 0; longText.size() < 100000; ++i)
        longText += std::string(static_cast<size_t>(i % 97), 'w') + (i % 3 == 0 ? "&" : i % 3 == 1 ? "<>\r" : "\"");
    const std::string expected = "<a>" + tag + escape_text(text) + escape_text(escapes) + escape_text(longText) +
                                 "</element><empty></empty></a>";
    const std::vector<AttrRef> none;

    std::vector<int> fillers = {0, 1, 100};
    for (int back = 0; back <= 48; ++back) fillers.push_back(SINK_STAGE_SIZE - back);
    for (int back = 7000; back <= 7200; back += 7) fillers.push_back(SINK_STAGE_SIZE - back);
    for (int back = 42000; back <= 42100; back += 5) fillers.push_back(2 * SINK_STAGE_SIZE - back);
    for (const int filler : fillers) {
        SCOPED_TRACE("stage filled with " + std::to_string(filler) + " bytes");
        StagedSink sink(filler);
        start_tag(sink.get(), "a", none.data(), 0);
        start_tag(sink.get(), "element", records.data(), static_cast<int>(records.size()));
        write_text_escaped(sink.get(), text.data(), static_cast<int>(text.size()));
        write_text_escaped(sink.get(), escapes.data(), static_cast<int>(escapes.size()));
        write_text_escaped(sink.get(), longText.data(), static_cast<int>(longText.size()));
        end_tag(sink.get(), "element");
        start_tag(sink.get(), "empty", none.data(), 0);
        end_tag(sink.get(), "empty");
        end_tag(sink.get(), "a");
        const std::string all = sink.written();
        ASSERT_EQ(all.size(), static_cast<size_t>(filler) + expected.size());
        EXPECT_EQ(all.substr(static_cast<size_t>(filler)), expected);
    }
}

// Every attribute at every distance from the stage's end, through a whole
// run: a document of many tags with values of all lengths and escapes.
// Escapes at every place of values of every length up to three blocks: one
// escape, two side by side, a block full of them, each also at a block's
// last byte and in the last bytes after the whole blocks.
TEST(TagWriting, EscapesAtEveryPlaceOfABlock) {
    const std::string attrStops = "&<\"\t\n\r";
    const std::string textStops = "&<>\r";
    for (size_t length = 1; length <= 48; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (const int pattern : {0, 1, 2}) {
                std::string value;
                for (size_t i = 0; i < length; ++i) {
                    // Pattern 0 puts one escape at the chosen place, 1 adds its right neighbour if
                    // there is one, and 2 fills the rest of the value.
                    const bool stop = pattern == 0 ? i == at : pattern == 1 ? (i == at || i == at + 1) : i >= at;
                    // The place decides the character: '&', '<', '"' and a carriage return,
                    // repeating every four. For length 5, place 3 and pattern 2 the value is
                    // "abc", a carriage return and '&'. The double quote is an escape only for the
                    // attribute writer, so the text writer must let it pass.
                    value += stop ? (i % 2 == 0 ? attrStops : textStops)[i % 4] : static_cast<char>('a' + i % 26);
                }
                SCOPED_TRACE("length " + std::to_string(length) + ", escape at " + std::to_string(at) + ", pattern " +
                             std::to_string(pattern));
                // A new sink without filler for each value, so that written() returns that value
                // alone.
                StagedSink attr(0);
                write_attr_value_escaped(attr.get(), value.data(), static_cast<int>(value.size()));
                EXPECT_EQ(attr.written(), escape_attr(value));
                StagedSink text(0);
                write_text_escaped(text.get(), value.data(), static_cast<int>(value.size()));
                EXPECT_EQ(text.written(), escape_text(value));
            }
        }
    }
}

TEST(TagWriting, DocumentWithManyAttributesMatchesItsExpectedForm) {
    std::string doc = "<r>";
    std::string expected = "<r>";
    // This list and the next run in parallel: the entry at an index is the source form of the
    // decoded one. Tabs and line breaks are written as references because a parser turns literal
    // ones in attribute values into blanks.
    const std::string pieces[] = {"", "a", "&amp;", "&lt;", "&quot;", ">", "&#9;", "&#10;", "&#13;", "xyz", "\xC3\xA9"};
    const std::string decoded[] = {"", "a", "&", "<", "\"", ">", "\t", "\n", "\r", "xyz", "\xC3\xA9"};
    uint32_t state = 99;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int e = 0; e < 3000; ++e) {
        const int count = static_cast<int>(next() % 6);
        doc += "<t";
        expected += "<t";
        for (int i = 0; i < count; ++i) {
            std::string value, plain;
            const int parts = static_cast<int>(next() % 12);
            for (int p = 0; p < parts; ++p) {
                const uint32_t k = next() % 11;
                value += pieces[k];
                // Builds the value as the parser will report it. Escaping it again gives the
                // canonical spelling, so "&#9;" in the source is expected back as "&#x9;".
                plain += decoded[k];
            }
            // At most five attributes, a0 to a4, are added in rising order, so the expected form
            // needs no sorting.
            doc += " a" + std::to_string(i) + "='" + value + "'";
            expected += " a" + std::to_string(i) + "=\"" + escape_attr(plain) + "\"";
        }
        doc += ">x</t>";
        expected += ">x</t>";
    }
    doc += "</r>";
    expected += "</r>";
    EXPECT_EQ(canonical(doc), expected);
}

}  // namespace
