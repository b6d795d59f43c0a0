/*
 * Builds transcript lines for a session, each stamped with the time and the client: a command with
 * its reply, or a note about an event. Each line is given an Outcome, from the reply's code or
 * from the note. Commands pass through shownCommand(), which hides a password argument, replaces
 * control bytes and caps the length. One table maps TLS failure causes to notes in both
 * directions, and report() emits a line only when the configuration turns the transcript on.
 */
#include "core/Transcript.h"

#include "core/SessionHost.h"
#include "core/Utf8Text.h"

#include <algorithm>
#include <utility>

namespace Transcript {

TranscriptLine exchange(std::string client, std::string_view command, std::string_view reply) {
    TranscriptLine line;
    line.time = TranscriptLine::Clock::now();
    line.client = std::move(client);
    line.command = shownCommand(command);
    // The final CRLF is dropped and every other CR removed, so "230-Hi\r\n230 OK\r\n" becomes
    // "230-Hi\n230 OK": lines stay separated by LF.
    if (reply.ends_with("\r\n")) {
        reply.remove_suffix(2);
    }
    line.reply.reserve(reply.size());
    for (char c : reply) {
        if (c != '\r') {
            line.reply += c;
        }
    }
    line.outcome = outcomeOfReply(line.reply);
    return line;
}

TranscriptLine note(std::string client, TranscriptLine::Note note) {
    TranscriptLine line;
    line.time = TranscriptLine::Clock::now();
    line.client = std::move(client);
    line.note = note;
    line.outcome = outcomeOfNote(note);
    return line;
}

namespace {

// Whole seconds from now until `until`, rounded up; 0 once it has passed.
std::int64_t secondsUntil(TranscriptLine::Clock::time_point now, TranscriptLine::Clock::time_point until) {
    // Never negative: an end 1.2 s ahead gives 2, a past one gives 0.
    if (until <= now) {
        return 0;
    }
    return std::chrono::ceil<std::chrono::seconds>(until - now).count();
}

} // namespace

TranscriptLine blocked(std::string client, TranscriptLine::Clock::time_point until) {
    TranscriptLine line = note(std::move(client), TranscriptLine::Note::blocked);
    // Counted from the line's own time stamp, so the value matches the time shown.
    line.value = secondsUntil(line.time, until);
    return line;
}

TranscriptLine stillBlocked(const SessionHost& host, std::string client) {
    TranscriptLine line = note(std::move(client), TranscriptLine::Note::stillBlocked);
    // When the host reports no end for the client's block, value keeps its default.
    if (auto until = host.blockEnd(line.client)) {
        line.value = secondsUntil(line.time, *until);
    }
    return line;
}

namespace {

// Each cause of a failed handshake and its note, both ways; any other cause
// is the note tlsFailed.
constexpr std::pair<TlsFailure::Kind, TranscriptLine::Note> tlsFailureNotes[] = {
    {TlsFailure::Kind::certificateRejected, TranscriptLine::Note::certificateRejected},
    {TlsFailure::Kind::versionRefused, TranscriptLine::Note::tlsVersionRefused},
    {TlsFailure::Kind::noCommonCipher, TranscriptLine::Note::noCommonCipher},
    {TlsFailure::Kind::notTls, TranscriptLine::Note::notTls},
    {TlsFailure::Kind::closedByClient, TranscriptLine::Note::tlsClosed},
    {TlsFailure::Kind::timedOut, TranscriptLine::Note::tlsTimedOut},
};

} // namespace

// Reverse lookup in the shared table; any note not in it, tlsFailed included, gives Kind::other.
TlsFailure::Kind tlsFailureOf(TranscriptLine::Note note) {
    for (const auto& [kind, named] : tlsFailureNotes) {
        if (named == note) {
            return kind;
        }
    }
    return TlsFailure::Kind::other;
}

TranscriptLine tlsFailed(std::string client, const TlsFailure& failure, bool dataConnection) {
    TranscriptLine::Note kind = TranscriptLine::Note::tlsFailed;
    // Kind::other is not in the table, so it keeps the note tlsFailed.
    for (const auto& [cause, named] : tlsFailureNotes) {
        if (cause == failure.kind) {
            kind = named;
        }
    }
    TranscriptLine line = note(std::move(client), kind);
    line.detail = failure.reason;
    // 1 marks a data connection, 0 the control connection.
    line.value = dataConnection ? 1 : 0;
    return line;
}

bool carriesPassword(std::string_view line) {
    // Leading spaces and tabs are skipped; an empty or all-blank line, or fewer than four
    // characters after them, is not a password line.
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.size() - start < 4) {
        return false;
    }
    const std::string_view verb = line.substr(start, 4);
    // Lower-case ASCII letters are upper-cased before each comparison, so "pass" and "Pass" match,
    // and only the first four characters are compared.
    return std::equal(verb.begin(), verb.end(), "PASS",
                      [](char a, char b) { return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b; });
}

