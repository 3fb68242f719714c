// Inputs at the limits: deep nesting, very long names and values, mutated
// documents, and every allocation failing in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/containers.h"
#include "trace.h"

namespace {

// Builds large or damaged XML documents in memory and feeds them to the parser. parse_counting
// runs a fresh parser whose handlers only add up totals in the caller's Counts, and hands back
// status and error text. The name-stack and allocation tests drive the parser themselves, the
// first to run one parser twice, the second to arm failures around creation and parse separately;
// the mutation test goes through trace_parse. In the readers defined here the position lives in a
// local Src, which must outlive the parser_parse call it is passed to.
constexpr unsigned DEFAULT = PF_NAMESPACES | PF_EXPAND_EXTERNAL;

// parse_counting does not reset these, so a Counts passed to two parses carries the first one's
// totals into the second. longest is the greatest byte length among qualified element names and
// attribute values; attribute names are not measured.
struct Counts {
    long starts = 0, ends = 0, chars = 0;
    size_t longest = 0;
};

// Parses doc, read in pieces of the size the parser asks for.
int parse_pieces(XmlParser *parser, const std::string &doc) {
    struct Src {
        const std::string *s;
        size_t at = 0;
    } src{&doc};
    return parser_parse(parser, [](char *dest, int wanted, int *delivered, void *source) {
        auto *s = static_cast<Src *>(source);
        size_t n = std::min(static_cast<size_t>(wanted), s->s->size() - s->at);
        std::memcpy(dest, s->s->data() + s->at, n);
        s->at += n;
        *delivered = static_cast<int>(n);
        return s->at == s->s->size() ? 1 : 0;
    }, &src);
}

TraceResult parse_counting(const std::string &doc, Counts *counts, unsigned flags = DEFAULT) {
    // A trace would copy megabytes per event; count instead.
    XmlParser *parser = nullptr;
    TraceResult result;
    if (!parser_create(&parser)) return result;
    parser->flags = flags;
    parser->userData = counts;
    parser->events.onStartElement = [](void *u, const char *, const char *, const char *q, AttributeList *list) {
        auto *c = static_cast<Counts *>(u);
        c->starts++;
        c->longest = std::max(c->longest, std::strlen(q));
        for (int i = 0; i < list->count; ++i) {
            auto *a = static_cast<Attribute *>(vector_get(list, i));
            c->longest = std::max(c->longest, std::strlen(a->value));
        }
        return HANDLER_GO_ON;
    };
    parser->events.onEndElement = [](void *u, const char *, const char *, const char *) {
        static_cast<Counts *>(u)->ends++;
        return HANDLER_GO_ON;
    };
    parser->events.onCharacters = [](void *u, const char *, int n) {
        static_cast<Counts *>(u)->chars += n;
        return HANDLER_GO_ON;
    };
    parser->events.onError = [](XmlParser *) { return 0; };
    result.ok = parse_pieces(parser, doc);
    result.errorCode = parser->errorCode;
    result.errorText = parser->errorText;
    parser_free(parser);
    return result;
}

TEST(Robustness, DeepNesting) {
    const int depth = 100000;
    std::string doc;
    doc.reserve(depth * 12);
    // Every level declares p again, so the namespace declarations nest as deep as the elements do.
    for (int i = 0; i < depth; ++i) doc += "<p:e xmlns:p='u'>";
    for (int i = 0; i < depth; ++i) doc += "</p:e>";
    Counts c;
    TraceResult r = parse_counting(doc, &c);
    EXPECT_EQ(r.ok, 1) << r.errorText;
    EXPECT_EQ(c.starts, depth);
    EXPECT_EQ(c.ends, depth);
    // Unclosed at that depth: only the innermost is named.
    doc.resize(doc.size() - 6 * 10);
    // An end tag here is 6 bytes, so the cut took off the last ten and leaves ten elements open. c
    // goes on from the first parse's totals, so its counts no longer equal depth.
    r = parse_counting(doc, &c);
    EXPECT_EQ(r.errorCode, XERR_TAG_NOT_CLOSED);
    EXPECT_EQ(r.errorText, "Tag 'p:e' was not closed");
}

// The open elements' names live in chunks of 64 KiB given back as the
// elements end: names that cross a chunk's end, one larger than a chunk, and
// a second chain that takes the emptied room again must each come back intact
// at their end tags, with the local name of a prefixed and a default-namespace
// element.
TEST(Robustness, NamesAcrossNameStackChunks) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) {
        // Without the prefix the lengths run from 1 to 700 and differ for each i, because 37 and
        // 700 share no factor: i = 3 gives "p:" and 112 letters d.
        std::string n = (i % 3 == 0 ? "p:" : "") + std::string(static_cast<size_t>(i * 37 % 700 + 1), 'a' + i % 26);
        // 150 is a multiple of 3, but this replaces the whole name, so the longest one has no
        // prefix: 70000 bytes against a chunk of 65536.
        if (i == 150) n = std::string(70000, 'L');
        names.push_back(n);
    }
    std::string doc = "<r xmlns='d' xmlns:p='u'>";
    std::string expected;
    for (int chain = 0; chain < 2; ++chain) {
        // The first chain nests names 0 to 299, the second 200 to 399, so a hundred names occur in
        // both.
        const size_t first = chain == 0 ? 0 : 200, last = chain == 0 ? 300 : 400;
        for (size_t i = first; i < last; ++i) doc += "<" + names[i] + ">";
        // The comparison uses the value before the decrement, so the body sees last - 1 down to
        // first, and the unsigned index ends the loop correctly even when first is 0.
        for (size_t i = last; i-- > first;) {
            doc += "</" + names[i] + ">";
            const size_t colon = names[i].find(':');
            const std::string local = colon == std::string::npos ? names[i] : names[i].substr(colon + 1);
            expected += (colon == std::string::npos ? "d " : "u ") + local + " " + names[i] + "\n";
        }
    }
    doc += "</r>";
    XmlParser *parser = nullptr;
    ASSERT_TRUE(parser_create(&parser));
    parser->flags = DEFAULT;
    std::string ends;
    parser->userData = &ends;
    parser->events.onEndElement = [](void *u, const char *ns, const char *local, const char *q) {
        *static_cast<std::string *>(u) += std::string(ns) + " " + local + " " + q + "\n";
        return HANDLER_GO_ON;
    };
    // One parser runs both times, so state left over from the first parse would show in the
    // second. 0 delivers all that is asked for, 1000 caps each read.
    for (int piece : {0, 1000}) {
        SCOPED_TRACE(piece);
        ends.clear();
        struct Src {
            const std::string *s;
            size_t at = 0;
            int piece;
        } src{&doc, 0, piece};
        const int ok = parser_parse(parser, [](char *dest, int wanted, int *delivered, void *source) {
            auto *s = static_cast<Src *>(source);
            size_t n = std::min(static_cast<size_t>(s->piece ? std::min(wanted, s->piece) : wanted), s->s->size() - s->at);
            std::memcpy(dest, s->s->data() + s->at, n);
            s->at += n;
            *delivered = static_cast<int>(n);
            return s->at == s->s->size() ? 1 : 0;
        }, &src);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(ends, expected + "d r r\n");
    }
    parser_free(parser);
    // Unclosed after the names were given back and taken again: the innermost
    // is named.
    Counts c;
    // Name 399 is "p:" and 64 letters j and occurs only in the second chain, so find lands on its
    // one end tag; cutting there leaves it the innermost open element.
    TraceResult r = parse_counting(doc.substr(0, doc.find("</" + names[399] + ">")), &c);
    EXPECT_EQ(r.errorCode, XERR_TAG_NOT_CLOSED);
    EXPECT_EQ(r.errorText, "Tag '" + names[399] + "' was not closed");
}

