#pragma once

#include <memory>

class TlsContext;

// Whether and how the server speaks FTP over TLS (explicit mode: AUTH TLS on
// the FTP port), and the certificate it answers with.
//
//   off       AUTH is answered "502 TLS not available." as by a plain server,
//             and FEAT names no security command.
//   allowed   a camera may send AUTH TLS and PROT P, or not.
//   required  no login before AUTH TLS, and no transfer without PROT P.
//
// `context` holds the certificate and key (TlsContext); a mode other than
// `off` without one lets nobody in, rather than anyone in the clear.
struct FtpsSetting {
    enum class Mode { off, allowed, required };

    Mode mode = Mode::off;
    std::shared_ptr<const TlsContext> context;

    friend bool operator==(const FtpsSetting&, const FtpsSetting&) = default;
};
