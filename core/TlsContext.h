#pragma once

#include "core/OpenSsl.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

// The server side of TLS as every connection of one server shares it: one
// certificate and key, TLS 1.2 and 1.3 only (some cameras' stacks stop at
// 1.2), the system's default security level and ciphers (Debian: level 2),
// no renegotiation, and a session cache, so that a client may resume its
// control connection's session on a data connection; none has to.
// Immutable once made and safe to share between threads, as OpenSSL 3's
// SSL_CTX is: each connection makes its own SSL from it (TlsStream).
class TlsContext {
public:
    // Tuning of the record layer (bench/TlsStreamBench.cpp). Read-ahead into
    // a 256 KiB buffer took about a third less CPU to receive 1 GiB than
    // OpenSSL's defaults; a larger buffer did not help.
    struct Options {
        // Read as much as the buffer holds from the socket, not one record
        // (or one record header) at a time.
        bool readAhead = true;
        // The record layer's read buffer, as large as an upload's receive
        // buffer, so that one system call brings in many records; 0 keeps
        // OpenSSL's (one record).
        std::size_t readBufferLength = 262'144;
        // Hand the record layer to the kernel where its tls module exists
        // (OpenSSL 3.0 receives that way with TLS 1.2 only). Off: not
        // measured, as the kernel here has no such module.
        bool kernelTls = false;
    };

    // How long a session may be resumed: a camera may stay idle on its
    // control connection for ten minutes between two uploads.
    static constexpr long sessionLifetimeSeconds = 3600;

    // The context, or the reason (OpenSSL's text) why it cannot be made.
    struct Made {
        std::shared_ptr<const TlsContext> context;
        std::string message;
    };

    // From a certificate and its key in memory (TlsCertificates).
    static Made create(X509* certificate, EVP_PKEY* key, const Options& options);
    static Made create(X509* certificate, EVP_PKEY* key) { return create(certificate, key, Options()); }
    // From PEM files: the certificate file may hold the chain after the
    // server's certificate, and may be the same file as the key's. An
    // encrypted key is refused, never asked a password for.
    static Made fromFiles(const std::filesystem::path& certificateFile, const std::filesystem::path& keyFile,
                          const Options& options);
    static Made fromFiles(const std::filesystem::path& certificateFile,
                          const std::filesystem::path& keyFile) {
        return fromFiles(certificateFile, keyFile, Options());
    }

    SSL_CTX* get() const { return context.get(); }
    // Writes that never raise SIGPIPE (send with MSG_NOSIGNAL), for TlsStream.
    const BIO_METHOD* sendMethod() const { return method.get(); }

    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

private:
    using Method = std::unique_ptr<BIO_METHOD, OpenSsl::Deleter<BIO_METHOD, BIO_meth_free>>;

    TlsContext(OpenSsl::Context context, Method method)
        : context(std::move(context))
        , method(std::move(method)) {}
    static Made configured(OpenSsl::Context context, const Options& options);

    OpenSsl::Context context;
    Method method;
};
