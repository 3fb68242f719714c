#include "sig/id_table.h"

#include <algorithm>

#include "base/keyed_hash.h"

std::uint64_t IdTable::hash_of(std::string_view id) {
    return keyed_hash(process_hash_key(), id.data(), id.size());
}

void IdTable::note(std::string_view id, int ordinal) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
        const size_t capacity = blocks_.empty() ? FIRST_BLOCK : std::min(blocks_.back().capacity * 2, BLOCK);
        blocks_.push_back(Block{std::unique_ptr<Noted[]>(new Noted[capacity]), capacity, 0});
    }
    Block &last = blocks_.back();
    const std::uint64_t h = hash_of(id);
    last.items[last.used++] = Noted{static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32), ordinal};
}

bool IdTable::before(const Noted &a, const Noted &b) {
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return a.ordinal < b.ordinal;
}

void IdTable::seal() {
    for (Block &b : blocks_)
        std::sort(b.items.get(), b.items.get() + b.used, before);
}

std::optional<IdTable::Entry> IdTable::find(std::string_view id) const {
    const std::uint64_t h = hash_of(id);
    const Noted key{static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32), INT32_MIN};
    std::optional<Entry> found;
    std::int32_t last = 0;
    for (const Block &b : blocks_) {
        const Noted *begin = b.items.get(), *end = begin + b.used;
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
