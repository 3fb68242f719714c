// Every Id of a document and the element that carries it, at a fixed cost
// per Id whatever the values: a keyed hash of the value to the element's
// ordinal and the number of elements that carry it. The value itself is not
// kept; the locating pass reads it again where a reference names it.
//
// The scan appends (note) in blocks that never move, each block is sorted in
// place once (seal), and a value is looked up in each block by binary search
// (find): 12 bytes an Id, and no moment with two copies of the whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class IdTable {
public:
    struct Entry {
        std::uint64_t hash = 0;
        std::int32_t ordinal = 0;   // the first element in document order
        std::int32_t elements = 0;  // different elements with the value; more than one: ambiguous
    };

    // The element of ordinal carries the value id (again, when it has two Id
    // attributes with it). Only before seal.
    void note(std::string_view id, int ordinal);
    // Ends the noting: each block is sorted.
    void seal();
    // The entry of id, or null; after seal. Two values of one hash (the hash
    // is keyed with the process's secret, so a document cannot choose them)
    // share an entry: both read as ambiguous, and a single one is confirmed
    // by the locating pass.
    std::optional<Entry> find(std::string_view id) const;

private:
    // What the scan notes, in blocks that never move.
    struct Noted {
        std::uint32_t low;
        std::uint32_t high;
        std::int32_t ordinal;
    };
    // The first block is small (most documents carry a few Ids), each next
    // one twice the last up to BLOCK; none is cleared before use.
    static constexpr size_t FIRST_BLOCK = 32;
    static constexpr size_t BLOCK = 16384;
    struct Block {
        std::unique_ptr<Noted[]> items;
        size_t capacity = 0;
        size_t used = 0;
    };

    // Blocks of more Ids than this are sorted by their bytes (seal).
    static constexpr size_t RADIX_FROM = 256;

    static std::uint64_t hash_of(std::string_view id);
    static bool before(const Noted &a, const Noted &b);
    static void sort_block(Noted *items, size_t n, Noted *scratch);
    std::vector<Block> blocks_;
};
