#include "core/TlsContext.h"

#include <openssl/err.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace {

// The identifier under which the server's session cache keeps sessions.
constexpr unsigned char sessionContext[] = "pellicor-ftp-server";

int noPassword(char*, int, int, void*) {
    return -1;
}

// The write half of a connection: send() with MSG_NOSIGNAL, so that a peer
// that has gone never ends the process through SIGPIPE (OpenSSL's socket BIO
// writes with write()). The socket descriptor is the BIO's data.
int socketOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int sendWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    ssize_t sent = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        BIO_set_retry_write(bio);
    }
    return static_cast<int>(sent);
}

long sendControl(BIO*, int command, long, void*) {
    // Nothing is buffered here, so a flush is always complete; every other
    // request (kernel TLS among them) is declined.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int sendCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

} // namespace

TlsContext::Made TlsContext::create(X509* certificate, EVP_PKEY* key, const Options& options) {
    ERR_clear_error();
    OpenSsl::Context context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        return {nullptr, OpenSsl::errorText()};
    }
    if (SSL_CTX_use_certificate(context.get(), certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context.get(), key) != 1 || SSL_CTX_check_private_key(context.get()) != 1) {
        return {nullptr, "The certificate cannot be used: " + OpenSsl::errorText()};
    }
    return configured(std::move(context), options);
}

TlsContext::Made TlsContext::fromFiles(const std::filesystem::path& certificateFile,
                                       const std::filesystem::path& keyFile, const Options& options) {
    ERR_clear_error();
    OpenSsl::Context context(SSL_CTX_new(TLS_server_method()));
    if (!context) {
        return {nullptr, OpenSsl::errorText()};
    }
    SSL_CTX_set_default_passwd_cb(context.get(), noPassword);
    if (SSL_CTX_use_certificate_chain_file(context.get(), certificateFile.c_str()) != 1) {
        return {nullptr,
                "Cannot use the certificate in " + certificateFile.string() + ": " + OpenSsl::errorText()};
    }
    if (SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        return {nullptr, "Cannot use the key in " + keyFile.string() + ": " + OpenSsl::errorText()};
    }
    return configured(std::move(context), options);
}

TlsContext::Made TlsContext::configured(OpenSsl::Context context, const Options& options) {
    SSL_CTX* ctx = context.get();
    if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1 ||
        SSL_CTX_set_session_id_context(ctx, sessionContext, sizeof sessionContext - 1) != 1) {
        return {nullptr, OpenSsl::errorText()};
    }
    // The client picks among the system's ciphers: it knows whether its
    // processor has AES instructions (AES-GCM) or not (ChaCha20); on
    // loopback here neither kind was measurably faster to receive.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | (options.kernelTls ? SSL_OP_ENABLE_KTLS : 0));
    // An end without close_notify must stay visible: the caller judges such
    // a transfer by its content.
    SSL_CTX_clear_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER);
    SSL_CTX_set_timeout(ctx, sessionLifetimeSeconds);
    SSL_CTX_set_read_ahead(ctx, options.readAhead ? 1 : 0);
    if (options.readBufferLength > 0) {
        SSL_CTX_set_default_read_buffer_len(ctx, options.readBufferLength);
    }

    Method method(BIO_meth_new(BIO_TYPE_SOURCE_SINK, "socket send without SIGPIPE"));
    if (!method || BIO_meth_set_write(method.get(), sendWrite) != 1 ||
        BIO_meth_set_ctrl(method.get(), sendControl) != 1 ||
        BIO_meth_set_create(method.get(), sendCreate) != 1) {
        return {nullptr, OpenSsl::errorText("out of memory")};
    }
    return {std::shared_ptr<const TlsContext>(
                new TlsContext(std::move(context), std::move(method), options.socketBufferLength)),
            {}};
}
