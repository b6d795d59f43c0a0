/*
 * Helpers for tests that are both TLS server and client on 127.0.0.1. Loopback binds a listener to
 * a system-chosen port that connect() then dials and accept() takes, so a test needs no fixed
 * port. isPattern checks the byte stream a client sends. TestAuthority makes a fresh authority,
 * server certificate and TLS context in a temporary folder. Its steps run in order and stop at the
 * first failure, which is reported to the running test.
 */
#include "LoopbackTls.h"

#include "core/TlsCertificates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

Loopback::Loopback()
    : listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Port 0 lets the system choose a free port, and getsockname below reads back which one it
    // chose.
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener.get(), 4), 0);
    EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    port = ntohs(address.sin_port);
}

FileDescriptor Loopback::accept() {
    pollfd ready{listener.get(), POLLIN, 0};
    // The poll waits 20,000 ms. On a timeout or a poll error the test gets a failure and an empty
    // FileDescriptor instead of blocking in accept4.
    if (::poll(&ready, 1, 20'000) != 1) {
        ADD_FAILURE() << "no connection arrived";
        return {};
    }
    return FileDescriptor(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

FileDescriptor Loopback::connect() const {
    FileDescriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopbackAddress(port);
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return client;
}

void setTimeLimits(int socket, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool isPattern(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Byte i must equal i mod 251, so byte 250 is 250, byte 251 is 0 again and byte 300 is 49;
        // an empty string passes.
        if (static_cast<unsigned char>(bytes[i]) != i % 251) {
            return false;
        }
    }
    return true;
}

TestAuthority::TestAuthority() {
    TlsCertificates::Outcome made =
        TlsCertificates(folder.path() / "pellicor").prepare("localhost", {in_addr{htonl(INADDR_LOOPBACK)}});
    if (made.kind != TlsCertificates::Outcome::Kind::ready) {
        ADD_FAILURE() << "no certificates: " << made.message;
        return;
    }
    rootFile = folder.path() / "root.pem";
    if (std::optional<std::string> problem =
            TlsCertificates::exportCertificate(made.rootCertificate.get(), rootFile)) {
        ADD_FAILURE() << "the root certificate was not written: " << *problem;
        return;
    }
    TlsContext::Made tls = TlsContext::create(made.serverCertificate.get(), made.serverKey.get());
    if (!tls.context) {
        ADD_FAILURE() << "no TLS context: " << tls.message;
        return;
    }
    // context is assigned only after both the certificates and the root export succeeded, so any
    // earlier return leaves it empty.
    context = tls.context;
    root = std::move(made.rootCertificate);
}
