/*
 * Checks that Uuid::random().text() gives 36-character canonical upper-case version-4 text, and
 * that 1000 draws are all different.
 */
#include "core/Uuid.h"

#include <gtest/gtest.h>

#include <set>

TEST(Uuid, textIsCanonicalUpperCaseVersion4) {
    // Groups 8-4-4-4-12 of upper-case hexadecimal digits, version 4, RFC 4122 variant.
    auto canonical = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            char c = text[i];
            if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
                return false;
            }
        }
        // Position 14 holds the version digit and position 19 the variant digit.
        return text[14] == '4' && std::string("89AB").find(text[19]) != std::string::npos;
    };
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string text = Uuid::random().text();
        ASSERT_EQ(text.size(), 36u);
        ASSERT_TRUE(canonical(text)) << text;
        seen.insert(text);
    }
    // A repeated value would shrink the set below 1000.
    EXPECT_EQ(seen.size(), 1000u);
}
