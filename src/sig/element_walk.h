// What the layer's parses know of where they are: the open elements' names
// and positions among their siblings (for paths), and which attributes are
// Ids. The scan and the locating pass walk a document the same way, so that
// a path or an Id means the same in both.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/parser.h"

class ElementWalk {
public:
    ElementWalk();
    ~ElementWalk();
    ElementWalk(const ElementWalk &) = delete;
    ElementWalk &operator=(const ElementWalk &) = delete;

    // A start tag: its name joins the open elements.
    void start(std::string_view qName);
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
    // The names the children of an open element had so far, each with its
    // count. One stack for the whole walk: the innermost open element's
    // names are always on top, so its children add to the end and its end
    // tag cuts them off. Most elements have children of a few names, which
    // a short list finds faster than a hash; past FEW names the element's
    // children move to a keyed table of their own.
    struct Sibling {
        size_t nameStart;  // in names_
        size_t nameLength;
        int count;
    };
    struct KeyedHash {
        size_t operator()(std::string_view s) const;
    };
    using ManyNames = std::unordered_map<std::string, int, KeyedHash>;
    struct Open {
        size_t nameStart;  // of its qualified name in names_
        size_t nameLength;
        int position;
        size_t firstChild;  // its children's entries in siblings_ from here
        size_t namesEnd;    // names_ up to here hold its name and those above
        std::unique_ptr<ManyNames> many;  // its children's counts, past FEW names
    };
    static constexpr size_t FEW = 16;

    int next_position(Open &parent, std::string_view name, size_t *nameStart);

    std::vector<Open> open_;
    std::vector<Sibling> siblings_;
    std::string names_;
    std::set<std::pair<std::string, std::string>> dtdIds_;
};
