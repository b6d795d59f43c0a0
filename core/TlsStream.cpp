/*
 * Runs the server's side of one TLS connection on a socket switched to non-blocking mode. The
 * constructor wires an SSL object to a socket read BIO, buffered when the context asks for it, and
 * to a send BIO from the context. Every OpenSSL call in handshake(), read(), sendAll() and close()
 * goes through retry(), which polls through waitFor() whenever OpenSSL asks for the socket.
 * Failures pass through ending(), which sets lastError and usually `broken`, and `broken` stops
 * every later TLS call. read() keeps an end in pendingEnd so the data before it is returned first,
 * and handshake() sorts its failure into failureKind.
 */
#include "core/TlsStream.h"

#include "core/SystemCalls.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The text waitFor() stores in lastError whenever a wait's limit has passed.
constexpr const char* timedOutText = "timed out";

// What OpenSSL's first error of a failed handshake means for the user: the
// alerts the client sent (it refused the certificate, or every version or
// cipher offered) and what the server found wrong with the client's hello.
TlsFailure::Kind failureOf(unsigned long error) {
    using Kind = TlsFailure::Kind;
    // Zero is what handshake() passes when the code is not SSL_ERROR_SSL; errors from libraries
    // other than SSL carry no reason that this sorting knows.
    if (error == 0 || ERR_GET_LIB(error) != ERR_LIB_SSL) {
        return Kind::other;
    }
    // Only the reason bits are compared, since the library was checked above.
    switch (ERR_GET_REASON(error)) {
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
    case SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN:
        return Kind::certificateRejected;
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
        return Kind::versionRefused;
    case SSL_R_NO_SHARED_CIPHER:
    case SSL_R_NO_SHARED_GROUPS:
    case SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS:
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY:
        return Kind::noCommonCipher;
    // The client sent bytes that are not a TLS record where one was expected, such as a plain HTTP
    // request.
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
    case SSL_R_UNKNOWN_PROTOCOL:
        return Kind::notTls;
    case SSL_R_UNEXPECTED_EOF_WHILE_READING:
        return Kind::closedByClient;
    default:
        return Kind::other;
    }
}

} // namespace

