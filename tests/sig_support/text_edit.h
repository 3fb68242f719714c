// Edits of a document's text that a test makes before it verifies.
#pragma once

#include <string>

namespace sigsupport {

// The first slot of a template in text replaced by value; a fatal failure
// of the calling test when the slot is missing.
void put(std::string &text, const std::string &slot, const std::string &value);

// text with the first from replaced by to; a failure of the calling test
// (and text unchanged) when from is missing.
std::string replaced(std::string text, const std::string &from, const std::string &to);

}  // namespace sigsupport
