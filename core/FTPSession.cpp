#include "core/FTPSession.h"

#include "core/FTPServer.h"
#include "core/FileDescriptor.h"
#include "core/NetworkInterfaces.h"
#include "core/ReceivedFile.h"
#include "core/SecureRandom.h"
#include "core/SendAll.h"
#include "core/Utf8Text.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Replies, as they go on the wire.
constexpr std::string_view featReply =
    "211-Features:\r\n EPSV\r\n PASV\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End\r\n";
constexpr auto wrongPasswordDelay = std::chrono::seconds(1);

std::string upperCased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

void setTimeouts(int socket, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    limit.tv_usec = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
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

// Reading lines.

LineReader::Result LineReader::readLine(std::optional<std::chrono::steady_clock::time_point> deadline) {
    bool discarding = false;
    for (;;) {
        auto feed = std::find(buffer.begin(), buffer.end(), '\n');
        if (feed != buffer.end()) {
            auto index = static_cast<std::size_t>(feed - buffer.begin());
            std::string line;
            line.reserve(index);
            for (auto it = buffer.begin(); it != feed; ++it) {
                if (*it != '\r') {
                    line.push_back(*it);
                }
            }
            buffer.erase(buffer.begin(), feed + 1);
            if (discarding || index > limit) {
                return {Result::Kind::tooLong, {}};
            }
            return {Result::Kind::line, Utf8Text::repaired(line)};
        }
        if (buffer.size() > limit) {
            // Keep memory bounded: what has come of an overlong line is thrown away.
            buffer.clear();
            discarding = true;
        }
        std::array<char, receiveSize> chunk{};
        const Connection::Read read = connection->read(chunk.data(), chunk.size(), deadline);
        if (read.kind != Connection::Read::Kind::data) {
            return {Result::Kind::closed, {}};
        }
        const auto received = static_cast<std::ptrdiff_t>(read.size);
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + received);
    }
}

// The session.

FTPSession::FTPSession(std::shared_ptr<FTPServer> server, std::uint64_t id, int control, std::string client,
                       in_addr local)
    : server(std::move(server))
    , config(this->server->configuration())
    , id(id)
    , control(control)
    , client(std::move(client))
    , local(local)
    , store(config.folder, config.maxFileSize, this->server->folderDrive())
    , connection(std::make_unique<PlainConnection>(control))
    , security(config.ftps) {}

FTPSession::~FTPSession() {
    closePassive();
}

void FTPSession::reply(std::string_view text) {
    connection->sendAll(text);
}

void FTPSession::setControlTimeouts(int seconds) {
    setTimeouts(control, seconds);
}

bool FTPSession::secureControl() {
    const auto deadline =
        loginDeadline.value_or(std::chrono::steady_clock::now() + std::chrono::seconds(config.idleTimeout));
    std::string problem;
    std::unique_ptr<TlsStream> stream = security.secureControl(control, deadline, problem);
    if (!stream) {
        logger.error("TLS handshake with %s failed: %s", client.c_str(), problem.c_str());
        return false;
    }
    const TlsStream::Details details = stream->details();
    logger.info("TLS on the control connection of %s: %s, %s", client.c_str(), details.version.c_str(),
                details.cipher.c_str());
    connection = std::move(stream);
    return true;
}

void FTPSession::closePassive() {
    if (passive) {
        server->untrackSocket(*passive, id);
        FileDescriptor(*passive).reset();
        passive.reset();
    }
}

