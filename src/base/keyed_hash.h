// SipHash-1-3 with a key drawn once per process, for the tables whose keys
// come from the document or its sender: without the key nobody outside can
// choose names that share a bucket or a probe run.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashKey {
    uint64_t k0, k1;
};

// The process's key: from the system's random source, else from what differs
// between processes (load addresses, the clock).
const HashKey &process_hash_key();

// splitmix64's finalizer: spreads a number (an address) over all 64 bits.
uint64_t mix64(uint64_t x);

uint64_t keyed_hash(const HashKey &key, const void *bytes, size_t n);
