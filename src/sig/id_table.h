// Every Id of a document and the element that carries it, at a fixed cost
// per Id whatever the values: a keyed hash of the value to the element's
// ordinal and the number of elements that carry it. The value itself is not
// kept; the locating pass reads it again where a reference names it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class IdTable {
public:
    struct Entry {
        std::uint64_t hash = 0;  // 0: an empty slot
        std::int32_t ordinal = 0;
        std::int32_t elements = 0;  // different elements with the value; more than one: ambiguous
    };

    // The element of ordinal carries the value id (again, when it has two Id
    // attributes with it).
    void note(std::string_view id, int ordinal);
    // The entry of id, or null. Two values of one hash (the hash is keyed
    // with the process's secret, so a document cannot choose them) share an
    // entry: both read as ambiguous, and a single one is confirmed by the
    // locating pass.
    const Entry *find(std::string_view id) const;
    size_t size() const { return used_; }

private:
    static std::uint64_t hash_of(std::string_view id);
    void grow();
    std::vector<Entry> slots_;
    size_t used_ = 0;
};
