#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One connection with a peer, as the session's logic sees it: read some bytes,
// send all bytes, each wait bounded. The control line reader, the listing's
// sender and an upload's receive loop go through it alone, so that an
// encrypted connection can take the place of a plain socket without them
// knowing.
//
// Time: every wait for the peer is bounded by the socket's own time limits
// (SO_RCVTIMEO for reads, SO_SNDTIMEO for sends), which the owner of the
// socket sets; a read may be given a deadline besides.
//
// Ends are told apart: `closed` is an orderly close the connection itself
// announces (TLS's close_notify; a plain socket has none), `ended` the end of
// the byte stream (the peer's FIN, or a local shutdown() while stopping),
// `timedOut` a time limit or the deadline, `failed` a connection error, after
// which the data is incomplete; error() gives its text.
//
// A connection never owns its socket, which stays its owner's. One thread
// uses a connection at a time. Sends never raise SIGPIPE.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Send { sent, timedOut, failed };
    struct Read {
        enum class Kind { data, closed, ended, timedOut, failed };
        Kind kind;
        std::size_t size = 0; // data: how many bytes, at least 1
    };

    Connection() = default;
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // At least one byte and at most `length` (> 0); waits only for the first.
    virtual Read read(void* data, std::size_t length,
                      std::optional<Clock::time_point> deadline = std::nullopt) = 0;
    // The whole buffer, each wait bounded by the send time limit.
    virtual Send sendAll(const void* data, std::size_t length) = 0;
    Send sendAll(std::string_view text) { return sendAll(text.data(), text.size()); }

    // The system's (or the TLS library's) text of the last failure.
    virtual std::string error() const = 0;
    virtual int socket() const = 0;
};

// A connected TCP socket as it is.
class PlainConnection final : public Connection {
public:
    explicit PlainConnection(int socket)
        : fd(socket) {}

    Read read(void* data, std::size_t length,
              std::optional<Clock::time_point> deadline = std::nullopt) override;
    Send sendAll(const void* data, std::size_t length) override;
    using Connection::sendAll;
    std::string error() const override { return lastError; }
    int socket() const override { return fd; }

private:
    int fd;
    std::string lastError;
};