TEST(Robustness, LongNamesValuesAndText) {
    const size_t n = 10u << 20;
    const std::string big(n, 'a');
    Counts c;
    TraceResult r = parse_counting("<" + big + " " + big + "b='" + big + "'>" + big + "</" + big + ">", &c);
    EXPECT_EQ(r.ok, 1) << r.errorText;
    // The attribute's name is one byte longer than n, but longest takes in only element names and
    // values, hence exactly n.
    EXPECT_EQ(c.longest, n);
    EXPECT_EQ(c.chars, static_cast<long>(n));
    Counts chunked;
    r = parse_counting("<a><![CDATA[" + big + "]]>" + big + "</a>", &chunked, DEFAULT | PF_TEXT_CHUNKS);
    EXPECT_EQ(r.ok, 1) << r.errorText;
    // The handler adds up lengths, so the total holds however many pieces the text arrives in: n
    // from the section and n from the text after it.
    EXPECT_EQ(chunked.chars, static_cast<long>(2 * n));
}

// Mutated documents: every outcome is a success or one of the error codes
// with its message; the sanitizers watch the memory.
TEST(Robustness, MutatedDocuments) {
    const std::string seeds[] = {
        "<?xml version='1.0' encoding='ISO-8859-1'?><a xmlns='u' xmlns:p='v' p:x='1&amp;2'>t&#x41;<![CDATA[c]]><!--m--><?pi d?><p:b/></a>",
        "\xEF\xBB\xBF<r a=\"&lt;\" xml:space='preserve'>\xC3\xA9\r\n<s>&#10;</s>\xE2\x82\xAC</r>",
        "<a><b c='d'>e</b><f/></a>",
    };
    // The fixed seed gives the same documents on each run, so a failing one comes up again.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // In a generator modulo 2^32 the low bits repeat after a few steps, the lowest one every
        // two. Dropping eight keeps the small remainders taken below from following such a short
        // cycle.
        return seed >> 8;
    };
    const char interesting[] = "<>&;#x'\"=/?!-[]:\r\n\t \x80\xBF\xC3\xEF\xF4\xFF\0";
    for (int round = 0; round < 6000; ++round) {
        std::string doc = seeds[round % 3];
        int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // at may equal the size: an insertion then appends, while a replacement or erasure is
            // skipped. That also covers a document emptied by earlier edits.
            size_t at = next() % (doc.size() + 1);
            // sizeof minus 1 leaves out the terminator the compiler adds but keeps the NUL written
            // in the literal, so NUL is among the bytes put in.
            char c = interesting[next() % (sizeof interesting - 1)];
            switch (next() % 3) {
            case 0: if (at < doc.size()) doc[at] = c; break;
            case 1: doc.insert(doc.begin() + static_cast<long>(at), c); break;
            default: if (at < doc.size()) doc.erase(at, 1); break;
            }
        }
        TraceOptions o;
        o.pieceSize = static_cast<int>(next() % 4);
        o.flags = DEFAULT | ((next() & 1) ? 0u + PF_NSDECL_ATTRIBUTES : 0u) | ((next() & 1) ? 0u + PF_TEXT_CHUNKS : 0u);
        TraceResult r = trace_parse(doc, o);
        // Success and code 0 must go together. A parser that could not be created gives ok 0 with
        // code 0 and fails here too.
        ASSERT_EQ(r.ok == 1, r.errorCode == 0) << doc;
        ASSERT_GE(r.errorCode, 0);
        ASSERT_LE(r.errorCode, 24);
        if (r.errorCode) {
            ASSERT_FALSE(r.errorText.empty()) << doc;
        }
    }
}

