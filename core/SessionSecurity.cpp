/*
 * Puts TLS on a session's connections with the shared context. secureControl handshakes the
 * control socket and, on success, tells the policy. openData gives a plain connection unless the
 * policy protects data, else a handshaken TLS stream with its details. finishData closes TLS data
 * streams. Failures come back as TlsFailure values.
 */
#include "core/SessionSecurity.h"

#include <utility>

namespace {

// The stream with its handshake done, or nothing with the reason in `failure`.
std::unique_ptr<TlsStream> handshaken(std::unique_ptr<TlsStream> stream,
                                      SessionSecurity::Clock::time_point deadline, TlsFailure& failure) {
    switch (stream->handshake(deadline)) {
    case TlsStream::Handshake::done:
        return stream;
    case TlsStream::Handshake::timedOut:
        failure = {TlsFailure::Kind::timedOut, "the handshake timed out"};
        return nullptr;
    case TlsStream::Handshake::failed:
        failure = stream->handshakeFailure();
        return nullptr;
    }
    // Reached only for a result outside the three listed cases.
    return nullptr;
}

const TlsFailure noCertificate{TlsFailure::Kind::other, "no certificate"};

} // namespace

std::unique_ptr<TlsStream> SessionSecurity::secureControl(int socket, Clock::time_point deadline,
                                                          TlsFailure& failure) {
    if (!context) {
        // Without a context no stream is made and the socket is left untouched.
        failure = noCertificate;
        return nullptr;
    }
    std::unique_ptr<TlsStream> stream =
        handshaken(std::make_unique<TlsStream>(*context, socket), deadline, failure);
    if (stream) {
        // The policy learns of a secured control connection only after the handshake succeeded.
        policy.controlSecured();
    }
    return stream;
}

SessionSecurity::Opened SessionSecurity::openData(int socket, Clock::time_point deadline) {
    Opened opened;
    if (!policy.isDataProtected()) {
        opened.connection = std::make_unique<PlainConnection>(socket);
        return opened;
    }
    if (!context) {
        opened.failure = noCertificate;
        // `problem` carries the same reason as the failure.
        opened.problem = opened.failure.reason;
        return opened;
    }
    auto stream = std::make_unique<TlsStream>(*context, socket);
    stream->withoutSessionTickets();
    stream = handshaken(std::move(stream), deadline, opened.failure);
    if (!stream) {
        opened.problem = opened.failure.reason;
        return opened;
    }
    opened.details = stream->details();
    opened.connection = std::move(stream);
    return opened;
}

void SessionSecurity::finishData(Connection& connection) {
    // Plain connections fail the cast and need no closing step here.
    if (auto* stream = dynamic_cast<TlsStream*>(&connection)) {
        stream->close();
    }
}
