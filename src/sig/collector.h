// A run's bytes collected into a string for a buffer form or a later check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

// A lack of memory stops the run (the write returns false) instead of
// unwinding through it; noMemory then says why it stopped.
struct Collector {
    std::string bytes;
    bool noMemory = false;
};

// A sink callback over a Collector.
inline bool collect(void *user, const char *bytes, size_t n) {
    Collector *c = static_cast<Collector *>(user);
    try {
        c->bytes.append(bytes, n);
        return true;
    } catch (const std::bad_alloc &) {
        c->noMemory = true;
        return false;
    }
}

// A Collector that holds at most cap bytes: a write past them fails, and
// tooLarge says why.
struct BoundedCollector : Collector {
    size_t cap = SIZE_MAX;
    bool tooLarge = false;
};

// A sink callback over a BoundedCollector.
inline bool collect_bounded(void *user, const char *bytes, size_t n) {
    BoundedCollector *c = static_cast<BoundedCollector *>(user);
    if (c->tooLarge || c->bytes.size() + n > c->cap) {
        c->tooLarge = true;
        return false;
    }
    return collect(static_cast<Collector *>(c), bytes, n);
}
