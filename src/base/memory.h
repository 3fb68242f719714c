// The one allocation point of the library. Every heap block the library
// owns comes from ordel_malloc / ordel_calloc / ordel_realloc and goes back
// through ordel_free, so that a test can make a chosen allocation fail and
// check that the failure is reported and leaves everything consistent.
#pragma once

#include <cstddef>

// As malloc, calloc, realloc and free of the C runtime. A size of 0 is
// taken as 1, so a non-null result always means success; a count * size
// that overflows gives null. ordel_realloc keeps the old block on failure.
[[nodiscard]] void *ordel_malloc(std::size_t size);
[[nodiscard]] void *ordel_calloc(std::size_t count, std::size_t size);
[[nodiscard]] void *ordel_realloc(void *block, std::size_t size);
void ordel_free(void *block);

// Deleter for std::unique_ptr over blocks from ordel_malloc.
struct OrdelFree {
    void operator()(void *block) const noexcept { ordel_free(block); }
};

// Failure injection, for tests only. It affects the calling thread alone.
// After `succeed` more allocations succeed, the next one fails; with
// `persistent` every later one fails too, until ordel_alloc_fail_off().
// ordel_free is never affected.
void ordel_alloc_fail_after(long succeed, bool persistent = false);
void ordel_alloc_fail_off();
// Allocation calls (malloc, calloc, realloc) made on this thread so far,
// failed ones included; for sweeps that fail the 1st, 2nd, ... allocation.
long ordel_alloc_calls();

// Scoped failure plan: ordel_alloc_fail_after on construction, off when the
// scope ends.
class ScopedAllocFailure {
public:
    explicit ScopedAllocFailure(long succeed, bool persistent = false) {
        ordel_alloc_fail_after(succeed, persistent);
    }
    ~ScopedAllocFailure() { ordel_alloc_fail_off(); }
    ScopedAllocFailure(const ScopedAllocFailure &) = delete;
    ScopedAllocFailure &operator=(const ScopedAllocFailure &) = delete;
};
