// Deterministic benchmark documents, shared by gen_docs (which writes them to
// files for bench/run) and c14n_bench (which builds them in memory).
//
// Four kinds, each the same bytes on every run and every machine:
//  - record: many small records with several attributes, namespaced
//    attributes, a default and prefixed declarations on the root, some of
//    them redeclared deeper, text with entity and character references,
//    CDATA sections, comments and processing instructions;
//  - attributes: elements with 20 to 50 attributes each, some namespaced,
//    some values with characters that must be escaped;
//  - text: long text runs (4 to 64 KB) with a few references and non-ASCII
//    characters;
//  - deep: one chain of nested elements of a given depth, with a namespace
//    redeclared every 1000 levels and a little text on the way back up.
// record, attributes and text grow to the requested size (in bytes, the
// closing tags of the root come on top); deep takes the depth instead.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace benchgen {

enum class Kind { Record, Attributes, Text, Deep };

inline bool parse_kind(std::string_view name, Kind *kind) {
    if (name == "record") *kind = Kind::Record;
    else if (name == "attributes" || name == "attr") *kind = Kind::Attributes;
    else if (name == "text") *kind = Kind::Text;
    else if (name == "deep") *kind = Kind::Deep;
    else return false;
    return true;
}

// xorshift32: the same sequence everywhere, unlike the standard engines'
// distributions.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 2463534242u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // In [lo, hi].
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + next() % (hi - lo + 1); }

private:
    uint32_t state_;
};

// Collects the document in pieces of about 64 KB and hands each to out
// (a callable taking std::string_view); counts what it has handed on.
template <class Out>
class Emitter {
public:
    explicit Emitter(Out &out) : out_(out) { piece_.reserve(kPiece + 4096); }
    ~Emitter() { flush(); }
    Emitter(const Emitter &) = delete;
    Emitter &operator=(const Emitter &) = delete;

    Emitter &operator<<(std::string_view s) {
        piece_.append(s);
        if (piece_.size() >= kPiece)
            flush();
        return *this;
    }
    Emitter &operator<<(uint64_t n) {
        char digits[24];
        const int len = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
        return *this << std::string_view(digits, static_cast<size_t>(len));
    }
    uint64_t size() const { return written_ + piece_.size(); }
    void flush() {
        if (!piece_.empty()) {
            out_(std::string_view(piece_));
            written_ += piece_.size();
            piece_.clear();
        }
    }

private:
    static constexpr size_t kPiece = 65536;
    Out &out_;
    std::string piece_;
    uint64_t written_ = 0;
};

inline constexpr std::string_view kWords[] = {
    "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india",
    "juliet", "kilo", "lima", "mike", "november", "oscar", "papa", "quebec", "romeo",
    "sierra", "tango", "uniform", "victor", "whiskey", "xray", "yankee", "zulu",
    "caf\xC3\xA9", "na\xC3\xAFve", "\xE2\x82\xAC" "42", "\xE6\x97\xA5\xE6\x9C\xAC",
};
inline constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

template <class Out>
void prolog(Emitter<Out> &e, std::string_view kind) {
    e << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<!-- benchmark document: " << kind << " -->\n"
      << "<?bench-generator kind=\"" << kind << "\"?>\n";
}

template <class Out>
void words(Emitter<Out> &e, Random &rnd, int count) {
    for (int i = 0; i < count; ++i) {
        if (i) e << " ";
        e << kWords[rnd.next() % kWordCount];
    }
}

template <class Out>
void record_document(Emitter<Out> &e, uint64_t size) {
    Random rnd(1);
    prolog(e, "record");
    e << "<db:records xmlns=\"urn:bench:default\" xmlns:db=\"urn:bench:db\" "
         "xmlns:x=\"urn:bench:x\" xmlns:meta=\"urn:bench:meta\" xml:lang=\"en\" version=\"3\">\n";
    for (uint64_t n = 1; e.size() < size; ++n) {
        const bool redeclare = n % 10 == 0;
        e << "  <db:record id=\"r" << n << "\" x:type=\"" << kWords[n % kWordCount]
          << "\" meta:seq=\"" << n << "\" status=\"" << (n % 3 ? "open" : "closed")
          << "\" db:owner=\"u" << rnd.between(1, 999) << "\"";
        if (redeclare)
            e << " xmlns:x=\"urn:bench:x:" << n % 7 << "\" xmlns=\"urn:bench:inner\"";
        e << ">\n    <name>";
        words(e, rnd, static_cast<int>(rnd.between(2, 6)));
        e << " &amp; sons &lt;" << n << "&gt; &#x41;&#66;</name>\n"
          << "    <note lang=\"en\" xml:space=\"preserve\"><![CDATA[raw <b>" << n
          << "</b> & \"quoted\"]]> and ";
        words(e, rnd, static_cast<int>(rnd.between(3, 12)));
        e << "</note>\n";
        if (n % 4 == 0)
            e << "    <!-- record " << n << " checked -->\n";
        if (n % 5 == 0)
            e << "    <?audit step=\"" << n << "\"?>\n";
        e << "    <value unit=\"kg\" x:scale=\"" << rnd.between(1, 9) << "\" meta:ok=\"yes\">"
          << rnd.between(0, 99999) << "." << rnd.between(0, 99) << "</value>\n"
          << "    <meta:tags><meta:tag>" << kWords[rnd.next() % kWordCount]
          << "</meta:tag><meta:tag x:w=\"1\"/></meta:tags>\n";
        if (redeclare)
            e << "    <inner xmlns:db=\"urn:bench:db:inner\" db:flag=\"1\"><db:leaf>"
              << n << "</db:leaf></inner>\n";
        e << "  </db:record>\n";
    }
    e << "</db:records>\n";
}