// originalFlags is -1 when F_GETFL fails; the socket's flags are then neither changed here nor
// restored in the destructor.
TlsStream::TlsStream(const TlsContext& context, int socket)
    : fd(socket)
    , originalFlags(::fcntl(socket, F_GETFL)) {
    if (originalFlags >= 0) {
        ::fcntl(fd, F_SETFL, originalFlags | O_NONBLOCK);
    }
    // Empties the error queue so that it holds only what the allocations below leave.
    ERR_clear_error();
    ssl.reset(SSL_new(context.get()));
    // BIO_NOCLOSE: freeing the BIOs never closes the descriptor.
    BIO* reading = BIO_new_socket(fd, BIO_NOCLOSE);
    // A socketBufferLength of 0 leaves the SSL reading straight from the socket BIO.
    if (reading != nullptr && context.socketBufferLength() > 0) {
        BIO* buffered = BIO_new(BIO_f_buffer());
        // If either step fails, both BIOs are freed and `reading` is set to null, so the check
        // below reports out of memory.
        if (buffered == nullptr || BIO_set_read_buffer_size(buffered, context.socketBufferLength()) != 1) {
            BIO_free(buffered);
            BIO_free(reading);
            reading = nullptr;
        } else {
            // BIO_push returns the buffer with the socket BIO chained below it, so the SSL reads
            // through the buffer.
            reading = BIO_push(buffered, reading);
        }
    }
    BIO* sending = BIO_new(context.sendMethod());
    // Any failed allocation leaves the stream broken with no SSL: handshake(), read(), sendAll()
    // and close() then fail at their `broken` check, and details() stays empty.
    if (!ssl || reading == nullptr || sending == nullptr) {
        // `reading` may be the buffer chained to the socket's BIO: both go.
        BIO_free_all(reading);
        BIO_free(sending);
        ssl.reset();
        broken = true;
        lastError = OpenSsl::errorText("out of memory");
        return;
    }
    // The send BIO carries the socket's descriptor as its data, passed through intptr_t to fit a
    // void*.
    BIO_set_data(sending, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    SSL_set_bio(ssl.get(), reading, sending); // the SSL owns both from here
    SSL_set_accept_state(ssl.get());
}

// The SSL, and with it both BIOs, is freed before the flags are restored.
TlsStream::~TlsStream() {
    ssl.reset();
    if (originalFlags >= 0) {
        ::fcntl(fd, F_SETFL, originalFlags);
    }
}

void TlsStream::withoutSessionTickets() {
    if (ssl) {
        SSL_set_num_tickets(ssl.get(), 0);
    }
}

// A timeLimitOption of 0 means only `deadline` bounds the handshake's waits, not the socket's time
// limits.
TlsStream::Handshake TlsStream::handshake(Clock::time_point deadline) {
    if (broken) {
        return Handshake::failed;
    }
    const Attempt attempt =
        retry([this] { return SSL_do_handshake(ssl.get()); }, Waits::readOrWrite, 0, deadline);
    switch (attempt.kind) {
    case Attempt::Kind::done:
        return Handshake::done;
    case Attempt::Kind::timedOut:
        broken = true;
        failureKind = TlsFailure::Kind::timedOut;
        return Handshake::timedOut;
    // waitFor() has already set `broken` and lastError for waitFailed; with Waits::readOrWrite,
    // retry() never returns wouldWait.
    case Attempt::Kind::waitFailed:
    case Attempt::Kind::wouldWait:
        failureKind = TlsFailure::Kind::other;
        return Handshake::failed;
    case Attempt::Kind::failed:
        break;
    }
    // The first error is the cause; ending() takes them all for its text.
    failureKind = failureOf(attempt.code == SSL_ERROR_SSL ? ERR_peek_error() : 0);
    switch (ending(attempt.code, attempt.systemError)) {
    // ending() clears lastError for a close_notify, so the text is set here.
    case Read::Kind::closed:
        lastError = "closed by the client during the handshake";
        failureKind = TlsFailure::Kind::closedByClient;
        break;
    case Read::Kind::ended:
        failureKind = TlsFailure::Kind::closedByClient;
        break;
    default:
        // A reset or broken pipe also counts as the client's close; any other error keeps
        // failureOf()'s sort.
        if (attempt.systemError == ECONNRESET || attempt.systemError == EPIPE) {
            failureKind = TlsFailure::Kind::closedByClient;
        }
        break;
    }
    // Needed as well because ending() leaves `broken` unset for a close_notify.
    broken = true;
    return Handshake::failed;
}

TlsStream::Read TlsStream::read(void* data, std::size_t length, std::optional<Clock::time_point> deadline) {
    // pendingEnd is never reset, so once an end is saved every later call returns that same end.
    if (pendingEnd) {
        return handOutEnd();
    }
    if (broken) {
        return {Read::Kind::failed};
    }
    auto* bytes = static_cast<char*>(data);
    std::size_t total = 0;
    // Waits only for the first bytes; more only from what the record layer
    // or the socket buffer below it already holds: asking the socket again
    // would mostly cost a call that finds it empty.
    for (bool first = true; total < length && (first || isPending()); first = false) {
        std::size_t count = 0;
        const Attempt attempt =
            retry([&] { return SSL_read_ex(ssl.get(), bytes + total, length - total, &count); },
                  first ? Waits::readOrWrite : Waits::none, SO_RCVTIMEO, deadline);
        switch (attempt.kind) {
        case Attempt::Kind::done:
            total += count;
            continue;
        case Attempt::Kind::wouldWait:
            break;
        // Only the first call waits, so total is still 0 here; `broken` is not set, so a later
        // read may try again.
        case Attempt::Kind::timedOut:
            return {Read::Kind::timedOut};
        case Attempt::Kind::waitFailed:
            pendingEnd = Read{Read::Kind::failed};
            break;
        case Attempt::Kind::failed:
            // The end is kept for the call after the bytes already taken are returned.
            pendingEnd = Read{ending(attempt.code, attempt.systemError)};
            break;
        }
        break;
    }
    // What came before an end is handed out first: the caller answers it
    // before the end reaches it.
    if (total == 0) {
        // Without a saved end this is reached only when no bytes came, as with a length of 0.
        return pendingEnd ? handOutEnd() : Read{Read::Kind::failed};
    }
    return {Read::Kind::data, total};
}

TlsStream::Read TlsStream::handOutEnd() {
    // close()'s result is not used, and ended or failed ends are returned unchanged.
    if (pendingEnd->kind == Read::Kind::closed) {
        // The client's close_notify is answered as soon as its end is handed
        // out, after the replies to what came before it: some clients wait
        // for ours before they read the reply on the control connection.
        close();
    }
    return *pendingEnd;
}

bool TlsStream::isPending() const {
    // SSL_has_pending covers bytes already in the record layer; BIO_ctrl_pending on the read BIO
    // covers bytes the buffer BIO holds and the SSL has not yet taken.
    return SSL_has_pending(ssl.get()) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl.get())) > 0;
}

