#include "sig/element_walk.h"

#include <charconv>
#include <cstring>

#include "base/keyed_hash.h"
#include "sig/algorithms.h"

namespace {

// A SAML response nests a few levels deep, with children of a few names each.
constexpr size_t OPEN_RESERVE = 16;
constexpr size_t SIBLING_RESERVE = 32;
constexpr size_t NAMES_RESERVE = 512;

}  // namespace

size_t ElementWalk::KeyedHash::operator()(std::string_view s) const {
    return static_cast<size_t>(keyed_hash(process_hash_key(), s.data(), s.size()));
}

ElementWalk::ElementWalk() {
    open_.reserve(OPEN_RESERVE);
    siblings_.reserve(SIBLING_RESERVE);
    names_.reserve(NAMES_RESERVE);
}

ElementWalk::~ElementWalk() = default;

// The position of a child of parent named name, which it then holds; its
// name's place in names_ as nameStart (at the end when it is new there).
int ElementWalk::next_position(Open &parent, std::string_view name, size_t *nameStart) {
    *nameStart = names_.size();
    if (parent.many)
        return ++(*parent.many)[std::string(name)];
    for (size_t i = parent.firstChild; i < siblings_.size(); ++i) {
        Sibling &s = siblings_[i];
        if (s.nameLength == name.size() && std::memcmp(names_.data() + s.nameStart, name.data(), name.size()) == 0) {
            *nameStart = s.nameStart;
            return ++s.count;
        }
    }
    if (siblings_.size() - parent.firstChild < FEW) {
        siblings_.push_back({names_.size(), name.size(), 1});
        names_.append(name);
        return 1;
    }
    // The short list is full: every name counted so far moves to the table.
    auto many = std::make_unique<ManyNames>();
    for (size_t i = parent.firstChild; i < siblings_.size(); ++i)
        many->emplace(names_.substr(siblings_[i].nameStart, siblings_[i].nameLength), siblings_[i].count);
    const int position = ++(*many)[std::string(name)];
    siblings_.resize(parent.firstChild);
    parent.many = std::move(many);
    return position;
}

void ElementWalk::start(std::string_view qName) {
    size_t nameStart = names_.size();
    const int position = open_.empty() ? 1 : next_position(open_.back(), qName, &nameStart);
    // A name the parent's list does not hold (the root's, or one counted in
    // a table) is kept for the element's own path.
    if (nameStart == names_.size())
        names_.append(qName);
    open_.push_back({nameStart, qName.size(), position, siblings_.size(), names_.size(), nullptr});
}

void ElementWalk::end() {
    const Open &e = open_.back();
    siblings_.resize(e.firstChild);
    names_.resize(e.namesEnd);
    open_.pop_back();
}

std::string ElementWalk::path() const {
    std::string path;
    for (const Open &e : open_) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, e.position).ptr;
        path += '/';
        path.append(names_, e.nameStart, e.nameLength);
        path += '[';
        path.append(digits, end);
        path += ']';
    }
    return path;
}

void ElementWalk::declare_id(const char *elementName, const char *attributeName) {
    dtdIds_.emplace(elementName, attributeName);
}

bool ElementWalk::is_id(const Attribute &a, const char *elementName) const {
    if (a.kind == ATTR_PLAIN) {
        static constexpr std::string_view NAMES[] = {"Id", "ID", "id", "AssertionID", "ResponseID", "RequestID"};
        const std::string_view name(a.qName, static_cast<size_t>(a.qNameLength));
        for (std::string_view n : NAMES)
            if (n == name)
                return true;
    } else if (a.kind == ATTR_XML) {
        if (std::strcmp(a.localName, "id") == 0)
            return true;
    } else if (std::strcmp(a.localName, "Id") == 0 && WSU_NAMESPACE == a.nsUri) {
        return true;
    }
    return !dtdIds_.empty() && dtdIds_.count({elementName, a.qName}) != 0;
}
