/*
 * Runs one FTP control connection. run() sends the greeting, then reads lines until the host stops
 * running, the peer closes or a handler returns false. Each line is split into an upper-cased verb
 * and a trimmed argument. The verb goes first to the FTPS policy (refusals, then its own answers)
 * and only then to the command table, whose handlers are member functions reached through
 * pointers. After the control connection is swapped for TLS, a fresh line reader replaces the old
 * one, and paths are resolved against the current directory as text alone.
 */
#include "core/FTPSession.h"

#include "core/LineReader.h"
#include "core/Transcript.h"
#include "core/Utf8Text.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Splits on '/' and skips empty pieces, so "//a///b/" gives {"a", "b"}, while "" and "/" give
// none. "." and ".." are kept for resolve to handle.
std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The `<=` lets the piece after the last slash be taken; start then becomes size + 1, which
    // ends the loop.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        if (slash > start) {
            pieces.emplace_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return pieces;
}

} // namespace

// The store and config are read through this->host, because the parameter has already been moved
// into the member.
FTPSession::FTPSession(std::shared_ptr<SessionHost> host, std::uint64_t id,
                       std::unique_ptr<Connection> control, std::string client, in_addr local)
    : host(std::move(host))
    , config(this->host->configuration())
    , id(id)
    , control(std::move(control))
    , client(std::move(client))
    , local(local)
    , store(config.folder, config.maxFileSize, this->host->folderDrive())
    , security(config.ftps) {}

FTPSession::~FTPSession() = default;

// The transcript pairs each reply with the command line it answers. commandLine is filled only
// when transcripts are on, and it is cleared for over-long lines.
void FTPSession::reply(std::string_view text) {
    control->sendAll(text);
    if (config.transcript) {
        Transcript::report(*host, Transcript::exchange(client, commandLine, text));
    }
}

void FTPSession::note(TranscriptLine::Note kind, std::string name, std::string detail, std::int64_t value,
                      std::int64_t limit) {
    if (!config.transcript) {
        return;
    }
    TranscriptLine line = Transcript::note(client, kind);
    line.name = std::move(name);
    line.detail = std::move(detail);
    line.value = value;
    line.limit = limit;
    Transcript::report(*host, std::move(line));
}