TlsStream::Send TlsStream::sendAll(const void* data, std::size_t length) {
    if (broken) {
        return Send::failed;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        std::size_t count = 0;
        const Attempt attempt =
            retry([&] { return SSL_write_ex(ssl.get(), bytes + sent, length - sent, &count); },
                  Waits::readOrWrite, SO_SNDTIMEO, std::nullopt);
        switch (attempt.kind) {
        case Attempt::Kind::done:
            sent += count;
            continue;
        case Attempt::Kind::timedOut:
            // Part of a record may be out: nothing more can follow it.
            broken = true;
            return Send::timedOut;
        case Attempt::Kind::waitFailed:
        case Attempt::Kind::wouldWait:
            return Send::failed;
        case Attempt::Kind::failed:
            // For a close_notify ending() clears lastError and sets no other text, hence the
            // fallback below.
            ending(attempt.code, attempt.systemError);
            if (lastError.empty()) {
                lastError = "closed by the client";
            }
            broken = true;
            return Send::failed;
        }
    }
    return Send::sent;
}

TlsStream::Send TlsStream::close() {
    // Returns sent again on each later call, so close_notify goes out at most once.
    if (closeSent) {
        return Send::sent;
    }
    if (broken || !SSL_is_init_finished(ssl.get())) {
        return Send::failed;
    }
    // 0: our close_notify is out, the peer's is not awaited; 1: both are.
    // Waiting to read would only wait for the peer's answer: ours went out.
    const Attempt attempt = retry([this] { return SSL_shutdown(ssl.get()) >= 0 ? 1 : -1; }, Waits::write,
                                  SO_SNDTIMEO, std::nullopt);
    switch (attempt.kind) {
    case Attempt::Kind::done:
    // wouldWait here means OpenSSL wants to read the peer's close_notify, which comes only after
    // ours went out.
    case Attempt::Kind::wouldWait:
        closeSent = true;
        return Send::sent;
    case Attempt::Kind::timedOut:
        broken = true;
        return Send::timedOut;
    case Attempt::Kind::waitFailed:
        return Send::failed;
    case Attempt::Kind::failed:
        break;
    }
    ending(attempt.code, attempt.systemError);
    broken = true;
    return Send::failed;
}

TlsStream::Attempt TlsStream::retry(const std::function<int()>& call, Waits waits, int timeLimitOption,
                                    std::optional<Clock::time_point> deadline) {
    for (;;) {
        // The error queue and errno are cleared before each call so that SSL_get_error and the
        // saved errno describe this call alone; errno is saved before any other call can change
        // it.
        ERR_clear_error();
        errno = 0;
        const int result = call();
        const int systemError = errno;
        if (result == 1) {
            return {Attempt::Kind::done};
        }
        const int code = SSL_get_error(ssl.get(), result);
        const bool wantsRead = code == SSL_ERROR_WANT_READ;
        if (!wantsRead && code != SSL_ERROR_WANT_WRITE) {
            return {Attempt::Kind::failed, code, systemError};
        }
        // Waits::write allows only waits for writability, so a read request ends the attempt.
        if (waits == Waits::none || (wantsRead && waits == Waits::write)) {
            return {Attempt::Kind::wouldWait};
        }
        switch (waitFor(wantsRead ? POLLIN : POLLOUT, timeLimitOption, deadline)) {
        case Wait::ready:
            continue;
        case Wait::timedOut:
            return {Attempt::Kind::timedOut};
        case Wait::failed:
            return {Attempt::Kind::waitFailed};
        }
    }
}