void FTPSession::run() {
    setControlTimeouts(config.loginTimeout);
    if (config.loginTimeout > 0) {
        loginDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.loginTimeout);
    }
    reply("220 Ready.\r\n");
    LineReader reader(*connection);
    Connection* reading = connection.get();
    while (server->isRunning()) {
        LineReader::Result result = reader.readLine(loginDeadline);
        if (result.kind == LineReader::Result::Kind::tooLong) {
            reply("500 Line too long.\r\n");
            continue;
        }
        if (result.kind == LineReader::Result::Kind::closed) {
            break;
        }
        auto [verb, argument] = splitLine(result.text);
        logger.debug("%s: %s %s", client.c_str(), verb.c_str(), verb == "PASS" ? "***" : argument.c_str());
        if (!execute(verb, argument)) {
            break;
        }
        if (connection.get() != reading) {
            // Now over TLS: nothing sent in the clear after AUTH is taken as a command.
            reader = LineReader(*connection);
            reading = connection.get();
        }
    }
    if (auto* tls = dynamic_cast<TlsStream*>(connection.get())) {
        tls->close(); // close_notify; the client's is not awaited
    }
    closePassive();
}

std::pair<std::string, std::string> FTPSession::splitLine(std::string_view line) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    std::size_t end = line.find(' ', start);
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

std::string FTPSession::lastPathComponent(std::string_view path) {
    std::size_t end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return path.empty() ? std::string() : std::string("/");
    }
    std::string_view trimmed = path.substr(0, end + 1);
    std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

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
        components.push_back(Utf8Text::prefixOfCharacters(piece, maxComponentCharacters));
    }
    if (components.size() > maxDirectoryComponents) {
        components.erase(components.begin(),
                         components.begin() +
                             static_cast<std::ptrdiff_t>(components.size() - maxDirectoryComponents));
    }
    std::string result;
    for (const std::string& component : components) {
        result += "/" + component;
    }
    return result.empty() ? "/" : result;
}

