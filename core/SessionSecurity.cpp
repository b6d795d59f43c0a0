#include "core/SessionSecurity.h"

#include "core/ThreadName.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// What the carrying thread moves at a time: as much as an upload's receive
// buffer takes.
constexpr std::size_t carryBufferSize = 262'144;

bool writeAll(int socket, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The receive time limit the owner set on the socket, in milliseconds; -1 for none.
int receiveLimit(int socket) {
    timeval limit{};
    socklen_t size = sizeof limit;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, &size) != 0 ||
        (limit.tv_sec == 0 && limit.tv_usec == 0)) {
        return -1;
    }
    const long long milliseconds = static_cast<long long>(limit.tv_sec) * 1000 + limit.tv_usec / 1000;
    return static_cast<int>(std::min<long long>(std::max<long long>(milliseconds, 1), INT_MAX));
}

void copyTimeLimits(int from, int to) {
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval limit{};
        socklen_t size = sizeof limit;
        if (::getsockopt(from, SOL_SOCKET, option, &limit, &size) == 0) {
            ::setsockopt(to, SOL_SOCKET, option, &limit, sizeof limit);
        }
    }
}

} // namespace

std::unique_ptr<TlsStream> SessionSecurity::secureControl(int socket, Clock::time_point deadline,
                                                          std::string& problem) {
    if (!context) {
        problem = "no certificate";
        return nullptr;
    }
    auto stream = std::make_unique<TlsStream>(*context, socket);
    switch (stream->handshake(deadline)) {
    case TlsStream::Handshake::done:
        policy.controlSecured();
        return stream;
    case TlsStream::Handshake::timedOut:
        problem = "the handshake timed out";
        return nullptr;
    case TlsStream::Handshake::failed:
        problem = stream->error();
        return nullptr;
    }
    return nullptr;
}

SessionSecurity::Opened SessionSecurity::openData(int socket, Clock::time_point deadline) {
    Opened opened;
    DataChannel channel;
    if (!policy.isDataProtected()) {
        channel.plain = socket;
        opened.channel = std::move(channel);
        return opened;
    }
    if (!context) {
        opened.problem = "no certificate";
        return opened;
    }
    auto stream = std::make_unique<TlsStream>(*context, socket);
    stream->withoutSessionTickets();
    switch (stream->handshake(deadline)) {
    case TlsStream::Handshake::done:
        break;
    case TlsStream::Handshake::timedOut:
        opened.problem = "the handshake timed out";
        return opened;
    case TlsStream::Handshake::failed:
        opened.problem = stream->error();
        return opened;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        opened.problem = std::strerror(errno);
        return opened;
    }
    opened.details = stream->details();
    auto carrier = std::make_unique<DataChannel::Carrier>();
    carrier->near = pair[0];
    carrier->far = pair[1];
    copyTimeLimits(socket, carrier->near);
    const int bufferSize = static_cast<int>(carryBufferSize);
    ::setsockopt(carrier->far, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(carrier->near, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    carrier->stream = std::move(stream);
    DataChannel::Carrier* running = carrier.get();
    carrier->thread = std::thread([running] { running->carry(); });
    channel.carrier = std::move(carrier);
    opened.channel = std::move(channel);
    return opened;
}

SessionSecurity::DataChannel& SessionSecurity::DataChannel::operator=(DataChannel&& other) noexcept {
    if (this != &other) {
        finish();
        plain = std::exchange(other.plain, -1);
        carrier = std::move(other.carrier);
    }
    return *this;
}

void SessionSecurity::DataChannel::finish() {
    plain = -1; // a plain socket stays its owner's
    if (!carrier) {
        return;
    }
    if (carrier->thread.joinable()) {
        // Ends the transfer's side: the thread sends what is left, then close_notify.
        ::shutdown(carrier->near, SHUT_RDWR);
        carrier->thread.join();
    }
    for (int* end : {&carrier->near, &carrier->far}) {
        if (*end >= 0) {
            ::close(*end);
            *end = -1;
        }
    }
    carrier.reset();
}

void SessionSecurity::DataChannel::Carrier::carry() {
    setThreadName("tls-data");
    std::vector<char> buffer(carryBufferSize);
    const int limit = receiveLimit(stream->socket());
    bool readingTls = true;
    bool closeSent = false;
    // A TLS error or time limit: the transfer's next read fails with
    // ECONNRESET, after the bytes already passed on. A byte left unread in
    // this end's queue when it closes is what makes Unix sockets say so.
    const auto fail = [this] {
        ::send(near, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(far);
        far = -1;
    };
    for (;;) {
        pollfd ready[2] = {{readingTls ? stream->socket() : -1, POLLIN, 0}, {far, POLLIN, 0}};
        const int polled = ::poll(ready, 2, readingTls ? limit : -1);
        if (polled < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail();
            return;
        }
        if (polled == 0) {
            fail(); // nothing from either side within the data time limit
            return;
        }
        if (readingTls && ready[0].revents != 0) {
            // Everything TLS holds now, without waiting for more.
            for (;;) {
                const Connection::Read read =
                    stream->read(buffer.data(), buffer.size(), Connection::Clock::now());
                if (read.kind == Connection::Read::Kind::data) {
                    if (!writeAll(far, buffer.data(), read.size)) {
                        return; // the transfer stopped reading
                    }
                    continue;
                }
                if (read.kind == Connection::Read::Kind::timedOut) {
                    break;
                }
                if (read.kind == Connection::Read::Kind::closed) {
                    // Answered at once: some clients wait for ours before
                    // they wait for the reply.
                    stream->close();
                    closeSent = true;
                    ::shutdown(far, SHUT_WR);
                    readingTls = false;
                    break;
                }
                if (read.kind == Connection::Read::Kind::ended) {
                    ::shutdown(far, SHUT_WR);
                    readingTls = false;
                    break;
                }
                fail();
                return;
            }
        }
        if (ready[1].revents != 0) {
            const ssize_t received = ::recv(far, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (received > 0) {
                if (stream->sendAll(buffer.data(), static_cast<std::size_t>(received)) !=
                    Connection::Send::sent) {
                    fail();
                    return;
                }
                continue;
            }
            if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            // The transfer is over: the end of what it sent.
            if (!closeSent) {
                stream->close();
            }
            return;
        }
    }
}