// Each allocation made by a parse fails in turn: the parse reports "Out of
// memory" (or creation fails) and nothing leaks; the first parse that
// succeeds is the one allowed all the allocations a parse makes. The second
// document binds more prefixes than the parser scans for, so that the table
// of bindings is made (and redeclared prefixes undone) on the way.
TEST(Robustness, AllocationFailures) {
    std::string manyPrefixes = "<r";
    for (int i = 0; i < 24; ++i)
        manyPrefixes += " xmlns:p" + std::to_string(i) + "='u" + std::to_string(i) + "'";
    manyPrefixes += "><p3:a xmlns:p3='w' p20:x='1'><p3:b/></p3:a><p3:c/></r>";
    const std::string docs[] = {
        "<?xml version='1.0' encoding='ISO-8859-1'?><a xmlns='u' xmlns:p='v' xml:lang='en'>"
        "<p:b p:x='1' y='" + std::string(300, 'v') + "'>" + std::string(5000, 't') +
        "</p:b><!--c--><?pi d?><![CDATA[x]]><" + std::string(200, 'n') + "/></a>",
        manyPrefixes,
    };
    for (const std::string &doc : docs) {
        SCOPED_TRACE(doc.substr(0, 60));
        long parseAllocations = 0;
        {
            XmlParser *parser = nullptr;
            ASSERT_TRUE(parser_create(&parser));
            const long before = ordel_alloc_calls();
            ASSERT_EQ(parse_pieces(parser, doc), 1);
            parseAllocations = ordel_alloc_calls() - before;
            parser_free(parser);
        }
        ASSERT_GT(parseAllocations, 0);
        bool sawSuccess = false;
        for (long k = 0; k < 400 && !sawSuccess; ++k) {
            XmlParser *parser = nullptr;
            {
                ScopedAllocFailure fail(k);
                if (!parser_create(&parser)) {
                    EXPECT_EQ(parser, nullptr);
                    continue;
                }
            }
            parser->events.onError = [](XmlParser *) { return 0; };
            int ok;
            {
                ScopedAllocFailure fail(k);
                ok = parse_pieces(parser, doc);
            }
            if (ok) {
                sawSuccess = true;
                EXPECT_EQ(k, parseAllocations);
            } else {
                EXPECT_EQ(parser->errorCode, XERR_NO_MEMORY) << "allocation " << k << ": " << parser->errorText;
            }
            parser_free(parser);
        }
        EXPECT_TRUE(sawSuccess);
    }
}

}  // namespace
