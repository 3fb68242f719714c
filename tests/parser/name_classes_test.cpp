// Name classes above U+007F: spot checks at range edges of XML 1.0 (Second
// Edition) Appendix B, typed here independently of the tables.
#include <gtest/gtest.h>

#include "parser/name_classes.h"
#include "parser/references.h"

namespace {

// Looks up single code points on both sides of range borders and compares the answers for "may
// start a name" and "may occur in a name". Each point goes through the functions that take a code,
// and those from U+0080 to U+FFFF also through the ones that take UTF-8 bytes, so the two forms
// must agree. In every row a start character is a name character too.
TEST(NameClasses, AppendixEdges) {
    struct Point {
        unsigned cp;
        bool start;
        bool name;
    } points[] = {
        {0x00B7, false, true},   // Extender
        {0x00C0, true, true},    {0x00D7, false, false}, {0x00F7, false, false}, {0x00FF, true, true},
        {0x0131, true, true},    {0x0132, false, false}, {0x0134, true, true},   {0x01C4, false, false},
        {0x02BB, true, true},    {0x02C2, false, false}, {0x02D0, false, true},  {0x0300, false, true},
        {0x0345, false, true},   {0x0346, false, false}, {0x0387, false, true},  {0x0386, true, true},
        {0x0660, false, true},   {0x066A, false, false}, {0x06DD, false, true},  {0x0E46, false, true},
        {0x0E2F, false, false},  {0x1FBE, true, true},   {0x2126, true, true},   {0x2127, false, false},
        {0x3005, false, true},   {0x3007, true, true},   {0x3021, true, true},   {0x302A, false, true},
        {0x4E00, true, true},    {0x9FA5, true, true},   {0x9FA6, false, false}, {0xAC00, true, true},
        {0xD7A3, true, true},    {0xD7A4, false, false}, {0xF900, false, false}, {0xFF21, false, false},
        {0xFFFD, false, false},  {0x10000, false, false},
        {'A', true, true},       {':', true, true},      {'_', true, true},      {'-', false, true},
        {'.', false, true},      {'5', false, true},     {'%', false, false},
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.cp);
        EXPECT_EQ(is_name_start_code(p.cp), p.start);
        EXPECT_EQ(is_name_char_code(p.cp), p.name);
        // ASCII and U+10000 are left out of the byte-wise check. What remains encodes to two or
        // three bytes: U+00B7 takes two, U+3005 three.
        if (p.cp >= 0x80 && p.cp <= 0xFFFF) {
            char utf8[4];
            int n = encode_utf8(p.cp, utf8);
            // The bytes here are all 0x80 or above and would be negative where char is signed.
            const auto *u = reinterpret_cast<const unsigned char *>(utf8);
            EXPECT_EQ(is_name_start_utf8(u, n), p.start);
            EXPECT_EQ(is_name_char_utf8(u, n), p.name);
        }
    }
}

}  // namespace
