// The calling thread's last-error text, whole, through the length query.
#pragma once

#include <cstddef>
#include <string>

#include "ordelcore.h"

inline std::string last_error() {
    const int n = ORDEL_Err_LastError(nullptr, 0);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ORDEL_Err_LastError(s.data(), n);
    s.resize(static_cast<size_t>(n));
    return s;
}
