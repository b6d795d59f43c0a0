#pragma once

#include <string>

// Why a TLS handshake failed, sorted by what the user can do about it, with
// OpenSSL's own reason (or the system's text) for a support request.
struct TlsFailure {
    enum class Kind {
        certificateRejected, // the client refused the server's certificate (an authority it does not trust,
                             // a name or date it does not accept)
        versionRefused,      // no TLS version both accept: the client offers only versions older than 1.2
        noCommonCipher,      // no cipher, group or signature both accept
        notTls,              // the client asked for TLS, then did not speak it
        closedByClient,      // the client ended the connection during the handshake
        timedOut,            // the handshake did not finish within the time left
        other,
    };
    Kind kind = Kind::other;
    std::string reason;

    friend bool operator==(const TlsFailure&, const TlsFailure&) = default;
};

inline const char* tlsFailureName(TlsFailure::Kind kind) {
    using Kind = TlsFailure::Kind;
    switch (kind) {
    case Kind::certificateRejected:
        return "certificateRejected";
    case Kind::versionRefused:
        return "versionRefused";
    case Kind::noCommonCipher:
        return "noCommonCipher";
    case Kind::notTls:
        return "notTls";
    case Kind::closedByClient:
        return "closedByClient";
    case Kind::timedOut:
        return "timedOut";
    case Kind::other:
        return "other";
    }
    return "";
}
