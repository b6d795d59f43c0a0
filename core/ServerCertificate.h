#pragma once

#include "core/TlsCertificates.h"
#include "core/TlsContext.h"

#include <filesystem>
#include <memory>
#include <string>

// The TLS side of a server about to listen on one interface: the root and
// server certificate in `folder` (TlsCertificates), the server certificate
// issued anew when the interface's IPv4 addresses or the host name changed,
// and the context every connection shares. What ftpserve and the application
// do before each start of a server with FTPS on.
struct ServerCertificate {
    TlsCertificates::Outcome outcome;
    std::shared_ptr<const TlsContext> context; // none: `message` says why
    std::string message;
    std::string fingerprint; // the root's SHA-256, as a camera shows it

    static ServerCertificate prepare(const std::filesystem::path& folder, const std::string& interfaceName);
};
