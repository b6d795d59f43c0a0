/*
 * A sink set with Log::setSink receives every entry from any Logger as its level, its category and
 * a printf-style formatted message. Setting an empty sink stops the capture.
 */
#include "core/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Log, sinkReceivesFormattedEntriesWithLevelAndCategory) {
    std::vector<std::string> lines;
    Log::setSink([&](LogLevel level, std::string_view category, std::string_view message) {
        lines.push_back(std::string(Log::levelName(level)) + " " + std::string(category) + " " +
                        std::string(message));
    });
    // The value is cast to unsigned short to match %hu.
    Logger("server").info("Listening on %s port %hu", "eth0", static_cast<unsigned short>(2121));
    Logger("session").debug("%s: %s %s", "10.1.0.2", "PASS", "***");
    Logger("app").error("Login item: %s", "no such file");
    // Detaching the sink leaves lines free of later entries before it goes out of scope.
    Log::setSink({});
    Logger("app").error("not captured");
    EXPECT_EQ(lines, (std::vector<std::string>{"info server Listening on eth0 port 2121",
                                               "debug session 10.1.0.2: PASS ***",
                                               "error app Login item: no such file"}));
}
