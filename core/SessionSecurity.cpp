#include "core/SessionSecurity.h"

#include <utility>

namespace {

// The stream with its handshake done, or nothing with the reason in `problem`.
std::unique_ptr<TlsStream> handshaken(std::unique_ptr<TlsStream> stream,
                                      SessionSecurity::Clock::time_point deadline, std::string& problem) {
    switch (stream->handshake(deadline)) {
    case TlsStream::Handshake::done:
        return stream;
    case TlsStream::Handshake::timedOut:
        problem = "the handshake timed out";
        return nullptr;
    case TlsStream::Handshake::failed:
        problem = stream->error();
        return nullptr;
    }
    return nullptr;
}

} // namespace

std::unique_ptr<TlsStream> SessionSecurity::secureControl(int socket, Clock::time_point deadline,
                                                          std::string& problem) {
    if (!context) {
        problem = "no certificate";
        return nullptr;
    }
    std::unique_ptr<TlsStream> stream =
        handshaken(std::make_unique<TlsStream>(*context, socket), deadline, problem);
    if (stream) {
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
        opened.problem = "no certificate";
        return opened;
    }
    auto stream = std::make_unique<TlsStream>(*context, socket);
    stream->withoutSessionTickets();
    stream = handshaken(std::move(stream), deadline, opened.problem);
    if (!stream) {
        return opened;
    }
    opened.details = stream->details();
    opened.connection = std::move(stream);
    return opened;
}

void SessionSecurity::finishData(Connection& connection) {
    if (auto* stream = dynamic_cast<TlsStream*>(&connection)) {
        stream->close();
    }
}
