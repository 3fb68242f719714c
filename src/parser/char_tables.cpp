// The constant tables of the readers, built at compile time: the byte
// classes, the ASCII name-start and name bits, and the keyword tries
// (markup openings, the predefined entities, the XML declaration's
// pseudo-attributes).
#include <array>
#include <iterator>

#include "parser/char_tables.h"

#include "parser/references.h"

namespace {

// The scan ends at the terminating NUL, so byte 0 is never reported as a member. The cast keeps
// bytes from 0x80 up comparable where char is signed.
constexpr bool in_set(const char *set, unsigned char b) {
    for (const char *p = set; *p; ++p)
        if (static_cast<unsigned char>(*p) == b) return true;
    return false;
}

constexpr char NAME_START_ASCII[] =
    ":ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr char NAME_EXTRA_ASCII[] = "-.0123456789";

// The classes are independent bits, and one byte may carry several: '-' gets CC_NAME, CC_PLAIN and
// CC_MARK_STOP, while '&' gets CC_PLAIN, CC_TEXT_STOP and CC_LIT_STOP.
constexpr std::array<unsigned char, 256> build_byte_classes() {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) {
        unsigned char b = static_cast<unsigned char>(i);
        unsigned char c = 0;
        bool ws = b == ' ' || b == '\t' || b == '\n' || b == '\r';
        bool control = b < 0x20 && !ws;
        if (ws) c |= CC_WS;
        if (in_set(NAME_START_ASCII, b)) c |= CC_NAME_START | CC_NAME;
        if (in_set(NAME_EXTRA_ASCII, b)) c |= CC_NAME;
        // Returned by next_char without a look: no line end, no forbidden
        // control character, not the parameter-entity marker, single byte.
        if (b < 0x80 && !control && b != '\n' && b != '\r' && b != '%') c |= CC_PLAIN;
        // Each stop class includes the non-ASCII bytes, the control characters and both line-end
        // bytes, so no run can pass over a byte that needs decoding, rejecting or line-end
        // handling. What differs is the delimiters: ']' ends text, markup and CDATA runs but not
        // literal runs.
        if (b >= 0x80 || control || in_set("<&]>\r\n", b)) c |= CC_TEXT_STOP;
        if (b >= 0x80 || control || in_set("\"'&<%\t\r\n", b)) c |= CC_LIT_STOP;
        if (b >= 0x80 || control || in_set("-?]>\r\n", b)) c |= CC_MARK_STOP;
        if (b >= 0x80 || control || in_set("]\r\n", b)) c |= CC_CDATA_STOP;
        t[i] = c;
    }
    return t;
}

// Packs the characters of both lists into 256 bits: the upper five bits of a character pick the
// byte, the lower three the bit. 'A' (0x41) sets bit 1 of t[8]. With ASCII lists, t[16] to t[31]
// stay zero.
constexpr std::array<unsigned char, 32> build_bits(const char *a, const char *b) {
    std::array<unsigned char, 32> t{};
    for (const char *p = a; *p; ++p) t[static_cast<unsigned char>(*p) >> 3] |= 1 << (*p & 7);
    for (const char *p = b; *p; ++p) t[static_cast<unsigned char>(*p) >> 3] |= 1 << (*p & 7);
    return t;
}

constexpr auto BYTE_CLASS_TABLE = build_byte_classes();
constexpr auto NAME_START_TABLE = build_bits(NAME_START_ASCII, "");
constexpr auto NAME_CHAR_TABLE = build_bits(NAME_START_ASCII, NAME_EXTRA_ASCII);

// Keyword tries, built from word lists. Terminal nodes (character 0) are put
// first in their chain so that a walk sees a complete shorter keyword before
// it goes on to a longer one.
struct KeywordEntry {
    const char *word;
    int value;
};

template <size_t N>
struct Trie {
    // Links are indexes into this array, with -1 ending a chain. N is a capacity: a word list that
    // needs more nodes fails to compile, because the constant evaluation would index out of
    // bounds.
    std::array<KeywordNode, N> nodes{};
    short root = -1;
    short count = 0;
};

