#include "base/memory.h"

#include <cstdlib>

namespace {

// The injection plan is per thread so that tests running on other threads
// (and every real caller) never see a failure meant for one test.
struct FailurePlan {
    long calls = 0;
    long remaining = -1;  // successes left before a failure; -1: no plan
    bool persistent = false;
};

thread_local FailurePlan plan;

// True when the allocation now being made is to fail.
[[nodiscard]] bool injected_failure() noexcept {
    ++plan.calls;
    if (plan.remaining < 0) [[likely]]
        return false;
    if (plan.remaining > 0) {
        --plan.remaining;
        return false;
    }
    if (!plan.persistent)
        plan.remaining = -1;
    return true;
}

}  // namespace

void *ordel_malloc(std::size_t size) {
    if (injected_failure())
        return nullptr;
    return std::malloc(size ? size : 1);
}

void *ordel_calloc(std::size_t count, std::size_t size) {
    if (injected_failure())
        return nullptr;
    if (count == 0 || size == 0)
        count = size = 1;
    return std::calloc(count, size);  // checks count * size for overflow
}

void *ordel_realloc(void *block, std::size_t size) {
    if (injected_failure())
        return nullptr;
    return std::realloc(block, size ? size : 1);
}

void ordel_free(void *block) {
    std::free(block);
}

void ordel_alloc_fail_after(long succeed, bool persistent) {
    plan.remaining = succeed < 0 ? 0 : succeed;
    plan.persistent = persistent;
}

void ordel_alloc_fail_off() {
    plan.remaining = -1;
    plan.persistent = false;
}

long ordel_alloc_calls() {
    return plan.calls;
}
