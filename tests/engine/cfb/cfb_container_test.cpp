#include <gtest/gtest.h>

#include "engine/cfb/compound_file.h"

using engine::cfb::compareNames;

// The directory's name order: length first, then upper-cased code units.
TEST(CfbContainer, NameOrder) {
    struct Case {
        std::u16string a, b;
        int expected;
    };
    const Case cases[] = {
        {u"Zz", u"aaa", -1},
        {u"abc", u"ABC", 0},
        {u"\x05SummaryInformation", u"PowerPoint Document", -1},
        {u"éa", u"Éa", 0},
        {u"B", u"a", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareNames(c.a, c.b), c.expected);
}
