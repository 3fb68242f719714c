// What an attribute carries besides its strings (lengths, kind) must agree
// with them. The trace recorders append the mismatches to the attribute's
// event, so every trace test checks them on its own cases.
#pragma once

#include <cstring>
#include <string>

#include "parser/parser.h"

inline std::string carried_facts_wrong(const Attribute &a) {
    const std::string uri = a.nsUri;
    const int kind = uri.empty()               ? ATTR_PLAIN
                     : uri == XMLNS_NAMESPACE ? ATTR_DECL
                     : uri == XML_NAMESPACE   ? ATTR_XML
                                              : ATTR_NS;
    std::string wrong;
    if (a.qNameLength != static_cast<int>(std::strlen(a.qName))) wrong += " !qNameLength";
    if (a.valueLength != static_cast<int>(std::strlen(a.value))) wrong += " !valueLength";
    if (a.kind != kind) wrong += " !kind";
    return wrong;
}
