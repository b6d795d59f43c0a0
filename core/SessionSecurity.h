#pragma once

#include "core/FtpsPolicy.h"
#include "core/FtpsSetting.h"
#include "core/TlsStream.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// One session's FTP over TLS: its policy (FtpsPolicy) and the handshakes on
// its control and data connections.
//
// A data connection under PROT P is handed to the transfer as a socket, the
// near end of a local socket pair, while a thread of its own carries the
// bytes between that pair and the TLS connection: the upload's receive loop
// and the listing's sender read and write a plain socket as before. Its
// ends keep their meaning: the client's close_notify or a plain end of the
// connection is an end of data (judged by the content check alone), while a
// TLS error or a time limit on the TLS side is a connection error on the
// near end (ECONNRESET), so that nothing of such an upload is kept. A
// shutdown() of the TCP socket (the server's stop) ends the carrying at
// once.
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
    // or nothing with OpenSSL's reason in `problem`.
    std::unique_ptr<TlsStream> secureControl(int socket, Clock::time_point deadline, std::string& problem);

    // A data connection as the transfer uses it.
    class DataChannel {
    public:
        DataChannel() = default;
        ~DataChannel() { finish(); }
        DataChannel(DataChannel&&) noexcept = default;
        DataChannel& operator=(DataChannel&& other) noexcept;

        // The socket the transfer reads and writes.
        int socket() const { return carrier ? carrier->near : plain; }
        bool isEncrypted() const { return carrier != nullptr; }
        // Ends the transfer's side and waits until what it sent has gone out
        // over TLS with a close_notify (bounded by the send time limit). The
        // TCP socket may be closed after it. Also done on destruction.
        void finish();

    private:
        friend class SessionSecurity;
        // The TLS connection and the thread that carries its bytes.
        struct Carrier {
            int near = -1; // the transfer's end of the pair
            int far = -1;  // the thread's end
            std::unique_ptr<TlsStream> stream;
            std::thread thread;
            void carry();
        };

        int plain = -1; // the TCP socket itself when not encrypted
        std::unique_ptr<Carrier> carrier;
    };

    struct Opened {
        std::optional<DataChannel> channel;
        std::string problem; // none: OpenSSL's reason for a failed handshake
        TlsStream::Details details;
    };
    // The accepted data connection `socket`, plain, or with the TLS handshake
    // done (until `deadline`) when PROT P is in force.
    Opened openData(int socket, Clock::time_point deadline);

private:
    std::shared_ptr<const TlsContext> context;
};