bool FTPSession::execute(const std::string& verb, const std::string& argument) {
    // FTP over TLS: what its mode refuses, and AUTH, PBSZ, PROT, CCC.
    if (std::optional<std::string> refusal = security.policy.refusal(verb, loggedIn)) {
        reply(*refusal);
        return true;
    }
    if (std::optional<FtpsPolicy::Answer> answer = security.policy.answer(verb, argument)) {
        reply(answer->reply);
        if (answer->forgetLogin) {
            username.reset();
            loggedIn = false;
        }
        return !answer->startTls || secureControl();
    }
    // Available before login.
    if (verb == "USER") {
        username = argument;
        loggedIn = false;
        reply("331 Password required.\r\n");
        return true;
    }
    if (verb == "PASS") {
        if (!username) {
            reply("503 Send USER first.\r\n");
            return true;
        }
        bool nameMatches = FTPServer::constantTimeEqual(*username, config.username);
        bool passwordMatches = FTPServer::constantTimeEqual(argument, config.password);
        FTPServer::LoginResult result = server->login(client, nameMatches && passwordMatches);
        using Kind = FTPServer::LoginResult::Kind;
        switch (result.kind) {
        case Kind::ok:
            server->emit(ServerEvent{ServerEvent::LoggedIn{client}});
            if (config.lockToFirstClient) {
                server->emit(ServerEvent{ServerEvent::Locked{client}});
            }
            loggedIn = true;
            loginDeadline.reset();
            setControlTimeouts(config.idleTimeout);
            reply("230 Logged in.\r\n");
            return true;
        case Kind::wrong:
            server->emit(ServerEvent{ServerEvent::Refused{client, ServerEvent::Refusal::wrongPassword}});
            std::this_thread::sleep_for(wrongPasswordDelay);
            reply("530 Login incorrect.\r\n");
            return true;
        case Kind::blocked:
            if (result.newly) {
                server->emit(ServerEvent{ServerEvent::Blocked{client, *result.newly}});
            }
            reply("421 Too many attempts, try again later.\r\n");
            return false;
        case Kind::otherCameraActive:
            server->reportRefusal(client, ServerEvent::Refusal::otherCameraActive);
            reply("421 In use by another camera.\r\n");
            return false;
        }
        return false;
    }
    if (verb == "QUIT") {
        reply("221 Goodbye.\r\n");
        return false;
    }
    if (verb == "SYST") {
        reply("215 UNIX Type: L8\r\n");
        return true;
    }
    if (verb == "NOOP") {
        reply("200 OK.\r\n");
        return true;
    }
    if (verb == "FEAT") {
        reply(security.policy.features(featReply));
        return true;
    }
    if (verb == "OPTS") {
        reply(upperCased(argument).starts_with("UTF8") ? "200 UTF8 always on.\r\n"
                                                       : "501 Option not supported.\r\n");
        return true;
    }

    if (!loggedIn) {
        reply("530 Log in first.\r\n");
        return true;
    }

    // Only after login.
    if (verb == "PWD" || verb == "XPWD") {
        reply("257 " + quoted(directory) + " is the current directory.\r\n");
    } else if (verb == "CWD" || verb == "XCWD") {
        directory = resolve(argument);
        reply("250 OK.\r\n");
    } else if (verb == "CDUP" || verb == "XCUP") {
        directory = resolve("..");
        reply("250 OK.\r\n");
    } else if (verb == "MKD" || verb == "XMKD") {
        reply("257 " + quoted(resolve(argument)) + " created.\r\n");
    } else if (verb == "RMD" || verb == "XRMD" || verb == "DELE" || verb == "RNFR" || verb == "RNTO" ||
               verb == "RETR" || verb == "APPE" || verb == "STOU" || verb == "SITE") {
        reply("550 Not allowed.\r\n");
    } else if (verb == "TYPE") {
        reply("200 Type set.\r\n");
    } else if (verb == "MODE") {
        reply(upperCased(argument) == "S" ? "200 Mode set.\r\n" : "504 Only stream mode.\r\n");
    } else if (verb == "STRU") {
        reply(upperCased(argument) == "F" ? "200 Structure set.\r\n" : "504 Only file structure.\r\n");
    } else if (verb == "ALLO") {
        reply("202 No storage allocation necessary.\r\n");
    } else if (verb == "REST") {
        reply(argument == "0" ? "350 Restarting at 0.\r\n" : "502 Resume not supported.\r\n");
    } else if (verb == "ABOR") {
        reply("226 No transfer to abort.\r\n");
    } else if (verb == "PORT" || verb == "EPRT") {
        reply("502 Use passive mode.\r\n");
    } else if (verb == "PASV") {
        openPassive(false);
    } else if (verb == "EPSV") {
        openPassive(true);
    } else if (verb == "LIST" || verb == "NLST") {
        bool namesOnly = verb == "NLST";
        withDataConnection("150 Here comes the listing.",
                           [&](int dataSocket) { return sendListing(dataSocket, namesOnly); });
    } else if (verb == "SIZE") {
        fileAttribute(argument, false);
    } else if (verb == "MDTM") {
        fileAttribute(argument, true);
    } else if (verb == "STOR") {
        storeFile(argument);
    } else {
        reply("502 Command not implemented.\r\n");
    }
    return true;
}

void FTPSession::fileAttribute(const std::string& argument, bool modificationTime) {
    std::string name = lastPathComponent(argument);
    if (auto saved = savedNames.find(name); saved != savedNames.end()) {
        name = saved->second;
    }
    // Only files the server would itself accept can be asked about.
    if (!FileCheck::formatForName(name, config.acceptRAW)) {
        reply("550 No such file.\r\n");
        return;
    }
    struct stat attributes {};
    if (::lstat((config.folder / name).c_str(), &attributes) != 0) {
        reply("550 No such file.\r\n");
        return;
    }
    if (!modificationTime) {
        reply("213 " + std::to_string(attributes.st_size) + "\r\n");
        return;
    }
    std::tm utc{};
    time_t seconds = attributes.st_mtim.tv_sec;
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    reply("213 " + std::string(text) + "\r\n");
}

// Passive data connections.

