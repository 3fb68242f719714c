// Document text as the reports write it. Text from a document (or from a
// file list) never reaches a report as it is: the text report puts it
// inside double quotes where no byte of it can end the line, start a new
// one or move the terminal's cursor; the JSON report makes a valid JSON
// string of it.
#pragma once

#include <string>
#include <string_view>

namespace ordelsig_cli {

// Appends '"', the text escaped, '"'. Escaped: '"' and '\' as \" and \\;
// LF, CR and TAB as \n, \r, \t; every other byte below 0x20 and DEL as \xNN;
// each byte of a sequence that is not valid UTF-8 as \xNN; and, byte by
// byte as \xNN, the characters that change lines or reading order without
// being bytes below 0x20 (C1 controls U+0080..U+009F, U+2028, U+2029, and the
// bidirectional marks, embeddings, overrides and isolates). The quoted text
// is therefore printable ASCII and valid UTF-8 without a control character.
void append_quoted(std::string &out, std::string_view text);
std::string quoted(std::string_view text);
// The same escapes without the quotes, for messages on standard error.
std::string escaped(std::string_view text);

// Appends a JSON string: '"' and '\' escaped, control characters and DEL as
// \uNNNN (\n, \r, \t, \b, \f by their short forms), U+2028 and U+2029 as
// \u2028 and \u2029, and each byte that is not part of valid UTF-8 replaced
// by U+FFFD (JSON text must be UTF-8).
void append_json_string(std::string &out, std::string_view text);

// A status name as the reports print it: the library's word (lower-case
// letters and '_'), or "unknown" for anything else.
std::string_view status_word(std::string_view name);

// The length of the valid UTF-8 sequence at the start of text (1 to 4), or
// 0 when it does not start with one. An ASCII byte is a sequence of 1.
size_t utf8_sequence_length(std::string_view text);

}  // namespace ordelsig_cli
