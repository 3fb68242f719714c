#include "sig/id_table.h"

#include <algorithm>

#include "base/keyed_hash.h"

std::uint64_t IdTable::hash_of(std::string_view id) {
    return keyed_hash(process_hash_key(), id.data(), id.size());
}

void IdTable::note(std::string_view id, int ordinal) {
    if (noted_ == blocks_.size() * BLOCK)
        blocks_.push_back(std::make_unique<Block>());
    const std::uint64_t h = hash_of(id);
    (*blocks_.back())[noted_ % BLOCK] = Noted{static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32), ordinal};
    ++noted_;
}

bool IdTable::before(const Noted &a, const Noted &b) {
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return a.ordinal < b.ordinal;
}

void IdTable::seal() {
    for (size_t b = 0; b < blocks_.size(); ++b)
        std::sort(blocks_[b]->begin(), blocks_[b]->begin() + static_cast<std::ptrdiff_t>(used_in(b)), before);
}

std::optional<IdTable::Entry> IdTable::find(std::string_view id) const {
    const std::uint64_t h = hash_of(id);
    const Noted key{static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32), INT32_MIN};
    std::optional<Entry> found;
    std::int32_t last = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const auto begin = blocks_[b]->begin(), end = begin + static_cast<std::ptrdiff_t>(used_in(b));
        for (auto at = std::lower_bound(begin, end, key, before); at != end && at->low == key.low && at->high == key.high;
             ++at) {
            // Blocks follow document order, and each is sorted by ordinal
            // within a value: the first seen is the first element.
            if (!found) {
                found = Entry{h, at->ordinal, 1};
            } else if (at->ordinal != last && found->elements < INT32_MAX) {
                ++found->elements;
            }
            last = at->ordinal;
        }
    }
    return found;
}
