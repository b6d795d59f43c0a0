// The commands a camera may give before it has logged in: the login itself
// and the few that tell what the server is.
#include "core/FTPSession.h"

#include "core/LoginPolicy.h"
#include "core/Transcript.h"

#include <chrono>
#include <thread>

namespace {

// Every wrong password costs the guesser this long.
constexpr auto wrongPasswordDelay = std::chrono::seconds(1);

} // namespace

bool FTPSession::userName(const std::string& argument) {
    // A new USER cancels any earlier login, so PASS must follow it again. The name itself is not
    // checked until then.
    username = argument;
    loggedIn = false;
    reply(FTPReplies::passwordRequired);
    return true;
}

bool FTPSession::password(const std::string& argument) {
    // PASS before any USER is refused, but the session goes on.
    if (!username) {
        reply(FTPReplies::userFirst);
        return true;
    }
    // Both comparisons always run before they are combined, so the time taken does not show
    // whether the name alone matched.
    bool nameMatches = LoginPolicy::constantTimeEqual(*username, config.username);
    bool passwordMatches = LoginPolicy::constantTimeEqual(argument, config.password);
    // The host turns the match and the client's address into one of four kinds, taking into
    // account its own record of blocks and of the locked camera.
    LoginPolicy::Result result = host->login(client, nameMatches && passwordMatches);
    using Kind = LoginPolicy::Result::Kind;
    switch (result.kind) {
    case Kind::ok:
        host->emit(ServerEvent{ServerEvent::LoggedIn{client}});
        if (config.lockToFirstClient) {
            host->emit(ServerEvent{ServerEvent::Locked{client}});
        }
        loggedIn = true;
        // Clearing the deadline ends the limit on the time to log in; from here on, the idle
        // timeout set next governs each receive.
        loginDeadline.reset();
        setControlTimeouts(config.idleTimeout);
        reply(FTPReplies::loggedIn);
        return true;
    case Kind::wrong:
        host->emit(ServerEvent{ServerEvent::Refused{client, ServerEvent::Refusal::wrongPassword}});
        // The delay comes before the reply, so the camera cannot send its next guess any sooner.
        std::this_thread::sleep_for(wrongPasswordDelay);
        reply(FTPReplies::loginIncorrect);
        note(TranscriptLine::Note::wrongPassword, *username);
        return true;
    case Kind::blocked:
        // `newly` is present only when this very attempt imposed the block, so the Blocked event
        // is emitted once per block.
        if (result.newly) {
            host->emit(ServerEvent{ServerEvent::Blocked{client, *result.newly}});
        }
        reply(FTPReplies::tooManyAttempts);
        if (config.transcript) {
            // The wrong password that imposed the block is one too.
            if (result.newly) {
                note(TranscriptLine::Note::wrongPassword, *username);
            }
            Transcript::report(*host, result.newly ? Transcript::blocked(client, *result.newly)
                                                   : Transcript::stillBlocked(*host, client));
        }
        // Returning false ends the session after the refusal has been sent.
        return false;
    case Kind::otherCameraActive:
        host->reportRefusal(client, ServerEvent::Refusal::otherCameraActive);
        reply(FTPReplies::otherCameraActive);
        // The detail is the camera that holds the lock, or empty when the host reports none.
        note(TranscriptLine::Note::otherCameraActive, {}, host->lockedClient().value_or(""));
        return false;
    }
    // Reached only by a kind outside the four above; the session ends.
    return false;
}

bool FTPSession::quit(const std::string&) {
    reply(FTPReplies::goodbye);
    return false;
}

bool FTPSession::systemType(const std::string&) {
    reply(FTPReplies::system);
    return true;
}

bool FTPSession::noop(const std::string&) {
    reply(FTPReplies::ok);
    return true;
}

bool FTPSession::features(const std::string&) {
    // The security policy shapes the reply from the base feature list, so FEAT follows the TLS
    // mode.
    reply(security.policy.features(FTPReplies::features));
    return true;
}

bool FTPSession::options(const std::string& argument) {
    // "UTF8" and "UTF8 ON", in any case, both start with "UTF8". Any other option is refused
    // without ending the session.
    reply(upperCased(argument).starts_with("UTF8") ? FTPReplies::utf8AlwaysOn
                                                   : FTPReplies::optionNotSupported);
    return true;
}

bool FTPSession::secureControl() {
    // Before the login, the handshake is bounded by the login deadline; after it, by the idle
    // timeout counted from now.
    const auto deadline =
        loginDeadline.value_or(Connection::Clock::now() + std::chrono::seconds(config.idleTimeout));
    TlsFailure failure;
    std::unique_ptr<TlsStream> stream = security.secureControl(control->socket(), deadline, failure);
    if (!stream) {
        // The caller ends the session when this returns false.
        logger.error("TLS handshake with %s failed: %s", client.c_str(), failure.reason.c_str());
        // A stop cuts the handshake: no failure of the camera's.
        if (host->isRunning()) {
            host->emit(ServerEvent{ServerEvent::TlsFailed{client, failure, false}});
            Transcript::report(*host, Transcript::tlsFailed(client, failure, false));
        }
        return false;
    }
    const TlsStream::Details details = stream->details();
    logger.info("TLS on the control connection of %s: %s, %s", client.c_str(), details.version.c_str(),
                details.cipher.c_str());
    // From here on, reply() and every receive go through TLS. The session does not close the
    // socket beneath.
    control = std::move(stream);
    host->emit(ServerEvent{ServerEvent::Secured{client, details.version, details.cipher}});
    return true;
}
