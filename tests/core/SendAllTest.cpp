/*
 * Checks sendAll() on a connected pair of local stream sockets. A payload far larger than one
 * socket buffer must arrive whole while another thread reads it, and sending to a closed peer must
 * return false instead of ending the process.
 */
#include "SendAll.h"
#include "core/FileDescriptor.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

struct SocketPair {
    FileDescriptor a, b;
    // socketpair fills fds with two connected ends, and each end is handed to its own
    // FileDescriptor.
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
};

} // namespace

TEST(SendAll, sendsMoreThanOneSocketBufferWhole) {
    SocketPair pair;
    // 8 MiB cannot go in one send, so sendAll() must keep sending as the reader drains the other
    // end.
    const std::string data(8 * 1024 * 1024, 'x');
    std::string received;
    // Reads until recv returns 0, which happens only after the shutdown below.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(pair.b.get(), buffer, sizeof buffer, 0)) > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
    });
    // shutdown, not close, lets the reader see the end of the stream while a stays open.
    EXPECT_TRUE(sendAll(pair.a.get(), data));
    ::shutdown(pair.a.get(), SHUT_WR);
    reader.join();
    EXPECT_EQ(received.size(), data.size());
}

TEST(SendAll, peerGoneIsFalseWithoutSigpipe) {
    SocketPair pair;
    // Closing b first makes every send on a fail.
    pair.b.reset();
    // Without MSG_NOSIGNAL this would end the test process.
    EXPECT_FALSE(sendAll(pair.a.get(), "220 Ready.\r\n"));
}
