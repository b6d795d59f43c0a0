/*
 * Checks that a ServerConfiguration built from its seven constructor values keeps them and gives
 * every other limit its default. Also checks that two ReceivedFile records of the same file
 * receive distinct ids.
 */
#include "core/ServerConfiguration.h"
#include "core/ReceivedFile.h"

#include <gtest/gtest.h>

TEST(ServerConfiguration, builtFromSevenValuesHasTheDefaultLimits) {
    ServerConfiguration c("eth0", 2121, "/tmp/photos", "camera", "secret", false, true);
    EXPECT_EQ(c.interfaceName, "eth0");
    EXPECT_EQ(c.port, 2121);
    EXPECT_EQ(c.folder, "/tmp/photos");
    EXPECT_EQ(c.username, "camera");
    EXPECT_EQ(c.password, "secret");
    EXPECT_FALSE(c.acceptRAW);
    EXPECT_TRUE(c.lockToFirstClient);
    EXPECT_EQ(c.passivePorts.lower, 50000);
    EXPECT_EQ(c.passivePorts.upper, 50100);
    EXPECT_EQ(c.maxSessions, 4);
    EXPECT_EQ(c.maxFailedLogins, 5);
    EXPECT_EQ(c.blockDuration, 60.0);
    EXPECT_EQ(c.loginTimeout, 30);
    EXPECT_EQ(c.idleTimeout, 600);
    EXPECT_EQ(c.dataTimeout, 20);
    // 2^32 bytes, that is 4 GiB.
    EXPECT_EQ(c.maxFileSize, 4294967296);
    EXPECT_EQ(c.minimumFreeSpace, 500000000);
}

TEST(ReceivedFile, twoRecordsOfOneStoredFileAreNotEqual) {
    // Same name, stored name, size and peer: only the id differs, and equality compares it. A copy
    // keeps the id and so stays equal.
    auto a = ReceivedFile::make("IMG_0001.JPG", "IMG_0001.JPG", 100, "10.1.0.2");
    auto b = ReceivedFile::make("IMG_0001.JPG", "IMG_0001.JPG", 100, "10.1.0.2");
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);
    auto copy = a;
    EXPECT_EQ(copy, a);
}
