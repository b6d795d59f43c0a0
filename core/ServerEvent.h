#pragma once

#include "core/ReceivedFile.h"
#include "core/TlsFailure.h"
#include "core/Transcript.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

// What the server reports to its owner, through one callback, from its own
// threads. `client` is always the peer's IPv4 address as dotted-quad text.
struct ServerEvent {
    // encryptionRequired: a login without AUTH TLS while encryption is
    // required (the camera is set to plain FTP), once per connection.
    enum class Refusal { wrongPassword, otherCameraActive, tooManyConnections, encryptionRequired };

    // Why an upload was not stored; `message` is set only for writeFailed.
    // An incomplete upload either was cut off (the connection failed, timed
    // out or was stopped) or its data ended as an upload ends but the file
    // is not a whole photo (`contentCheckFailed`); the camera is told the
    // same in both cases.
    struct Rejection {
        enum class Kind { writeFailed, fileType, incomplete, tooLarge, diskFull, driveRemoved };
        Kind kind;
        std::string message;
        bool contentCheckFailed = false;

        static Rejection writeFailed(std::string message) { return {Kind::writeFailed, std::move(message)}; }
        static Rejection of(Kind kind) { return {kind, {}}; }
        static Rejection incomplete(bool contentCheckFailed) {
            return {Kind::incomplete, {}, contentCheckFailed};
        }
        friend bool operator==(const Rejection&, const Rejection&) = default;
    };

    struct Connected {
        std::string client;
        friend bool operator==(const Connected&, const Connected&) = default;
    };
    struct LoggedIn {
        std::string client;
        friend bool operator==(const LoggedIn&, const LoggedIn&) = default;
    };
    struct Locked {
        std::string client;
        friend bool operator==(const Locked&, const Locked&) = default;
    };
    struct Refused {
        std::string client;
        Refusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    // Comes in place of the Refused (wrongPassword) of the wrong password
    // that imposed the block.
    struct Blocked {
        std::string client;
        std::chrono::system_clock::time_point until;
        friend bool operator==(const Blocked&, const Blocked&) = default;
    };
    struct Received {
        ReceivedFile file;
        friend bool operator==(const Received&, const Received&) = default;
    };
    struct Rejected {
        std::string name;
        std::string client;
        Rejection rejection;
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };
    struct Disconnected {
        std::string client;
        friend bool operator==(const Disconnected&, const Disconnected&) = default;
    };
    // An upload whose data is arriving: once when its data connection opens
    // (`bytes` 0), then at most four times a second while bytes arrive.
    // Received or Rejected of the same name and client, or the client's
    // Disconnected, ends it.
    struct Receiving {
        std::string name;
        std::string client;
        std::int64_t bytes = 0;
        std::chrono::system_clock::time_point started; // when the data connection opened
        friend bool operator==(const Receiving&, const Receiving&) = default;
    };

    // The folder's file system is gone (its drive unmounted) or another
    // stands in its place: every upload is refused from now on. Once per
    // server, from the thread that noticed it.
    struct DriveRemoved {
        friend bool operator==(const DriveRemoved&, const DriveRemoved&) = default;
    };
    // The free space of the folder's drive, when uploads are refused for the
    // lack of it (`available` below `minimum`), again whenever that figure
    // changes, and once when there is enough again. Looked at when the owner
    // asks (FTPServer::checkFreeSpace) and after every upload.
    struct FreeSpace {
        std::int64_t available = 0;
        std::int64_t minimum = 0;
        friend bool operator==(const FreeSpace&, const FreeSpace&) = default;
    };

    // A control connection whose TLS handshake is done (after AUTH TLS):
    // from here until the client's Disconnected its commands and password
    // travel encrypted. `version` and `cipher` as OpenSSL names them
    // ("TLSv1.3", "TLS_AES_256_GCM_SHA384").
    struct Secured {
        std::string client;
        std::string version;
        std::string cipher;
        friend bool operator==(const Secured&, const Secured&) = default;
    };

    // A TLS handshake that failed, on the control connection after AUTH TLS
    // or on a data connection under PROT P: that connection is closed
    // (the data connection's command is answered 425).
    struct TlsFailed {
        std::string client;
        TlsFailure failure;
        bool dataConnection = false;
        friend bool operator==(const TlsFailed&, const TlsFailed&) = default;
    };

    // One line of a camera's conversation, when the configuration asks for
    // them: every reply with its command, and notes in plain words.
    struct Transcript {
        TranscriptLine line;
        friend bool operator==(const Transcript&, const Transcript&) = default;
    };

    using Value =
        std::variant<Connected, LoggedIn, Locked, Refused, Blocked, Received, Rejected, Disconnected,
                     Receiving, DriveRemoved, FreeSpace, Secured, TlsFailed, Transcript>;
    Value value;

    friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

const char* refusalName(ServerEvent::Refusal refusal);
const char* rejectionName(ServerEvent::Rejection::Kind kind);
