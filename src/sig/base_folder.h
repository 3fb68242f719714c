// Data outside the document, read from the one folder the caller named: a
// relative URI is a regular file inside that folder, and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "sig/model.h"

// The path inside the folder that uri names (percent escapes decoded), or
// false and why not: a scheme, an absolute path, "..", a query or fragment.
[[nodiscard]] bool folder_relative_path(std::string_view uri, std::string *relative, std::string *why);

// Streams the file relative inside folder (a real path) to write: 0, 1 when
// there is no such regular file inside the folder, or a negated error code.
[[nodiscard]] int read_from_folder(const std::string &folder, const std::string &relative, BytesFn write,
                                   void *user);
