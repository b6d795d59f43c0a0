#pragma once

#include "core/Connection.h"
#include "core/FileCheck.h"
#include "core/FileStore.h"
#include "core/Log.h"
#include "core/ServerConfiguration.h"
#include "core/SessionSecurity.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class FTPServer;

// Reads command lines from the control connection: a line ends at a line
// feed, carriage returns are dropped wherever they stand, and a line longer
// than the limit is thrown away as it arrives.
class LineReader {
public:
    struct Result {
        enum class Kind { line, tooLong, closed };
        Kind kind;
        std::string text;
    };

    static constexpr std::size_t defaultLimit = 8192;
    static constexpr std::size_t receiveSize = 4096;

    explicit LineReader(Connection& connection, std::size_t limit = defaultLimit)
        : connection(&connection)
        , limit(limit) {}
    // The next line. With a deadline, `closed` also once it has passed,
    // however much or little the peer sends meanwhile.
    Result readLine(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

private:
    Connection* connection;
    std::size_t limit;
    std::vector<char> buffer;
};

// One camera's control connection, on a thread of its own: the greeting, the
// command interpreter, passive data connections, uploads and listings.
// Every field is touched only by that thread; the server's lock is taken
// only inside the server's own operations.
class FTPSession {
public:
    static constexpr std::size_t maxDirectoryComponents = 16;
    static constexpr std::size_t maxComponentCharacters = 100;

    FTPSession(std::shared_ptr<FTPServer> server, std::uint64_t id, int control, std::string client,
               in_addr local);
    ~FTPSession();
    FTPSession(const FTPSession&) = delete;
    FTPSession& operator=(const FTPSession&) = delete;

    // Serves the connection until it ends. Does not close the control socket.
    void run();
    // One command; false ends the session (its reply has been sent).
    bool execute(const std::string& verb, const std::string& argument);

    // The virtual path an argument leads to from `directory`.
    std::string resolve(std::string_view path) const;

    // Splits a command line into the upper-cased verb and the trimmed argument.
    static std::pair<std::string, std::string> splitLine(std::string_view line);
    // The last path component, a trailing "/" ignored ("/" for a path of slashes only).
    static std::string lastPathComponent(std::string_view path);
    // A path between double quotes, each quote inside written twice.
    static std::string quoted(std::string_view path);

private:
    void reply(std::string_view text);
    void closePassive();
    void pass(const std::string& argument);
    void openPassive(bool extended);
    void withDataConnection(std::string_view preliminary, const std::function<std::string(int)>& body);
    void storeFile(const std::string& argument);
    std::string receiveUpload(int dataSocket, const std::string& name, FileCheck::Format format);
    std::string sendListing(int dataSocket, bool namesOnly);
    void fileAttribute(const std::string& argument, bool modificationTime);
    void setControlTimeouts(int seconds);
    // After "234": the TLS handshake; false ends the session.
    bool secureControl();

    std::shared_ptr<FTPServer> server;
    const ServerConfiguration config;
    const std::uint64_t id;
    const int control;
    const std::string client;
    const in_addr local;
    const FileStore store;
    const Logger logger{"session"};
    // The control connection: the socket as it is, or TLS over it after AUTH.
    std::unique_ptr<Connection> connection;
    SessionSecurity security;

    std::optional<std::string> username;
    bool loggedIn = false;
    // Until the first login the session lasts at most the login time from
    // its greeting, whatever is sent; after it, the idle limit of each receive.
    std::optional<std::chrono::steady_clock::time_point> loginDeadline;
    std::optional<int> passive;
    std::string directory = "/";
    // The camera's name of each upload stored under another name -> that name.
    std::map<std::string, std::string> savedNames;
};
