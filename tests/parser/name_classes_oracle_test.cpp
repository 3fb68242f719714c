// Name classes above U+007F compared, code point by code point, with
// libxml2's predicates for the productions of XML 1.0 Appendix B.
#include <gtest/gtest.h>

#include <libxml/chvalid.h>

#include "parser/name_classes.h"

namespace {

TEST(NameClasses, AgreeWithLibxml2) {
    int mismatches = 0;
    for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
        const bool letter = xmlIsBaseCharQ(cp) || xmlIsIdeographicQ(cp);
        const bool name = letter || xmlIsCombiningQ(cp) || xmlIsDigitQ(cp) || xmlIsExtenderQ(cp);
        if (is_name_start_code(cp) != letter || is_name_char_code(cp) != name) {
            if (++mismatches <= 10) ADD_FAILURE() << std::hex << "U+" << cp;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