std::string shownCommand(std::string_view line) {
    if (carriesPassword(line)) {
        // The verb as it was spelt, and nothing of what follows.
        return std::string(line.substr(line.find_first_not_of(" \t"), 4)) + " ***";
    }
    std::string shown;
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes and DEL become U+FFFD (three bytes), so `shown` can be longer than `line`;
        // bytes from 0x80 up are copied unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\xEF\xBF\xBD";
        } else {
            shown += c;
        }
    }
    if (shown.size() > maxCommandBytes) {
        // Cut on a character's edge (the line is valid UTF-8), then mark the cut.
        std::size_t cut = maxCommandBytes;
        // Steps back over continuation bytes (10xxxxxx), so the cut falls on a lead byte; the
        // result, with its three-byte ellipsis, is at most maxCommandBytes + 3 bytes.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        shown.resize(cut);
        shown += "\xE2\x80\xA6";
    }
    return shown;
}

TranscriptLine::Outcome outcomeOfReply(std::string_view reply) {
    using Outcome = TranscriptLine::Outcome;
    if (reply.empty()) {
        return Outcome::info;
    }
    // Only the first character decides 1, 2 and 3; any other first character, digit or not, is
    // checked against the refusal codes and is otherwise an error.
    switch (reply.front()) {
    case '1':
        return Outcome::info;
    case '2':
    case '3':
        return Outcome::success;
    default:
        break;
    }
    for (std::string_view refusal : {"421", "530", "550", "553"}) {
        if (reply.starts_with(refusal)) {
            return Outcome::refusal;
        }
    }
    return Outcome::error;
}

TranscriptLine::Outcome outcomeOfNote(TranscriptLine::Note note) {
    using Note = TranscriptLine::Note;
    using Outcome = TranscriptLine::Outcome;
    switch (note) {
    case Note::none:
    case Note::closed:
        return Outcome::info;
    case Note::wrongPassword:
    case Note::blocked:
    case Note::stillBlocked:
    case Note::outsideNetwork:
    case Note::otherCameraActive:
    case Note::tooManyConnections:
    case Note::dataFromOtherAddress:
    case Note::notAPhoto:
    case Note::rawNotAccepted:
    case Note::encryptionRequired:
        return Outcome::refusal;
    case Note::contentCheckFailed:
    case Note::transferCutOff:
    case Note::tooLarge:
    case Note::writeFailed:
    case Note::diskFull:
    case Note::folderNotAvailable:
    case Note::noDataConnection:
    case Note::notConfined:
    case Note::certificateRejected:
    case Note::tlsVersionRefused:
    case Note::noCommonCipher:
    case Note::notTls:
    case Note::tlsClosed:
    case Note::tlsTimedOut:
    case Note::tlsFailed:
        return Outcome::error;
    }
    // Reached only for a value outside the enumerators.
    return Outcome::info;
}

const char* outcomeName(TranscriptLine::Outcome outcome) {
    using Outcome = TranscriptLine::Outcome;
    switch (outcome) {
    case Outcome::success:
        return "success";
    case Outcome::refusal:
        return "refusal";
    case Outcome::error:
        return "error";
    case Outcome::info:
        return "info";
    }
    // Reached only for a value outside the enumerators; noteName() likewise returns "" for such a
    // value and for Note::none.
    return "";
}

const char* noteName(TranscriptLine::Note note) {
    using Note = TranscriptLine::Note;
    switch (note) {
    case Note::none:
        return "";
    case Note::wrongPassword:
        return "wrongPassword";
    case Note::blocked:
        return "blocked";
    case Note::stillBlocked:
        return "stillBlocked";
    case Note::outsideNetwork:
        return "outsideNetwork";
    case Note::otherCameraActive:
        return "otherCameraActive";
    case Note::tooManyConnections:
        return "tooManyConnections";
    case Note::dataFromOtherAddress:
        return "dataFromOtherAddress";
    case Note::notAPhoto:
        return "notAPhoto";
    case Note::rawNotAccepted:
        return "rawNotAccepted";
    case Note::contentCheckFailed:
        return "contentCheckFailed";
    case Note::transferCutOff:
        return "transferCutOff";
    case Note::tooLarge:
        return "tooLarge";
    case Note::writeFailed:
        return "writeFailed";
    case Note::diskFull:
        return "diskFull";
    case Note::folderNotAvailable:
        return "folderNotAvailable";
    case Note::noDataConnection:
        return "noDataConnection";
    case Note::notConfined:
        return "notConfined";
    case Note::encryptionRequired:
        return "encryptionRequired";
    case Note::certificateRejected:
        return "certificateRejected";
    case Note::tlsVersionRefused:
        return "tlsVersionRefused";
    case Note::noCommonCipher:
        return "noCommonCipher";
    case Note::notTls:
        return "notTls";
    case Note::tlsClosed:
        return "tlsClosed";
    case Note::tlsTimedOut:
        return "tlsTimedOut";
    case Note::tlsFailed:
        return "tlsFailed";
    case Note::closed:
        return "closed";
    }
    return "";
}

void report(const SessionHost& host, TranscriptLine line) {
    // When the transcript is off, the line is dropped without being emitted.
    if (host.configuration().transcript) {
        host.emit(ServerEvent{ServerEvent::Transcript{std::move(line)}});
    }
}

} // namespace Transcript
