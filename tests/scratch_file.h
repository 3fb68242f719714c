// An anonymous scratch file for a test, removed when closed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// Under Wine, tmpfile() names its files in the drive's root after a process
// number, which the two Wine servers of the side-by-side Windows runs hand
// out alike: there the file goes to the test's own temporary folder.
inline std::FILE *scratch_file() {
#ifdef _WIN32
    static int count = 0;
    const std::string path = testing::TempDir() + "ordel-scratch-" + std::to_string(++count) + ".tmp";
    return std::fopen(path.c_str(), "w+bD");  // D: deleted on close
#else
    return std::tmpfile();
#endif
}
