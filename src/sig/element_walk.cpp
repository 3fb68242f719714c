#include "sig/element_walk.h"

#include <charconv>
#include <cstring>

#include "base/keyed_hash.h"
#include "sig/algorithms.h"

size_t SiblingCounts::KeyedHash::operator()(const std::string &s) const {
    return static_cast<size_t>(keyed_hash(process_hash_key(), s.data(), s.size()));
}

int SiblingCounts::next(std::string_view name) {
    for (size_t i = 0; i < used_; ++i)
        if (few_[i].first == name)
            return ++few_[i].second;
    if (used_ < FEW) {
        if (used_ == few_.size())
            few_.emplace_back();
        few_[used_].first.assign(name);
        few_[used_].second = 1;
        ++used_;
        return 1;
    }
    return ++many_[std::string(name)];
}

void SiblingCounts::clear() {
    used_ = 0;
    if (!many_.empty())
        many_.clear();
}

void ElementWalk::start(const char *qName) {
    const size_t depth = open_.size();
    const int position = depth > 0 ? counts_[depth - 1].next(qName) : 1;
    if (counts_.size() <= depth)
        counts_.emplace_back();
    counts_[depth].clear();
    open_.push_back({names_.size(), position});
    names_.append(qName, std::strlen(qName) + 1);
}

void ElementWalk::end() {
    names_.resize(open_.back().nameStart);
    open_.pop_back();
}

std::string ElementWalk::path() const {
    std::string path;
    for (const Open &e : open_) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, e.position).ptr;
        path += '/';
        path += names_.c_str() + e.nameStart;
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
