#include "sig/id_table.h"

#include <algorithm>
#include <new>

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

// The hashes are uniform, so a comparison sort mispredicts about every
// branch; a large block is sorted by its hashes' bytes instead, least
// significant first, each pass keeping the order of equal bytes: equal
// hashes stay in document order, as before() has them. Small blocks, or
// no memory for the second copy, take the comparison sort.
void IdTable::sort_block(Noted *items, size_t n, Noted *scratch) {
    const auto key = [](const Noted &x) { return std::uint64_t{x.high} << 32 | x.low; };
    if (scratch == nullptr || n <= RADIX_FROM) {
        std::sort(items, items + n, [](const Noted &a, const Noted &b) { return before(a, b); });
        return;
    }
    Noted *from = items, *to = scratch;
    for (int shift = 0; shift < 64; shift += 8) {
        size_t start[257] = {};
        for (size_t i = 0; i < n; ++i)
            ++start[((key(from[i]) >> shift) & 0xFF) + 1];
        if (start[((key(from[0]) >> shift) & 0xFF) + 1] == n)
            continue;  // one byte for all: the order stands
        for (int b = 0; b < 256; ++b)
            start[b + 1] += start[b];
        for (size_t i = 0; i < n; ++i)
            to[start[(key(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
}

void IdTable::seal() {
    size_t largest = 0;
    for (const Block &b : blocks_)
        largest = std::max(largest, b.used);
    const std::unique_ptr<Noted[]> scratch(largest > RADIX_FROM ? new (std::nothrow) Noted[largest] : nullptr);
    for (Block &b : blocks_)
        sort_block(b.items.get(), b.used, scratch.get());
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
