/*
 * Turns server events, transcript lines and the listening announcement into one-line JSON objects
 * by joining strings. Each object opens with its "event" key. The helpers field and number then
 * append comma-prefixed key/value pairs after it. quoted escapes every string value, so line
 * breaks in names or replies cannot split an object. Times are written as seconds since the epoch,
 * as an unquoted number with three decimals.
 */
#include "JsonLine.h"

#include <chrono>
#include <cstdio>

namespace JsonLine {
namespace {

// The count is taken as a double, so sub-second parts survive and "%.3f" keeps milliseconds; for
// example, 1.5 s after the epoch gives "1.500". Callers insert it unquoted, so it reads as a JSON
// number.
std::string seconds(std::chrono::system_clock::time_point time) {
    double value = std::chrono::duration<double>(time.time_since_epoch()).count();
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// The leading comma works because every object already opens with the "event" pair. Both the key
// and the value go through quoted.
std::string field(std::string_view name, std::string_view text) {
    return "," + quoted(name) + ":" + quoted(text);
}

// The value is written unquoted as a JSON integer, with a minus sign if it is negative.
std::string number(std::string_view name, std::int64_t value) {
    return "," + quoted(name) + ":" + std::to_string(value);
}

// Merges the lambdas into one callable that has all their call operators, so std::visit picks the
// one matching the variant's active type. The deduction guide lets Overloaded{...} be written
// without template arguments.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The byte is cast to unsigned so that UTF-8 bytes of 0x80 and above compare as large and
        // pass through unescaped, instead of being negative on platforms where char is signed.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c; // UTF-8 passes through; the session has repaired it
            }
        }
    }
    return out + "\"";
}

std::string event(const ServerEvent& event) {
    // std::visit needs every lambda to return the same type, which is why DriveRemoved wraps its
    // literal in std::string. Transcript events defer to transcript(), which builds the whole
    // object itself.
    return std::visit(
        Overloaded{
            [](const ServerEvent::Connected& e) {
                return "{\"event\":\"connected\"" + field("client", e.client) + "}";
            },
            [](const ServerEvent::LoggedIn& e) {
                return "{\"event\":\"loggedIn\"" + field("client", e.client) + "}";
            },
            [](const ServerEvent::Locked& e) {
                return "{\"event\":\"locked\"" + field("client", e.client) + "}";
            },
            [](const ServerEvent::Refused& e) {
                return "{\"event\":\"refused\"" + field("client", e.client) +
                       field("refusal", refusalName(e.refusal)) + "}";
            },
            [](const ServerEvent::Blocked& e) {
                return "{\"event\":\"blocked\"" + field("client", e.client) +
                       ",\"until\":" + seconds(e.until) + "}";
            },
            [](const ServerEvent::Received& e) {
                const ReceivedFile& f = e.file;
                return "{\"event\":\"received\"" + field("id", f.id.text()) + field("name", f.name) +
                       field("savedName", f.savedName) + ",\"size\":" + std::to_string(f.size) +
                       ",\"date\":" + seconds(f.date) + field("client", f.client) + "}";
            },
            [](const ServerEvent::Rejected& e) {
                std::string line = "{\"event\":\"rejected\"" + field("name", e.name) +
                                   field("client", e.client) +
                                   field("rejection", rejectionName(e.rejection.kind));
                // Only write failures carry a message. Only incomplete transfers carry "cut",
                // which tells a failed content check apart from a transfer that stopped early.
                if (e.rejection.kind == ServerEvent::Rejection::Kind::writeFailed) {
                    line += field("message", e.rejection.message);
                }
                if (e.rejection.kind == ServerEvent::Rejection::Kind::incomplete) {
                    line += field("cut", e.rejection.contentCheckFailed ? "content" : "transfer");
                }
                return line + "}";
            },
            [](const ServerEvent::Disconnected& e) {
                return "{\"event\":\"disconnected\"" + field("client", e.client) + "}";
            },
            [](const ServerEvent::Receiving& e) {
                return "{\"event\":\"receiving\"" + field("name", e.name) + field("client", e.client) +
                       ",\"bytes\":" + std::to_string(e.bytes) + "}";
            },
            [](const ServerEvent::DriveRemoved&) { return std::string("{\"event\":\"driveRemoved\"}"); },
            [](const ServerEvent::Transcript& e) { return transcript(e.line); },
            [](const ServerEvent::FreeSpace& e) {
                return "{\"event\":\"freeSpace\"" + number("available", e.available) +
                       number("minimum", e.minimum) + "}";
            },
            [](const ServerEvent::TlsFailed& e) {
                return "{\"event\":\"tlsFailed\"" + field("client", e.client) +
                       field("failure", tlsFailureName(e.failure.kind)) + field("reason", e.failure.reason) +
                       field("connection", e.dataConnection ? "data" : "control") + "}";
            },
            [](const ServerEvent::Secured& e) {
                return "{\"event\":\"secured\"" + field("client", e.client) + field("version", e.version) +
                       field("cipher", e.cipher) + "}";
            },
        },
        event.value);
}

std::string transcript(const TranscriptLine& line) {
    std::string out = "{\"event\":\"transcript\",\"time\":" + seconds(line.time) +
                      field("client", line.client) + field("outcome", Transcript::outcomeName(line.outcome));
    // A line without a note records a command and its reply. A noted line instead has the note
    // name, plus name and detail only when they are non-empty, and always value and limit.
    if (line.note == TranscriptLine::Note::none) {
        return out + field("command", line.command) + field("reply", line.reply) + "}";
    }
    out += field("note", Transcript::noteName(line.note));
    if (!line.name.empty()) {
        out += field("name", line.name);
    }
    if (!line.detail.empty()) {
        out += field("detail", line.detail);
    }
    return out + number("value", line.value) + number("limit", line.limit) + "}";
}

std::string listening(const std::string& interfaceName, std::uint16_t port) {
    return "{\"event\":\"listening\"" + field("interface", interfaceName) +
           ",\"port\":" + std::to_string(port) + "}";
}

} // namespace JsonLine
