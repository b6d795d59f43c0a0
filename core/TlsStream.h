#pragma once

#include "core/Connection.h"
#include "core/OpenSsl.h"
#include "core/TlsContext.h"
#include "core/TlsFailure.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The server's end of one TLS connection over an already-connected socket:
// the handshake, reading, sending and the closing close_notify, shaped as a
// connection is (read some bytes, send all bytes) with small result enums.
//
// Time: the handshake ends by a deadline the caller gives (what is left of
// the login time, or the data time limit). Every later wait for the peer is
// bounded by the socket's own time limits, SO_RCVTIMEO for reads and
// SO_SNDTIMEO for sends, read when the wait begins, so the caller sets them
// as on a plain socket; a read may be given a deadline besides. The stream
// switches the socket to non-blocking for its life and waits with poll(),
// so that no wait runs past its limit however the peer drips its records,
// and a shutdown() of the socket from another thread (the server's stop)
// ends every wait at once. It restores the socket's flags when it goes; it
// never closes the socket, which stays its owner's.
//
// Ends are told apart: `closed` is the peer's close_notify, `ended` the
// connection's end without one (many FTP clients never send it, so the
// caller judges the data by its content alone, and it is also what a local
// shutdown() looks like), `failed` a TLS or connection error, after which
// the data is incomplete. error() gives OpenSSL's reason or the system's
// text for the last `failed`.
//
// The socket is read in large pieces (TlsContext::Options::socketBufferLength)
// into a buffer of the stream's own, from which the record layer takes its
// records: one system call for many records.
//
// It is a Connection: once the handshake is done, the session's line reader,
// a listing's sender and an upload's receive loop use it as they use a plain
// socket. One thread uses a stream; many streams share one TlsContext. Sends
// never raise SIGPIPE.
class TlsStream final : public Connection {
public:
    enum class Handshake { done, timedOut, failed };
    // What the log says of a session.
    struct Details {
        std::string version; // "TLSv1.3"
        std::string cipher;  // "TLS_AES_256_GCM_SHA384"
        bool resumed = false;
    };

    TlsStream(const TlsContext& context, int socket);
    ~TlsStream() override;

    // No TLS 1.3 session tickets after the handshake (call before it). For a
    // data connection: its client resumes from the control connection's
    // session, and one that only sends and then closes would leave the
    // tickets unread, which makes its kernel end the connection with a reset
    // instead of an orderly close.
    void withoutSessionTickets();

    // The server's side of the handshake, until `deadline`.
    Handshake handshake(Clock::time_point deadline);

    // At least one byte and at most `length` (> 0): it waits (the receive
    // time limit, and `deadline` when given) only for the first byte, then
    // takes what has already arrived without waiting. Data read before an end
    // or an error is returned first; the end comes with the next call.
    Read read(void* data, std::size_t length,
              std::optional<Clock::time_point> deadline = std::nullopt) override;

    // The whole buffer, each wait bounded by the send time limit.
    Send sendAll(const void* data, std::size_t length) override;
    using Connection::sendAll;

    // Sends close_notify (bounded by the send time limit) without waiting
    // for the peer's, once: a read that meets the peer's close_notify
    // answers it at once. Nothing is sent after the connection ended or failed.
    Send close();

    // OpenSSL's reason, or the system's text, of the last failure.
    std::string error() const override { return lastError; }
    // Why the handshake failed, sorted for the user, with error()'s text;
    // meaningful after handshake() returned timedOut or failed.
    TlsFailure handshakeFailure() const { return {failureKind, lastError}; }
    Details details() const;
    int socket() const override { return fd; }

private:
    enum class Wait { ready, timedOut, failed };
    // Which waits for the socket a TLS call may make before it is called again.
    enum class Waits { readOrWrite, write, none };
    // How a TLS call ended: done, its wait not allowed or its wait's end,
    // or failed with SSL_get_error's code and the errno it left.
    struct Attempt {
        enum class Kind { done, wouldWait, timedOut, waitFailed, failed };
        Kind kind;
        int code = 0;
        int systemError = 0;
    };
    // Calls `call` (an OpenSSL call that returns 1 once done) again after
    // each wait for the socket it asks for, each wait bounded by the socket's
    // time limit `timeLimitOption` (0: none) and `deadline`.
    Attempt retry(const std::function<int()>& call, Waits waits, int timeLimitOption,
                  std::optional<Clock::time_point> deadline);
    // Whether received bytes wait in the record layer or the socket's buffer.
    bool isPending() const;
    // The end that came after the data already handed out; a close_notify
    // is answered now.
    Read handOutEnd();
    Wait waitFor(short events, int timeLimitOption, std::optional<Clock::time_point> deadline);
    // Turns a failed TLS call's SSL_get_error code (and the errno it left)
    // into an end of the connection, with its text.
    Read::Kind ending(int code, int systemError);

    int fd;
    int originalFlags;
    OpenSsl::Connection ssl;
    std::optional<Read> pendingEnd;
    bool closeSent = false; // our close_notify is out
    bool broken = false;    // the connection ended or failed: no more TLS records on it
    std::string lastError;
    TlsFailure::Kind failureKind = TlsFailure::Kind::other;
};
