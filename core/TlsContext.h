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
    // Tuning of the record layer (bench/TlsStreamBench.cpp). The receiver's
    // CPU time for 1 GiB of TLS 1.3 on loopback, median of 6 runs taking
    // turns: OpenSSL's defaults (two reads of the socket per record) 1.24 s;
    // read-ahead into OpenSSL's one-record buffer (a read per record) 1.03 s;
    // read-ahead into a 256 KiB record buffer 0.84 s, where OpenSSL moves
    // what is left in the buffer forward at every record, which costs more
    // the larger the buffer; a 256 KiB socket buffer of the connection's own
    // that the record layer takes its records from 0.79 s, 0.71 s with
    // read-ahead besides (another run of 8 had these two the other way round,
    // 0.76 and 0.83 s: no difference, and read-ahead stays off).
    struct Options {
        // Read as much as the record buffer holds from below it, not one
        // record (or one record header) at a time.
        bool readAhead = false;
        // The record layer's read buffer; 0 keeps OpenSSL's (one record).
        std::size_t readBufferLength = 0;
        // Hand the record layer to the kernel where its tls module exists
        // (OpenSSL 3.0 receives that way with TLS 1.2 only). Off: not
        // measured, as the kernel here has no such module.
        bool kernelTls = false;
        // Bytes read from the socket at a time into a buffer of the
        // connection's own, from which the record layer takes its records
        // (one system call for many records); 0: the record layer reads the
        // socket itself.
        std::size_t socketBufferLength = 262'144;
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
    // What Options::socketBufferLength asked for.
    std::size_t socketBufferLength() const { return socketBuffer; }

    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

private:
    using Method = std::unique_ptr<BIO_METHOD, OpenSsl::Deleter<BIO_METHOD, BIO_meth_free>>;

    TlsContext(OpenSsl::Context context, Method method, std::size_t socketBuffer)
        : context(std::move(context))
        , method(std::move(method))
        , socketBuffer(socketBuffer) {}
    static Made configured(OpenSsl::Context context, const Options& options);

    OpenSsl::Context context;
    Method method;
    std::size_t socketBuffer;
};
