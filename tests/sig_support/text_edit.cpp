#include "text_edit.h"

#include <gtest/gtest.h>

namespace sigsupport {

void put(std::string &text, const std::string &slot, const std::string &value) {
    const size_t at = text.find(slot);
    ASSERT_NE(at, std::string::npos) << slot;
    text.replace(at, slot.size(), value);
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace sigsupport
