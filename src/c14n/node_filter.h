// A node-set chosen element by element, for callers whose selection is not
// one subtree (the signature layer's XPath transforms): the run asks at each
// start tag which of the element and of its kinds of children are in, and
// tells of each end tag, so that the filter keeps its own stack by depth.
// An element's verdict stands for its attributes and namespace nodes too,
// unless it says otherwise.
#pragma once

#include "parser/parser.h"

// Bits of a verdict.
enum NodeVerdict : unsigned {
    NODE_ELEMENT = 0x1,  // the element itself (its tags, attributes, namespace nodes)
    // With NODE_ELEMENT: the element is in but its attributes, or its
    // namespace nodes, are not.
    NODE_WITHOUT_ATTRIBUTES = 0x10,
    NODE_WITHOUT_NAMESPACES = 0x20,
    NODE_TEXT = 0x2,     // its text children
    NODE_COMMENT = 0x4,  // its comment children (written only with comments)
    NODE_PI = 0x8,       // its processing-instruction children
    // The node-set holds what the run cannot render as the recommendation
    // says (an attribute in without its element); the run stops with -8.
    NODE_REFUSED = 0x80,
    // The filter ran out of memory; the run stops with -10.
    NODE_NO_MEMORY = 0x40,
    NODE_CONTENT = NODE_TEXT | NODE_COMMENT | NODE_PI,
};

// What the run knows of a start tag. The strings and the list are the
// parser's, valid during the call only.
struct NodeElement {
    const char *nsUri;
    const char *localName;
    const char *qName;
    const AttributeList *attributes;  // without namespace declarations' effect on names
    int ordinal;                      // start tags in document order, from 1
    int depth;                        // the document element is 1
};

struct NodeFilter {
    // The verdict's content bits for the children of the root (comments and
    // processing instructions outside the document element).
    unsigned rootContent = 0;
    unsigned (*start)(void *user, const NodeElement &element) = nullptr;
    void (*end)(void *user) = nullptr;
    void *user = nullptr;
};
