#include "sig/id_table.h"

#include "base/keyed_hash.h"

std::uint64_t IdTable::hash_of(std::string_view id) {
    const std::uint64_t h = keyed_hash(process_hash_key(), id.data(), id.size());
    return h != 0 ? h : 1;
}

void IdTable::grow() {
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
    const size_t mask = slots_.size() - 1;
    for (const Entry &e : old) {
        if (e.hash == 0)
            continue;
        size_t i = static_cast<size_t>(e.hash) & mask;
        while (slots_[i].hash != 0)
            i = (i + 1) & mask;
        slots_[i] = e;
    }
}

void IdTable::note(std::string_view id, int ordinal) {
    // At most three quarters full, so that a probe ends soon.
    if ((used_ + 1) * 4 > slots_.size() * 3)
        grow();
    const std::uint64_t h = hash_of(id);
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i].hash != 0 && slots_[i].hash != h)
        i = (i + 1) & mask;
    Entry &e = slots_[i];
    if (e.hash == 0) {
        e = Entry{h, ordinal, 1};
        ++used_;
    } else if (e.ordinal != ordinal) {
        if (e.elements < INT32_MAX)
            ++e.elements;
    }
}

const IdTable::Entry *IdTable::find(std::string_view id) const {
    if (slots_.empty())
        return nullptr;
    const std::uint64_t h = hash_of(id);
    const size_t mask = slots_.size() - 1;
    for (size_t i = static_cast<size_t>(h) & mask; slots_[i].hash != 0; i = (i + 1) & mask)
        if (slots_[i].hash == h)
            return &slots_[i];
    return nullptr;
}
