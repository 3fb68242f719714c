// The edge of the module: nothing thrown inside gets out.
#pragma once

#include "sigcrypto/signature_value.h"

#include <new>

namespace ordel::sigcrypto {

// Runs `body` and turns anything it throws into a Result. The reasons are
// short enough for the string's own buffer, so making them allocates nothing.
template <class Body>
[[nodiscard]] Result guarded(Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return Result{Status::out_of_memory, "out of memory"};
    } catch (...) {
        return Result{Status::crypto_error, "internal error"};
    }
}

} // namespace ordel::sigcrypto
