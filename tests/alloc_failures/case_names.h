// The name GoogleTest shows for a case of a sweep: its label with every
// byte but a letter or a digit as '_'.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

template <class Case>
std::string case_name(const testing::TestParamInfo<Case> &info) {
    std::string name;
    for (const char *p = info.param.label; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}
