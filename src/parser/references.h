// References: the five predefined entities (one table, read by the
// general reader's trie and by the fast paths' matcher), character
// references, and read_reference (markup.cpp), which takes every reference
// and hands declared entities to the DTD reader.
#pragma once

#include "base/inline.h"
#include "base/containers.h"
#include "parser/parser.h"

// UTF-8 form of a code point (at most 4 bytes); returns the length.
int encode_utf8(unsigned cp, char out[4]);
// After "&#": stores 1 to 4 UTF-8 bytes in out and returns their count; 0
// after an error.
[[nodiscard]] int read_char_ref(XmlParser *parser, char out[4]);
// The five predefined entities: the name after the '&' with its ';', and
// the character it stands for. Keyword k of PREDEFINED_ENTITIES (the
// general reader's trie, built from this table) is PREDEFINED[k - 1].
struct PredefinedEntity {
    const char *name;
    char replacement;
};
inline constexpr PredefinedEntity PREDEFINED[] = {
    {"gt;", '>'}, {"lt;", '<'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'},
};
// The fast paths' reading of the same names straight from a buffer: the
// length of the one that starts p (avail bytes there) and its character in
// *replacement, else 0. No name is the start of another.
[[nodiscard]] constexpr int match_predefined_entity(const char *p, int avail, char *replacement) {
    if (avail < 3) return 0;
    if (p[1] == 't' && p[2] == ';' && (p[0] == 'g' || p[0] == 'l')) return *replacement = p[0] == 'g' ? '>' : '<', 3;
    if (avail < 4 || p[0] == 'g' || p[0] == 'l') return 0;
    if (p[0] == 'a' && p[1] == 'm' && p[2] == 'p' && p[3] == ';') return *replacement = '&', 4;
    if (avail < 5) return 0;
    if (p[0] == 'a' && p[1] == 'p' && p[2] == 'o' && p[3] == 's' && p[4] == ';') return *replacement = '\'', 5;
    if (p[0] == 'q' && p[1] == 'u' && p[2] == 'o' && p[3] == 't' && p[4] == ';') return *replacement = '"', 5;
    return 0;
}
// The matcher and the table agree: each name is found whole, with its
// character, and not without its last byte.
constexpr bool predefined_match_agrees() {
    for (const PredefinedEntity &e : PREDEFINED) {
        int n = 0;
        while (e.name[n] != '\0') ++n;
        char c = 0;
        if (match_predefined_entity(e.name, n, &c) != n || c != e.replacement) return false;
        if (match_predefined_entity(e.name, n - 1, &c) != 0) return false;
    }
    return true;
}
static_assert(predefined_match_agrees());

// Whether a character reference may name the code point (XML 1.0 section
// 4.1: a Char, so no NUL, no C0 control but TAB, LF and CR, no surrogate,
// neither U+FFFE nor U+FFFF, nothing past U+10FFFF).
constexpr bool is_char_ref_value(unsigned value) {
    return value != 0 && value <= 0x10FFFF && (value >= 0x20 || value == 0x9 || value == 0xA || value == 0xD) &&
           !(value >= 0xD800 && value <= 0xDFFF) && value != 0xFFFE && value != 0xFFFF;
}

// The bytes after a '&' (avail of them at p): one of the five predefined
// entities or a valid character reference, whole there, is decoded into out
// (*outLength bytes) and its length after the '&' returned. 0 for anything
// else, errors included, which read_reference then takes.
// Inline: it runs for most references in text and attribute values.
[[nodiscard]] ORDEL_ALWAYS_INLINE int decode_simple_reference(const char *p, int avail, char out[4], int *outLength) {
    if (avail < 3) return 0;
    if (p[0] != '#') {
        *outLength = 1;
        return match_predefined_entity(p, avail, out);
    }
    int k = 1;
    unsigned base = 10;
    if (p[1] == 'x') base = 16, k = 2;
    const int firstDigit = k;
    unsigned value = 0;
    for (;; ++k) {
        if (k >= avail) return 0;
        const char ch = p[k];
        unsigned d;
        if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
        else if (base == 16 && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
        else if (base == 16 && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
        else if (ch == ';' && k > firstDigit) break;
        else return 0;
        value = value * base + d;
        if (value > 0x10FFFF) return 0;
    }
    if (!is_char_ref_value(value))
        return 0;
    *outLength = encode_utf8(value, out);
    return k + 1;
}
enum : int { REF_NONE = 0, REF_ENTITY_VALUE = 1, REF_REPLACE = 2 };
// After '&'. buffer receives the replacement; attributeName non-null inside
// an attribute value; mode REF_REPLACE (content, attribute values) or
// REF_ENTITY_VALUE; wsFlag: the text run's whitespace flag (content only).
[[nodiscard]] int read_reference(XmlParser *parser, ByteBuffer *buffer, const char *attributeName,
                                 int mode, int *wsFlag);
