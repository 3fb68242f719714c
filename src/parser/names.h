// Names: the usual ASCII name scanned straight from the buffer in one pass,
// and the general reader (char_reader.cpp) that takes everything else.
#pragma once

#include <array>

#include "parser/char_tables.h"
#include "parser/cursor.h"
#include "parser/parser_state.h"

// Reads a name; returns its offset in parser->input->buffer (or -1 after an
// error). terminators: characters that may end the name besides whitespace;
// *terminatorIndex gets the index + 1 of the one that did (0: whitespace).
// *colonOffset (when asked) gets the length before the first colon, 0 when
// none. The ending character stays consumed.
[[nodiscard]] int read_name_general(XmlParser *parser, int *length, int *colonOffset,
                                    const char *terminators, int *terminatorIndex);

// The ASCII name characters but ':' (the bytes of a prefix or a local
// name), for the one-pass name scan: one lookup per byte.
constexpr std::array<bool, 256> build_name_part_bytes() {
    std::array<bool, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<size_t>(c)] = t[static_cast<size_t>(c + 'a' - 'A')] = true;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
    for (unsigned char c : {'_', '-', '.'}) t[c] = true;
    return t;
}
constexpr auto NAME_PART_BYTES = build_name_part_bytes();

// The usual name at offset i: ASCII, its first colon (if any) followed by
// an ASCII name-start character under PF_NAMESPACES, and a byte behind it in
// the buffer. Returns the offset of that byte (*colon: bytes before the first
// colon, 0 for none), or -1 for anything the name reader has to take.
inline int scan_plain_name(const XmlParser *parser, const unsigned char *b, int i, int n, int *colon) {
    if (i >= n || b[i] >= 0x80 || !ascii_bit(parser->state->firstCharClass, b[i])) return -1;
    int j = i + 1;
    while (j < n && NAME_PART_BYTES[b[j]]) ++j;
    *colon = 0;
    if (j < n && b[j] == ':') {
        *colon = j - i;
        if ((parser->flags & PF_NAMESPACES) && !(j + 1 < n && b[j + 1] < 0x80 && ascii_bit(NAME_START_BITS, b[j + 1])))
            return -1;
        ++j;
        while (j < n && (BYTE_CLASS[b[j]] & CC_NAME)) ++j;
    }
    return j < n ? j : -1;
}

// The usual case inline: the whole name (scan_plain_name) and the character
// that ends it in the buffer, with the same result as the general reader.
// Anything else (a multi-byte character, a CR, the end of the buffer, an
// error) goes to read_name_general, which starts afresh.
[[nodiscard]] inline int read_name(XmlParser *parser, int *length, int *colonOffset, const char *terminators,
                                   int *terminatorIndex) {
    InputStream *s = parser->input;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s->buffer);
    const int start = s->position;
    int colon = 0;
    const int i = scan_plain_name(parser, b, start, s->length, &colon);
    if (i >= 0) {
        const unsigned char t = b[i];
        int found = 0;
        if (terminators)
            for (int k = 0; terminators[k]; ++k)
                if (t == static_cast<unsigned char>(terminators[k])) found = k + 1;
        if (found || t == ' ' || t == '\t' || t == '\n') {
            pass_name_end(s, start, i, t);
            *terminatorIndex = found;
            *length = i - start;
            if (colonOffset) *colonOffset = colon;
            return start;
        }
    }
    return read_name_general(parser, length, colonOffset, terminators, terminatorIndex);
}
