#pragma once

#include "core/TlsFailure.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class SessionHost;

// One line of a camera's conversation with the server, as a network
// engineer would read it: a command as it came and the reply it got (or a
// reply that answers no command: the greeting, a refusal at the door), or,
// as a note, something the camera is never told in words (why a login or an
// upload was refused, a connection closed without a reply). Only data: the
// words are the reader's (the application, the ftpserve harness).
struct TranscriptLine {
    // How the line reads at a glance.
    enum class Outcome { success, refusal, error, info };

    // What a note says; `none` for a command and its reply.
    enum class Note {
        none,
        wrongPassword,        // name: the user name given
        blocked,              // value: the block's length in seconds (this login imposed it)
        stillBlocked,         // value: seconds until the block ends; the connection or login turned away
        outsideNetwork,       // detail: the address the connection arrived at; closed without a reply
        otherCameraActive,    // detail: the camera the server is locked to (empty when unknown)
        tooManyConnections,   // value: the most connections served at once
        dataFromOtherAddress, // detail: the address the data connection came from
        notAPhoto,            // name: the file name
        rawNotAccepted,       // name: a raw or HEIF file while only JPEG is accepted
        contentCheckFailed,   // name: the data ended, but the file is not a whole photo
        transferCutOff,       // name: the data connection failed, timed out or was stopped
        tooLarge,             // name; value: the largest size stored, in bytes
        writeFailed,          // name; detail: the system's text of the failure
        diskFull,             // name; value: bytes free; limit: the minimum free space
        folderNotAvailable,   // name: the folder's drive is gone
        noDataConnection,     // value: seconds waited for the data connection
        notConfined,          // the connection could not be confined and was not served
        encryptionRequired,   // a login without AUTH TLS while encryption is required
        // A TLS handshake that failed, by its cause; detail: OpenSSL's reason;
        // value: 1 on a data connection, 0 on the control connection.
        certificateRejected, // the camera refused the certificate
        tlsVersionRefused,   // the camera offers only TLS versions older than 1.2
        noCommonCipher,      // no cipher both accept
        notTls,              // the camera asked for TLS, then did not speak it
        tlsClosed,           // the camera ended the connection during the handshake
        tlsTimedOut,         // the handshake did not finish in time
        tlsFailed,           // any other cause
        closed,              // the connection has ended
    };

    using Clock = std::chrono::system_clock;

    Clock::time_point time;
    std::string client; // the camera's address ("" where the system could not tell)
    // The command line as received, PASS's argument always "***"; empty for
    // a reply to no command and for notes.
    std::string command;
    // The reply as sent, without its last line end; the lines of a
    // multi-line reply are joined by "\n". Empty for notes.
    std::string reply;
    Outcome outcome = Outcome::info;
    Note note = Note::none;
    std::string name;
    std::string detail;
    std::int64_t value = 0;
    std::int64_t limit = 0;

    friend bool operator==(const TranscriptLine&, const TranscriptLine&) = default;
};

namespace Transcript {

// Longest command kept in a line, in bytes (a line may be 8 KiB long).
inline constexpr std::size_t maxCommandBytes = 512;

// The line of `command` (as received) and its `reply` (as sent).
TranscriptLine exchange(std::string client, std::string_view command, std::string_view reply);
// A note about `client`; the other fields are set by the caller.
TranscriptLine note(std::string client, TranscriptLine::Note note);

// The note that a block of `client` until `until` was imposed now.
TranscriptLine blocked(std::string client, TranscriptLine::Clock::time_point until);
// The note that `client` is turned away while blocked, with the seconds left.
TranscriptLine stillBlocked(const SessionHost& host, std::string client);

// The note of a failed TLS handshake of `client`.
TranscriptLine tlsFailed(std::string client, const TlsFailure& failure, bool dataConnection);
// The cause a failed handshake's note names; `other` for any other note.
TlsFailure::Kind tlsFailureOf(TranscriptLine::Note note);

// The command as it goes into a line: PASS's argument replaced by "***",
// control characters by U+FFFD, cut to maxCommandBytes.
std::string shownCommand(std::string_view line);
// Whether the line may carry a password: its verb begins with PASS, in any
// case, whatever follows it (a space, a tab, nothing: "PASS\tx" and "PASSx"
// are no PASS command, but what follows is still the password). Nothing of
// such a line but "PASS" is ever shown or logged.
bool carriesPassword(std::string_view line);
// 1xx informational, 2xx and 3xx success; 421, 530, 550 and 553 (the
// server saying no) refusal; any other error.
TranscriptLine::Outcome outcomeOfReply(std::string_view reply);
TranscriptLine::Outcome outcomeOfNote(TranscriptLine::Note note);

const char* outcomeName(TranscriptLine::Outcome outcome);
const char* noteName(TranscriptLine::Note note);

// Emits the line as an event through `host`, when its configuration asks
// for the transcript; nothing otherwise.
void report(const SessionHost& host, TranscriptLine line);

} // namespace Transcript
