#pragma once

#include "core/Connection.h"
#include "core/FtpsPolicy.h"
#include "core/FtpsSetting.h"
#include "core/TlsStream.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// One session's FTP over TLS: its policy (FtpsPolicy) and the handshakes on
// its control and data connections.
//
// A data connection is handed to the transfer as a Connection: the socket as
// it is, or under PROT P the TlsStream over it, which the upload's receive
// loop and the listing's sender use as they use a plain socket. Its ends keep
// their meaning: the client's close_notify or a plain end of the connection
// is an end of data (judged by the content check alone), a TLS error is a
// failure (nothing of such an upload is kept), and the socket's time limits
// and a shutdown() of it (the server's stop) hold as on a plain socket.
//
// The data connection's TLS session may be resumed from the control
// connection's and never has to be: some clients resume, cameras may not.
// The data connection's peer is checked by the caller before the handshake.
class SessionSecurity {
public:
    using Clock = std::chrono::steady_clock;

    explicit SessionSecurity(const FtpsSetting& setting)
        : policy(setting.mode, setting.context != nullptr)
        , context(setting.context) {}

    FtpsPolicy policy;

    // The server's side of the handshake on the control connection after
    // "234", until `deadline` (what is left of the login time). The stream,
    // or nothing with the reason (OpenSSL's, sorted) in `failure`.
    std::unique_ptr<TlsStream> secureControl(int socket, Clock::time_point deadline, TlsFailure& failure);

    struct Opened {
        // Nothing when the handshake failed.
        std::unique_ptr<Connection> connection;
        std::string problem; // OpenSSL's reason for a failed handshake
        TlsFailure failure;  // the same, sorted for the user
        // Set when the connection is encrypted.
        std::optional<TlsStream::Details> details;
    };
    // The accepted data connection `socket`, plain, or with the TLS handshake
    // done (until `deadline`) when PROT P is in force. The connection does
    // not own the socket and must go before it is closed.
    Opened openData(int socket, Clock::time_point deadline);

    // After the transfer, before the socket is closed: an encrypted data
    // connection sends its close_notify (bounded by the send time limit).
    static void finishData(Connection& connection);

private:
    std::shared_ptr<const TlsContext> context;
};
