// The edge of the module: nothing thrown inside gets out.
#pragma once

#include "sigcrypto/signature_value.h"

#include <new>
#include <string>
#include <string_view>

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

// Text from the document as a reason shows it: on one line (a control
// character becomes '?', so that a crafted URI cannot add a line of its own
// to a report) and at most `limit` bytes.
[[nodiscard]] inline std::string shown(std::string_view text, std::size_t limit = 200) {
    std::string out(text.substr(0, limit));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (text.size() > limit)
        out += "...";
    return out;
}

} // namespace ordel::sigcrypto
