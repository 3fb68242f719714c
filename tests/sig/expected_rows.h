// data/expected.tsv: one row per reference of the fixtures, as
// make_fixtures.py found it with its oracles ("-" read as "").
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "handles.h"

namespace sigtest {

struct Row {
    std::string file;
    bool allowDtd;
    int sig, ref;  // from 1
    std::string status, digest, element;
    int line;
    std::string reason;
};

inline std::vector<Row> expected_rows(const std::string &dataDir) {
    std::vector<Row> rows;
    std::istringstream in(read_text(dataDir + "expected.tsv"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        EXPECT_EQ(f.size(), 9u) << line;
        if (f.size() != 9)
            continue;
        const auto dash = [](const std::string &s) { return s == "-" ? std::string() : s; };
        rows.push_back({f[0], f[1] == "1", std::stoi(f[2]), std::stoi(f[3]), f[4], dash(f[5]), dash(f[6]),
                        std::stoi(f[7]), dash(f[8])});
    }
    return rows;
}

}  // namespace sigtest
