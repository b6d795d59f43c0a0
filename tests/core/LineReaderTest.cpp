// Cutting command lines from the control connection, read through a real
// socket pair.
#include "core/LineReader.h"
#include "SendAll.h"
#include "core/Connection.h"
#include "core/FileDescriptor.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Feeds bytes into a LineReader and collects what it reads until the writer closes.
std::vector<std::string> readAll(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FileDescriptor reading(fds[0]), writing(fds[1]);
    std::thread writer([&] {
        EXPECT_TRUE(sendAll(writing.get(), bytes));
        ::shutdown(writing.get(), SHUT_WR);
    });
    std::vector<std::string> results;
    PlainConnection connection(reading.get());
    LineReader reader(connection);
    for (int i = 0; i < 100; ++i) {
        auto result = reader.readLine();
        if (result.kind == LineReader::Result::Kind::closed) {
            break;
        }
        results.push_back(result.kind == LineReader::Result::Kind::tooLong ? "<too long>" : result.text);
    }
    writer.join();
    return results;
}

} // namespace

TEST(LineReader, cutsLinesAtLineFeedsAndDropsCarriageReturns) {
    EXPECT_EQ(readAll("NO\rOP\r\nSYST\nNOOP\r\n"), (std::vector<std::string>{"NOOP", "SYST", "NOOP"}));
    EXPECT_EQ(readAll("USER a\xff"
                      "b\r\n"),
              (std::vector<std::string>{"USER a\xef\xbf\xbd"
                                        "b"}));
    // The partial line of a peer that closes is dropped.
    EXPECT_EQ(readAll("NOOP\r\nSTO"), (std::vector<std::string>{"NOOP"}));
}

TEST(LineReader, acceptsEightKilobytesAndRefusesOneByteMoreOnce) {
    const std::string exact(8192, 'A');
    const std::string over(8193, 'B');
    EXPECT_EQ(readAll(exact + "\n" + "NOOP\n"), (std::vector<std::string>{exact, "NOOP"}));
    EXPECT_EQ(readAll(over + "\n" + "NOOP\n"), (std::vector<std::string>{"<too long>", "NOOP"}));
    // Carriage returns count towards the limit.
    EXPECT_EQ(readAll(std::string(8192, '\r') + "\r\n"), (std::vector<std::string>{"<too long>"}));
    // Far longer than the buffer: still one answer.
    EXPECT_EQ(readAll(std::string(100000, 'C') + "\nNOOP\n"),
              (std::vector<std::string>{"<too long>", "NOOP"}));
}

// A deadline ends the wait for a line, however the peer trickles bytes in.
TEST(LineReader, aDeadlineClosesAPeerThatNeverEndsItsLine) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FileDescriptor reading(fds[0]), writing(fds[1]);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 100 && !done; ++i) {
            sendAll(writing.get(), "N");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    PlainConnection connection(reading.get());
    LineReader reader(connection);
    const auto start = std::chrono::steady_clock::now();
    const auto result = reader.readLine(start + std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    writer.join();
    EXPECT_EQ(result.kind, LineReader::Result::Kind::closed);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(2));
}
