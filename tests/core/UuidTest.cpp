#include "Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(Uuid, textIsCanonicalUpperCaseVersion4) {
    const std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string text = Uuid::random().text();
        ASSERT_EQ(text.size(), 36u);
        ASSERT_TRUE(std::regex_match(text, canonical)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}
