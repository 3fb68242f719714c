// HMACOutputLength as a number: one reading for the check and the report.
#include "sigcrypto/signature_value.h"

#include <algorithm>

namespace ordel::sigcrypto {
namespace {

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

std::optional<unsigned long> hmac_output_length_value(std::string_view text) noexcept {
    while (!text.empty() && xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && xml_space(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = std::min<unsigned long>(value * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
    }
    // A negative length is a number, and below every minimum.
    return negative && value != 0 ? 0ul : value;
}

} // namespace ordel::sigcrypto