void FTPSession::openPassive(bool extended) {
    closePassive();
    const std::uint32_t lower = config.passivePorts.lower;
    const std::uint32_t upper = std::max<std::uint32_t>(config.passivePorts.upper, lower);
    const std::uint32_t count = upper - lower + 1;
    const std::uint32_t start = SecureRandom::uniform(count);

    FileDescriptor listener;
    std::uint16_t port = 0;
    for (std::uint32_t attempt = 0; attempt < count; ++attempt) {
        port = static_cast<std::uint16_t>(lower + (start + attempt) % count);
        FileDescriptor candidate(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!candidate) {
            continue;
        }
        int on = 1;
        ::setsockopt(candidate.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Bound to the interface by name, as the listener is; an interface that
        // has gone leaves the socket unbound to a device, and the bind below
        // to its vanished address fails.
        ::setsockopt(candidate.get(), SOL_SOCKET, SO_BINDTODEVICE, config.interfaceName.c_str(),
                     static_cast<socklen_t>(config.interfaceName.size()));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr = local;
        if (::bind(candidate.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(candidate.get(), 1) != 0) {
            continue;
        }
        listener = std::move(candidate);
        break;
    }
    if (!listener) {
        reply("425 No passive port free.\r\n");
        return;
    }
    if (!server->trackSocket(listener.get(), id)) {
        listener.reset();
        reply("421 Server stopping.\r\n");
        return;
    }
    passive = listener.release();

    if (extended) {
        reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n");
        return;
    }
    const auto* octets = reinterpret_cast<const unsigned char*>(&local.s_addr);
    reply("227 Entering Passive Mode (" + std::to_string(octets[0]) + "," + std::to_string(octets[1]) + "," +
          std::to_string(octets[2]) + "," + std::to_string(octets[3]) + "," + std::to_string(port / 256) +
          "," + std::to_string(port % 256) + ")\r\n");
}

void FTPSession::withDataConnection(std::string_view preliminary,
                                    const std::function<std::string(int)>& body) {
    if (!passive) {
        reply("425 Use PASV or EPSV first.\r\n");
        return;
    }
    reply(std::string(preliminary) + "\r\n");
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(config.dataTimeout);

    FileDescriptor data;
    if (server->isRunning()) {
        for (;;) {
            auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (remaining < 1) {
                break;
            }
            pollfd ready{*passive, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(std::min<long long>(remaining, INT32_MAX))) > 0) {
                FileDescriptor candidate(::accept4(*passive, nullptr, nullptr, SOCK_CLOEXEC));
                if (candidate) {
                    sockaddr_in peer{};
                    socklen_t length = sizeof peer;
                    if (::getpeername(candidate.get(), reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
                        peer.sin_family == AF_INET &&
                        NetworkInterfaces::addressText(peer.sin_addr) == client) {
                        data = std::move(candidate);
                        break;
                    }
                    logger.error("Data connection from another address closed");
                }
            }
            if (!server->isRunning()) {
                break;
            }
        }
    }
    if (!data) {
        reply("425 No data connection.\r\n");
        closePassive();
        return;
    }
    if (!server->trackSocket(data.get(), id)) {
        data.reset();
        closePassive();
        return;
    }
    setTimeouts(data.get(), config.dataTimeout);
    // TLS on the data connection under PROT P, its handshake within the data time limit.
    SessionSecurity::Opened opened = security.openData(data.get(), deadline);
    if (!opened.channel) {
        logger.error("TLS on the data connection of %s failed: %s", client.c_str(), opened.problem.c_str());
        server->untrackSocket(data.get(), id);
        data.reset();
        reply("425 TLS negotiation on the data connection failed.\r\n");
        closePassive();
        return;
    }
    if (opened.channel->isEncrypted()) {
        logger.info("TLS on the data connection of %s: %s, %s, session %s", client.c_str(),
                    opened.details.version.c_str(), opened.details.cipher.c_str(),
                    opened.details.resumed ? "resumed" : "not resumed");
    }
    std::string final = body(opened.channel->socket());
    opened.channel->finish();
    server->untrackSocket(data.get(), id);
    data.reset();
    reply(final + "\r\n");
    closePassive();
}

// Uploads and listings.

void FTPSession::storeFile(const std::string& argument) {
    std::string name = lastPathComponent(argument);
    std::optional<FileCheck::Format> format = FileCheck::formatForName(name, config.acceptRAW);
    if (!format) {
        closePassive();
        reply("553 File type not accepted.\r\n");
        server->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::fileType)}});
        return;
    }
    // Nothing goes to whatever disk lies under the folder's path once its
    // drive is gone; the free space there would say nothing either.
    if (!store.isFolderPresent()) {
        closePassive();
        reply("450 Folder not available.\r\n");
        server->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::driveRemoved)}});
        server->reportDriveRemoved();
        return;
    }
    std::optional<std::int64_t> capacity = store.availableCapacity();
    if (capacity && *capacity < config.minimumFreeSpace) {
        closePassive();
        reply("452 Disk full.\r\n");
        server->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::diskFull)}});
        server->reportFreeSpace(capacity);
        return;
    }
    withDataConnection("150 Ready to receive.",
                       [&](int dataSocket) { return receiveUpload(dataSocket, name, *format); });
    // The upload may have taken the last of the space, or space was made.
    if (!server->hasLostTheDrive()) {
        server->reportFreeSpace(store.availableCapacity());
    }
}

