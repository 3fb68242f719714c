// What the layer's parses know of where they are: the open elements' names
// and positions among their siblings (for paths), and which attributes are
// Ids. The scan and the locating pass walk a document the same way, so that
// a path or an Id means the same in both.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/parser.h"

// The positions of an element's children by qualified name, so far. Kept by
// depth and reused: most elements have children of a few names, which a
// short list finds faster than a hash; a long one moves to a keyed table.
class SiblingCounts {
public:
    int next(std::string_view name);
    void clear();

private:
    struct KeyedHash {
        size_t operator()(const std::string &s) const;
    };
    static constexpr size_t FEW = 16;
    std::vector<std::pair<std::string, int>> few_;
    size_t used_ = 0;
    std::unordered_map<std::string, int, KeyedHash> many_;
};

class ElementWalk {
public:
    // A start tag: its name joins the open elements.
    void start(const char *qName);
    // The end tag of the innermost open element.
    void end();
    size_t depth() const { return open_.size(); }
    // "/a:Root[1]/b:Child[2]" of the innermost open element.
    std::string path() const;

    // Attributes a DTD declares of type ID, as element and attribute name.
    void declare_id(const char *elementName, const char *attributeName);
    // The Id attributes signers use (XML Signature leaves Ids to the
    // application): Id, ID, id, wsu:Id, xml:id, the SAML 1.x AssertionID,
    // ResponseID and RequestID, and the ID attributes of the DTD.
    bool is_id(const Attribute &a, const char *elementName) const;

private:
    struct Open {
        size_t nameStart;  // of its qualified name in names_
        int position;
    };
    std::vector<Open> open_;
    std::vector<SiblingCounts> counts_;  // of the children of open_[depth]
    std::string names_;                  // of the open elements, each ended by a NUL
    std::set<std::pair<std::string, std::string>> dtdIds_;
};
