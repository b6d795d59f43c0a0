#pragma once

#include "core/Connection.h"
#include "core/FTPReplies.h"
#include "core/FileCheck.h"
#include "core/FileStore.h"
#include "core/Log.h"
#include "core/PassiveListener.h"
#include "core/SaveOutcome.h"
#include "core/ServerConfiguration.h"
#include "core/SessionHost.h"
#include "core/SessionSecurity.h"
#include "core/Transcript.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// One camera's control connection, on a thread of its own: the greeting, the
// command interpreter, passive data connections, uploads and listings. Its
// work is spread over one file a job: FTPSession.cpp (the loop, the command
// table and paths), FTPSessionLogin.cpp (what may come before the login),
// FTPSessionCommands.cpp (the commands of a logged-in camera that move no
// data) and FTPSessionTransfers.cpp (passive data connections, uploads and
// listings).
//
// Every field is touched only by that thread; the server (its host) takes
// its own lock only inside its own operations.
class FTPSession {
public:
    static constexpr std::size_t maxDirectoryComponents = 16;
    static constexpr std::size_t maxComponentCharacters = 100;

    // `control` is the connection the commands come through; its socket
    // stays its owner's, and is not closed by the session.
    FTPSession(std::shared_ptr<SessionHost> host, std::uint64_t id, std::unique_ptr<Connection> control,
               std::string client, in_addr local);
    ~FTPSession();
    FTPSession(const FTPSession&) = delete;
    FTPSession& operator=(const FTPSession&) = delete;

    // Serves the connection until it ends.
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
    // One command's work: false ends the session.
    using Handler = bool (FTPSession::*)(const std::string& argument);
    struct Command {
        std::string_view verb;
        bool beforeLogin; // allowed before the login
        Handler handler;
    };
    static std::span<const Command> commands();

    // ASCII letters only, as verbs and options are spelled.
    static std::string upperCased(std::string_view text);
    void reply(std::string_view text);
    void setControlTimeouts(int seconds);
    // A note about this camera in the transcript (when it is asked for).
    void note(TranscriptLine::Note note, std::string name = {}, std::string detail = {},
              std::int64_t value = 0, std::int64_t limit = 0);

    // FTPSessionLogin.cpp
    bool userName(const std::string& argument);
    bool password(const std::string& argument);
    bool quit(const std::string& argument);
    bool systemType(const std::string& argument);
    bool noop(const std::string& argument);
    bool features(const std::string& argument);
    bool options(const std::string& argument);

    // FTPSessionCommands.cpp
    bool printDirectory(const std::string& argument);
    bool changeDirectory(const std::string& argument);
    bool changeToParent(const std::string& argument);
    bool makeDirectory(const std::string& argument);
    bool notAllowed(const std::string& argument);
    bool type(const std::string& argument);
    bool mode(const std::string& argument);
    bool structure(const std::string& argument);
    bool allocate(const std::string& argument);
    bool restart(const std::string& argument);
    bool abortTransfer(const std::string& argument);
    bool activeMode(const std::string& argument);
    bool size(const std::string& argument);
    bool modificationTime(const std::string& argument);
    void fileAttribute(const std::string& argument, bool asTime);

    // FTPSessionTransfers.cpp
    bool passive(const std::string& argument);
    bool extendedPassive(const std::string& argument);
    bool list(const std::string& argument);
    bool nameList(const std::string& argument);
    bool storeFile(const std::string& argument);
    void openPassive(bool extended);
    void closePassive();
    // After "234": the TLS handshake on the control connection; false ends the session.
    bool secureControl();
    // Waits for the data connection, then sends the preliminary reply's
    // final one: the one `body` answers.
    void withDataConnection(FTPReplies::Text preliminary,
                            const std::function<FTPReplies::Text(Connection&)>& body);
    SaveOutcome receiveUpload(Connection& data, const std::string& name, FileCheck::Format format);
    // What an upload's end means, in words, for the transcript.
    void noteOutcome(const SaveOutcome& outcome, const std::string& name);
    FTPReplies::Text sendListing(Connection& data, bool namesOnly);

    std::shared_ptr<SessionHost> host;
    const ServerConfiguration config;
    const std::uint64_t id;
    // The control connection: the socket as it is, or TLS over it after AUTH.
    std::unique_ptr<Connection> control;
    const std::string client;
    const in_addr local;
    const FileStore store;
    const Logger logger{"session"};
    // FTP over TLS: the policy of its mode, and the handshakes.
    SessionSecurity security;

    // The command line being answered, for the transcript; empty before the
    // first command and for a line too long to keep.
    std::string commandLine;
    std::optional<std::string> username;
    bool loggedIn = false;
    // This connection's login without encryption has been reported (once).
    bool toldEncryptionRequired = false;
    // Until the first login the session lasts at most the login time from
    // its greeting, whatever is sent; after it, the idle limit of each receive.
    std::optional<Connection::Clock::time_point> loginDeadline;
    std::unique_ptr<PassiveListener> passiveListener;
    std::string directory = "/";
    // The camera's name of each upload stored under another name -> that name.
    std::map<std::string, std::string> savedNames;
};