TlsStream::Details TlsStream::details() const {
    Details details;
    if (ssl) {
        // With no SSL, as after a failed constructor, all three fields keep their defaults.
        details.version = SSL_get_version(ssl.get());
        const char* cipher = SSL_get_cipher_name(ssl.get());
        details.cipher = cipher != nullptr ? cipher : "";
        details.resumed = SSL_session_reused(ssl.get()) == 1;
    }
    return details;
}

TlsStream::Wait TlsStream::waitFor(short events, int timeLimitOption,
                                   std::optional<Clock::time_point> deadline) {
    std::optional<Clock::time_point> until = deadline;
    // The socket's limit is read again at each wait and the earlier end wins: with SO_RCVTIMEO at
    // 30 s and a deadline 10 s away, the wait ends in 10 s; a zero limit means none, as on a
    // blocking socket.
    if (timeLimitOption != 0) {
        timeval limit{};
        socklen_t size = sizeof limit;
        if (::getsockopt(fd, SOL_SOCKET, timeLimitOption, &limit, &size) == 0 &&
            (limit.tv_sec > 0 || limit.tv_usec > 0)) {
            const Clock::time_point end =
                Clock::now() + std::chrono::seconds(limit.tv_sec) + std::chrono::microseconds(limit.tv_usec);
            if (!until || end < *until) {
                until = end;
            }
        }
    }
    for (;;) {
        // -1 makes poll() wait without limit when there is neither a deadline nor a socket limit.
        int timeout = -1;
        if (until) {
            const auto remaining =
                std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
            if (remaining <= 0) {
                lastError = timedOutText;
                return Wait::timedOut;
            }
            timeout = static_cast<int>(std::min<long long>(remaining, INT_MAX));
        }
        pollfd ready{fd, events, 0};
        int polled = ::poll(&ready, 1, timeout);
        if (polled > 0) {
            // Readable, writable, hung up or in error: the next TLS call tells which.
            return Wait::ready;
        }
        // A poll() that timed out (0) or was interrupted (EINTR) goes round again, and the
        // remaining time is worked out afresh, so neither one extends the wait.
        if (polled < 0 && errno != EINTR) {
            lastError = SystemCalls::errorText(errno);
            broken = true;
            return Wait::failed;
        }
    }
}

TlsStream::Read::Kind TlsStream::ending(int code, int systemError) {
    switch (code) {
    case SSL_ERROR_ZERO_RETURN:
        // A clean close_notify: no error text, and `broken` is left as it was.
        lastError.clear();
        return Read::Kind::closed;
    case SSL_ERROR_SSL:
        broken = true;
        // The last queued error is checked for an end without close_notify, which OpenSSL reports
        // as an SSL error with this reason.
        if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            lastError = OpenSsl::errorText();
            return Read::Kind::ended;
        }
        lastError = OpenSsl::errorText();
        return Read::Kind::failed;
    case SSL_ERROR_SYSCALL:
        broken = true;
        // No errno and an empty queue: the socket reached its end with no close_notify.
        if (systemError == 0 && ERR_peek_error() == 0) {
            lastError = "unexpected eof while reading";
            return Read::Kind::ended;
        }
        lastError = systemError != 0 ? SystemCalls::errorText(systemError) : OpenSsl::errorText();
        ERR_clear_error();
        return Read::Kind::failed;
    default:
        broken = true;
        lastError = OpenSsl::errorText();
        return Read::Kind::failed;
    }
}