template <class Out>
void attribute_document(Emitter<Out> &e, uint64_t size) {
    Random rnd(2);
    prolog(e, "attributes");
    e << "<root xmlns=\"urn:bench:attr\" xmlns:p=\"urn:bench:p\" xmlns:q=\"urn:bench:q\">\n";
    for (uint64_t n = 1; e.size() < size; ++n) {
        const uint32_t count = rnd.between(20, 50);
        // Names in shuffled order so that the sort has work to do.
        uint32_t order[50];
        for (uint32_t a = 0; a < count; ++a)
            order[a] = a;
        for (uint32_t a = count - 1; a > 0; --a) {
            const uint32_t b = rnd.next() % (a + 1);
            const uint32_t t = order[a];
            order[a] = order[b];
            order[b] = t;
        }
        e << "<item";
        for (uint32_t a = 0; a < count; ++a) {
            const uint32_t k = order[a];
            switch (k % 6) {
            case 0: e << " p:a" << k << "=\""; break;
            case 3: e << " q:b" << k << "=\""; break;
            default: e << " attr" << k << "=\""; break;
            }
            switch (rnd.next() % 8) {
            case 0: e << "a &amp; b &lt; c"; break;
            case 1: e << "tab\tand&#10;newline"; break;
            case 2: e << "it&apos;s &quot;quoted&quot; >"; break;
            default: words(e, rnd, static_cast<int>(rnd.between(1, 3))); break;
            }
            e << "\"";
        }
        e << "/>\n";
    }
    e << "</root>\n";
}

template <class Out>
void text_document(Emitter<Out> &e, uint64_t size) {
    Random rnd(3);
    prolog(e, "text");
    e << "<book xmlns=\"urn:bench:text\">\n";
    for (uint64_t n = 1; e.size() < size; ++n) {
        e << "<chapter n=\"" << n << "\"><title>Chapter " << n << "</title>\n<para>";
        const uint64_t target = e.size() + rnd.between(4096, 65536);
        int line = 0;
        while (e.size() < target) {
            words(e, rnd, 12);
            switch (rnd.next() % 16) {
            case 0: e << " &amp; "; break;
            case 1: e << " 3 &lt; 4 &gt; 2 "; break;
            case 2: e << " &#x2014; "; break;
            default: e << (++line % 8 == 0 ? ".\n" : ", "); break;
            }
        }
        e << "</para></chapter>\n";
    }
    e << "</book>\n";
}

template <class Out>
void deep_document(Emitter<Out> &e, uint64_t depth) {
    prolog(e, "deep");
    for (uint64_t i = 0; i < depth; ++i) {
        if (i % 1000 == 0)
            e << "<e xmlns:n=\"urn:bench:deep:" << i / 1000 % 10 << "\" n:level=\"" << i << "\">";
        else
            e << "<e>";
    }
    for (uint64_t i = depth; i-- > 0;) {
        if (i % 100 == 0)
            e << "t" << i;
        e << "</e>";
    }
    e << "\n";
}

// The whole document of the kind; amount is the size in bytes, or the depth
// for Kind::Deep.
template <class Out>
void generate(Kind kind, uint64_t amount, Out &out) {
    Emitter<Out> e(out);
    switch (kind) {
    case Kind::Record: record_document(e, amount); break;
    case Kind::Attributes: attribute_document(e, amount); break;
    case Kind::Text: text_document(e, amount); break;
    case Kind::Deep: deep_document(e, amount); break;
    }
}

inline std::string generate_string(Kind kind, uint64_t amount) {
    std::string doc;
    auto append = [&doc](std::string_view piece) { doc.append(piece); };
    generate(kind, amount, append);
    return doc;
}

}  // namespace benchgen
