// The constant tables of the readers (char_tables.cpp, built at compile
// time): the byte classes, the ASCII name bits and the keyword tries.
#pragma once

#include "parser/parser.h"  // is_ws_byte: the bytes of CC_WS

// Byte classes: one 256-entry table.
enum : unsigned char {
    CC_WS = 0x01,          // space, TAB, LF, CR
    CC_NAME_START = 0x02,  // ASCII name-start characters
    CC_NAME = 0x04,        // ASCII name characters
    CC_PLAIN = 0x08,       // next_char may return it without any check
    CC_TEXT_STOP = 0x10,   // ends a run of character data
    CC_LIT_STOP = 0x20,    // ends a run inside a quoted literal
    CC_MARK_STOP = 0x40,   // ends a run inside a comment, PI or CDATA section
    CC_CDATA_STOP = 0x80,  // ends a run of CDATA content read in place
};
extern const unsigned char BYTE_CLASS[256];

// 32-byte ASCII bit tables (bit b of byte b >> 3 is set for member b); the
// first character of a name is tested against ParserState::firstCharClass.
extern const unsigned char NAME_START_BITS[32];
extern const unsigned char NAME_CHAR_BITS[32];
inline bool ascii_bit(const unsigned char *table, unsigned char b) {
    return (table[b >> 3] >> (b & 7)) & 1;
}

// Keyword tries: nodes (character, next, alternative); a node with character
// 0 ends a keyword and its `next` holds the keyword's value. match_keyword
// (char_reader.h) reads them.
struct KeywordNode {
    char ch;
    short next;  // index of the next node, -1 for none; the value at a terminal node
    short alt;   // index of the alternative node, -1 for none
};
struct KeywordSet {
    const KeywordNode *nodes;
    short root;
};
extern const KeywordSet CONTENT_KEYWORDS;     // after '<': ![CDATA[ 1, ? 2, !-- 3, / 4, !DOCTYPE 5
extern const KeywordSet PREDEFINED_ENTITIES;  // after '&': k for PREDEFINED[k - 1] (references.h)
extern const KeywordSet XMLDECL_KEYWORDS;     // version 1, encoding 2, standalone 3
enum : int {
    KW_CDATA = 1, KW_PI = 2, KW_COMMENT = 3, KW_END_TAG = 4, KW_DOCTYPE = 5,
};