std::string FTPSession::receiveUpload(int dataSocket, const std::string& name, FileCheck::Format format) {
    using Rejection = ServerEvent::Rejection;
    const auto started = std::chrono::system_clock::now();
    UploadProgress progress([&](std::int64_t bytes) {
        server->emit(ServerEvent{ServerEvent::Receiving{name, client, bytes, started}});
    });
    // A stop shuts the data socket down, which reads as an end of data: what
    // came before it is never kept.
    SaveOutcome outcome = store.save(
        dataSocket, name, format, [this] { return !server->isRunning(); }, &progress);
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        // Only names stored under another name are kept: SIZE and MDTM read
        // any other name as it stands, so a camera that sends thousands of
        // photos over one connection does not grow the map by one entry each.
        if (outcome.savedName == name) {
            savedNames.erase(name);
        } else {
            savedNames[name] = outcome.savedName;
        }
        server->emit(ServerEvent{
            ServerEvent::Received{ReceivedFile::make(name, outcome.savedName, outcome.size, client)}});
        logger.info("Received %s as %s, %ld bytes", name.c_str(), outcome.savedName.c_str(),
                    static_cast<long>(outcome.size));
        return "226 Transfer complete.";
    case SaveOutcome::Kind::failed:
        server->emit(
            ServerEvent{ServerEvent::Rejected{name, client, Rejection::writeFailed(outcome.message)}});
        logger.error("Write failed for %s: %s", name.c_str(), outcome.message.c_str());
        return "451 Could not save the file.";
    case SaveOutcome::Kind::driveRemoved:
        server->emit(
            ServerEvent{ServerEvent::Rejected{name, client, Rejection::of(Rejection::Kind::driveRemoved)}});
        server->reportDriveRemoved();
        return "451 Folder not available, not kept.";
    case SaveOutcome::Kind::notKept:
        if (outcome.tooLarge) {
            server->emit(
                ServerEvent{ServerEvent::Rejected{name, client, Rejection::of(Rejection::Kind::tooLarge)}});
            return "552 File too large.";
        }
        server->emit(
            ServerEvent{ServerEvent::Rejected{name, client, Rejection::of(Rejection::Kind::incomplete)}});
        return "451 File incomplete, not kept.";
    }
    return "451 Could not save the file.";
}

std::string FTPSession::sendListing(int dataSocket, bool namesOnly) {
    sendAll(dataSocket, store.listing(namesOnly, config.acceptRAW));
    return "226 Listing sent.";
}
