/*
 * Reads and sends on a plain TCP socket by mapping each recv() and send() result onto the Read and
 * Send outcomes. Calls interrupted by a signal are retried. EAGAIN, which the socket's own time
 * limits produce, becomes timedOut. Any other error is kept as text for error().
 */
#include "core/Connection.h"

#include "core/SystemCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

Connection::Read PlainConnection::read(void* data, std::size_t length,
                                       std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (deadline) {
            // Rounded up, so a deadline 0.4 ms away polls for 1 ms rather than 0, which would
            // return at once without waiting.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) {
                return {Read::Kind::timedOut};
            }
            pollfd ready{fd, POLLIN, 0};
            // poll() takes an int of milliseconds, so a far deadline is clamped to INT_MAX.
            const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (polled == 0) {
                return {Read::Kind::timedOut};
            }
            if (polled < 0) {
                if (errno == EINTR) {
                    // The loop recomputes what is left of the deadline, so an interruption does
                    // not lengthen the wait.
                    continue;
                }
                lastError = SystemCalls::errorText(errno);
                return {Read::Kind::failed};
            }
        }
        const ssize_t received = ::recv(fd, data, length, 0);
        if (received > 0) {
            return {Read::Kind::data, static_cast<std::size_t>(received)};
        }
        if (received == 0) {
            return {Read::Kind::ended};
        }
        if (errno == EINTR) {
            continue;
        }
        // SO_RCVTIMEO ran out before any byte came.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return {Read::Kind::timedOut};
        }
        lastError = SystemCalls::errorText(errno);
        return {Read::Kind::failed};
    }
}

Connection::Send PlainConnection::sendAll(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of SIGPIPE.
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return Send::timedOut;
            }
            lastError = SystemCalls::errorText(errno);
            return Send::failed;
        }
        // A partial send moves on: of 10 bytes with 4 sent, the next send starts at byte 4 with 6
        // left.
        bytes += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return Send::sent;
}
