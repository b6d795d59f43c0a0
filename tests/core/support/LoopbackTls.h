#pragma once

#include "TempDirectory.h"
#include "core/FileDescriptor.h"
#include "core/OpenSsl.h"
#include "core/TlsContext.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

// For tests that play both ends of a TLS connection on this machine.

// A listener on 127.0.0.1 at a port the system picks.
struct Loopback {
    FileDescriptor listener;
    std::uint16_t port = 0;

    Loopback();
    // The next connection, waiting at most 20 s.
    FileDescriptor accept();
    FileDescriptor connect() const;
};

// The socket's SO_RCVTIMEO and SO_SNDTIMEO, as a session sets them.
void setTimeLimits(int socket, int seconds);

// Whether byte i is i % 251 throughout, as support/tls_client.py sends.
bool isPattern(const std::string& bytes);

// A certificate authority of the server's own in a temporary folder, with a
// server certificate for 127.0.0.1 and its TLS context; the root certificate
// also in root.pem, for a client's --cafile. A failure is reported to the
// running test, and leaves `context` empty.
struct TestAuthority {
    TempDirectory folder;
    std::shared_ptr<const TlsContext> context;
    OpenSsl::Certificate root;
    std::filesystem::path rootFile;

    TestAuthority();
};