template <size_t N, size_t K>
constexpr Trie<N> build_trie(const KeywordEntry (&entries)[K]) {
    Trie<N> t;
    for (const KeywordEntry &e : entries) {
        // The link being followed is the head of the current chain of alternatives: the root at
        // first, then the `next` of the node just matched or added.
        short *link = &t.root;
        for (const char *c = e.word;; ++c) {
            char ch = *c;
            short found = -1;
            // End-of-word nodes are not looked up, so a word listed twice would get two of them,
            // the later one in front.
            if (ch != 0)
                for (short i = *link; i != -1; i = t.nodes[i].alt)
                    if (t.nodes[i].ch == ch) { found = i; break; }
            if (found == -1) {
                found = t.count++;
                t.nodes[found] = KeywordNode{ch, -1, -1};
                if (ch == 0) {
                    // In a terminal node `next` holds the keyword's value, not an index, so a walk
                    // must test for character 0 before following it. The value has to fit a short.
                    t.nodes[found].next = static_cast<short>(e.value);
                    t.nodes[found].alt = *link;
                    *link = found;
                } else if (*link == -1) {
                    *link = found;
                } else {
                    // Appending at the tail leaves a terminal at the head. In CONTENT_WORDS the
                    // chain after '!' grows to '[', '-', 'D' in list order.
                    short i = *link;
                    while (t.nodes[i].alt != -1) i = t.nodes[i].alt;
                    t.nodes[i].alt = found;
                }
            }
            if (ch == 0) break;
            link = &t.nodes[found].next;
        }
    }
    return t;
}

constexpr KeywordEntry CONTENT_WORDS[] = {
    {"![CDATA[", KW_CDATA}, {"?", KW_PI}, {"!--", KW_COMMENT}, {"/", KW_END_TAG}, {"!DOCTYPE", KW_DOCTYPE},
};
static_assert(std::size(PREDEFINED) == 5);
// Each value is the entity's index in PREDEFINED plus one. The assertion above makes a change in
// that table's size show up here.
constexpr KeywordEntry PREDEFINED_WORDS[] = {
    {PREDEFINED[0].name, 1}, {PREDEFINED[1].name, 2}, {PREDEFINED[2].name, 3},
    {PREDEFINED[3].name, 4}, {PREDEFINED[4].name, 5},
};
constexpr KeywordEntry XMLDECL_WORDS[] = {
    {"version", 1}, {"encoding", 2}, {"standalone", 3},
};

constexpr auto CONTENT_TRIE = build_trie<40>(CONTENT_WORDS);
constexpr auto PREDEFINED_TRIE = build_trie<40>(PREDEFINED_WORDS);
constexpr auto XMLDECL_TRIE = build_trie<40>(XMLDECL_WORDS);

}  // namespace

// Four blocks of 64 entries make up the 256. The count matters, since C++ would silently fill
// omitted trailing elements with zero.
const unsigned char BYTE_CLASS[256] = {
#define ROW(i) BYTE_CLASS_TABLE[i], BYTE_CLASS_TABLE[i + 1], BYTE_CLASS_TABLE[i + 2], BYTE_CLASS_TABLE[i + 3], \
               BYTE_CLASS_TABLE[i + 4], BYTE_CLASS_TABLE[i + 5], BYTE_CLASS_TABLE[i + 6], BYTE_CLASS_TABLE[i + 7]
#define ROW64(i) ROW(i), ROW(i + 8), ROW(i + 16), ROW(i + 24), ROW(i + 32), ROW(i + 40), ROW(i + 48), ROW(i + 56)
    ROW64(0), ROW64(64), ROW64(128), ROW64(192)
#undef ROW64
#undef ROW
};

const unsigned char NAME_START_BITS[32] = {
#define B4(i) NAME_START_TABLE[i], NAME_START_TABLE[i + 1], NAME_START_TABLE[i + 2], NAME_START_TABLE[i + 3]
    B4(0), B4(4), B4(8), B4(12), B4(16), B4(20), B4(24), B4(28)
#undef B4
};

const unsigned char NAME_CHAR_BITS[32] = {
#define B4(i) NAME_CHAR_TABLE[i], NAME_CHAR_TABLE[i + 1], NAME_CHAR_TABLE[i + 2], NAME_CHAR_TABLE[i + 3]
    B4(0), B4(4), B4(8), B4(12), B4(16), B4(20), B4(24), B4(28)
#undef B4
};

// The tries have static storage, so the node pointers taken here stay valid for the whole run.
const KeywordSet CONTENT_KEYWORDS = {CONTENT_TRIE.nodes.data(), CONTENT_TRIE.root};
const KeywordSet PREDEFINED_ENTITIES = {PREDEFINED_TRIE.nodes.data(), PREDEFINED_TRIE.root};
const KeywordSet XMLDECL_KEYWORDS = {XMLDECL_TRIE.nodes.data(), XMLDECL_TRIE.root};
