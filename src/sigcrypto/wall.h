// The edge of the module: nothing thrown inside gets out.
#pragma once

#include "sigcrypto/status.h"

#include <new>
#include <string>
#include <string_view>

namespace ordel::sigcrypto {

inline Result &result_of(Result &result) noexcept { return result; }
template <class Outcome>
Result &result_of(Outcome &outcome) noexcept {
    return outcome.result;
}

// Runs `body` and turns anything it throws into its result type (Result, or
// a struct with a Result member `result`). The reasons are short enough for
// the string's own buffer, so making them allocates nothing.
template <class Body>
[[nodiscard]] auto guarded(Body &&body) noexcept -> decltype(body()) {
    decltype(body()) failed;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        result_of(failed) = Result{Status::out_of_memory, "out of memory"};
    } catch (...) {
        result_of(failed) = Result{Status::crypto_error, "internal error"};
    }
    return failed;
}

// Text from the document as a reason shows it: on one line (a control
// character becomes '?', so that a crafted URI cannot add a line of its own
// to a report) and at most `limit` bytes.
[[nodiscard]] inline std::string reason_text(std::string_view text, std::size_t limit = 200) {
    std::string out(text.substr(0, limit));
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    if (text.size() > limit)
        out += "...";
    return out;
}

} // namespace ordel::sigcrypto