// Sets the same limit for receiving and sending, so a silent or stalled peer cannot hold a
// blocking call forever; under the socket options' rules a zero limit means none.
void FTPSession::setControlTimeouts(int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    limit.tv_usec = 0;
    ::setsockopt(control->socket(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(control->socket(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void FTPSession::run() {
    setControlTimeouts(config.loginTimeout);
    // Only a positive timeout sets the deadline that readLine is given.
    if (config.loginTimeout > 0) {
        loginDeadline = Connection::Clock::now() + std::chrono::seconds(config.loginTimeout);
    }
    reply(FTPReplies::ready);
    // Made again when the connection becomes encrypted.
    std::optional<LineReader> reader(std::in_place, *control);
    while (host->isRunning()) {
        LineReader::Result result = reader->readLine(loginDeadline);
        // An over-long line is answered but never executed. Clearing commandLine keeps the
        // transcript from pairing this reply with the previous command.
        if (result.kind == LineReader::Result::Kind::tooLong) {
            commandLine.clear();
            reply(FTPReplies::lineTooLong);
            continue;
        }
        if (result.kind == LineReader::Result::Kind::closed) {
            break;
        }
        if (config.transcript) {
            commandLine = result.text;
        }
        auto [verb, argument] = splitLine(result.text);
        // The check runs on the raw line, so the password of a PASS command never reaches the log.
        if (Transcript::carriesPassword(result.text)) {
            logger.debug("%s: %s %s", client.c_str(), "PASS", "***");
        } else {
            logger.debug("%s: %s %s", client.c_str(), verb.c_str(), argument.c_str());
        }
        // Remembered so that a control connection replaced inside execute (the TLS upgrade) can be
        // detected afterwards.
        Connection* const reading = control.get();
        if (!execute(verb, argument)) {
            break;
        }
        if (control.get() != reading) {
            // Now over TLS: nothing sent in the clear after AUTH is taken as a command.
            reader.emplace(*control);
        }
    }
    // Only a TLS stream has a close to send; a plain connection is left as it is.
    if (auto* tls = dynamic_cast<TlsStream*>(control.get())) {
        tls->close(); // close_notify; the client's is not awaited
    }
    passiveListener.reset();
}

// The commands the session knows, and who may give them. Any other verb is
// not implemented; before the login, every command that needs one is
// answered alike, known or not.
std::span<const FTPSession::Command> FTPSession::commands() {
    // The second field tells whether a command may come before login; only the first seven may.
    // Every verb that would read, remove, rename or append maps to notAllowed, so the session can
    // only store.
    static constexpr std::array table{
        Command{"USER", true, &FTPSession::userName},
        Command{"PASS", true, &FTPSession::password},
        Command{"QUIT", true, &FTPSession::quit},
        Command{"SYST", true, &FTPSession::systemType},
        Command{"NOOP", true, &FTPSession::noop},
        Command{"FEAT", true, &FTPSession::features},
        Command{"OPTS", true, &FTPSession::options},

        Command{"PWD", false, &FTPSession::printDirectory},
        Command{"XPWD", false, &FTPSession::printDirectory},
        Command{"CWD", false, &FTPSession::changeDirectory},
        Command{"XCWD", false, &FTPSession::changeDirectory},
        Command{"CDUP", false, &FTPSession::changeToParent},
        Command{"XCUP", false, &FTPSession::changeToParent},
        Command{"MKD", false, &FTPSession::makeDirectory},
        Command{"XMKD", false, &FTPSession::makeDirectory},
        Command{"RMD", false, &FTPSession::notAllowed},
        Command{"XRMD", false, &FTPSession::notAllowed},
        Command{"DELE", false, &FTPSession::notAllowed},
        Command{"RNFR", false, &FTPSession::notAllowed},
        Command{"RNTO", false, &FTPSession::notAllowed},
        Command{"RETR", false, &FTPSession::notAllowed},
        Command{"APPE", false, &FTPSession::notAllowed},
        Command{"STOU", false, &FTPSession::notAllowed},
        Command{"SITE", false, &FTPSession::notAllowed},
        Command{"TYPE", false, &FTPSession::type},
        Command{"MODE", false, &FTPSession::mode},
        Command{"STRU", false, &FTPSession::structure},
        Command{"ALLO", false, &FTPSession::allocate},
        Command{"REST", false, &FTPSession::restart},
        Command{"ABOR", false, &FTPSession::abortTransfer},
        Command{"PORT", false, &FTPSession::activeMode},
        Command{"EPRT", false, &FTPSession::activeMode},
        Command{"PASV", false, &FTPSession::passive},
        Command{"EPSV", false, &FTPSession::extendedPassive},
        Command{"LIST", false, &FTPSession::list},
        Command{"NLST", false, &FTPSession::nameList},
        Command{"SIZE", false, &FTPSession::size},
        Command{"MDTM", false, &FTPSession::modificationTime},
        Command{"STOR", false, &FTPSession::storeFile},
    };
    return table;
}

bool FTPSession::execute(const std::string& verb, const std::string& argument) {
    // FTP over TLS: what its mode refuses now, and AUTH, PBSZ, PROT, CCC.
    if (std::optional<std::string> refusal = security.policy.refusal(verb, loggedIn)) {
        // A camera set to plain FTP only ever hears 530: say why, once per connection.
        const bool tell = *refusal == FTPReplies::encryptionRequired && !toldEncryptionRequired;
        // The event and the note are emitted only once per connection; every later refusal gets
        // just the reply.
        if (tell) {
            toldEncryptionRequired = true;
            host->emit(ServerEvent{ServerEvent::Refused{client, ServerEvent::Refusal::encryptionRequired}});
        }
        reply(*refusal);
        if (tell) {
            note(TranscriptLine::Note::encryptionRequired);
        }
        return true;
    }
    if (std::optional<FtpsPolicy::Answer> answer = security.policy.answer(verb, argument)) {
        reply(answer->reply);
        if (answer->forgetLogin) {
            username.reset();
            loggedIn = false;
        }
        // A failed TLS upgrade returns false and ends the session; other FTPS answers keep it
        // going.
        return !answer->startTls || secureControl();
    }
    const auto table = commands();
    const auto command =
        std::find_if(table.begin(), table.end(), [&](const Command& entry) { return entry.verb == verb; });
    const bool known = command != table.end();
    // Before login, unknown verbs and verbs that need a login get the same reply, so nothing shows
    // which verbs exist.
    if (!(known && command->beforeLogin) && !loggedIn) {
        reply(FTPReplies::logInFirst);
        return true;
    }
    if (!known) {
        reply(FTPReplies::notImplemented);
        return true;
    }
    return (this->*(command->handler))(argument);
}

// Texts and paths.

std::string FTPSession::upperCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

// Example: "  stor  a b  " gives start 2 and end 6, so the verb is "STOR"; the rest is " a b  ",
// with first 1 and last 3, so the argument is "a b". A blank line gives an empty verb, which
// matches no table entry.
std::pair<std::string, std::string> FTPSession::splitLine(std::string_view line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end = line.find(' ', start);
    // With no space, substr(start, npos) takes everything to the end of the line.
    std::string verb = upperCased(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) {
        return {verb, {}};
    }
    std::string_view rest = line.substr(end + 1);
    std::size_t first = rest.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {verb, {}};
    }
    std::size_t last = rest.find_last_not_of(" \t");
    return {verb, std::string(rest.substr(first, last - first + 1))};
}

// Trailing slashes are ignored: "/a/b//" gives "b", "///" gives "/" and "" gives "".
std::string FTPSession::lastPathComponent(std::string_view path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

// Embedded quotes are doubled, so a"b becomes "a""b" inside the outer quotes.
std::string FTPSession::quoted(std::string_view path) {
    std::string out = "\"";
    for (char c : path) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// An absolute path starts from the root; any other path starts from the current directory.
// Example: in "/a", the path "../../x" gives {a}, then {}, then the second ".." finds nothing to
// remove, and x gives "/x".
std::string FTPSession::resolve(std::string_view path) const {
    std::vector<std::string> components;
    if (path.empty() || path.front() != '/') {
        components = pathComponents(directory);
    }
    for (std::string& piece : pathComponents(path)) {
        if (piece == ".") {
            continue;
        }
        if (piece == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
            continue;
        }
        // Each component is cut to maxComponentCharacters by whole UTF-8 characters, not by bytes.
        components.push_back(Utf8Text::prefixOfCharacters(piece, maxComponentCharacters));
    }
    // When the path is too deep, the components nearest the root are dropped and the deepest ones
    // are kept.
    if (components.size() > maxDirectoryComponents) {
        components.erase(components.begin(),
                         components.begin() +
                             static_cast<std::ptrdiff_t>(components.size() - maxDirectoryComponents));
    }
    std::string result;
    for (const std::string& component : components) {
        result += "/" + component;
    }
    // An empty list stands for the root, so the result is never an empty string.
    return result.empty() ? "/" : result;
}
