// The record of one attribute or namespace declaration of a start tag, as
// the canonicalizer orders and writes it.
#pragma once

#include "parser/parser.h"

// One record of a start tag's list: the parser's Attribute, or an entry of a
// scope stack. The strings belong to the parser (valid during the start event) or
// to a scope stack (valid until the layer that holds them is closed).
struct AttrRef {
    const char *qName;
    int qLength;
    const char *value;
    int valueLength;
    const char *nsUri;
    const char *localName;
    const char *prefix;
    int kind;  // the parser's AttributeKind
};

// True when the qName starts with the five bytes "xmlns".
inline bool begins_with_xmlns(const char *qName) {
    return qName[0] == 'x' && qName[1] == 'm' && qName[2] == 'l' && qName[3] == 'n' && qName[4] == 's';
}
