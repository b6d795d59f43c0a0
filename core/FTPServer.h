#pragma once

#include "core/Confinement.h"
#include "core/ServerConfiguration.h"
#include "core/ServerEvent.h"

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <string_view>

#include "core/FileDescriptor.h"
#include "core/FolderDrive.h"
#include "core/Log.h"

// The upload-only FTP server of one period of receiving. It listens on one
// interface and port, admits connections from that interface's own network,
// runs each session on a thread of its own and keeps a registry of every
// socket the sessions have open, so that stop() can cut them all at once.
// It also holds the login policy that all sessions share: failure counts,
// growing blocks and the lock to the first camera.
//
// Shared by its owner, its accept thread and every session (hold it in a
// std::shared_ptr made by create()). One mutex guards all mutable state; it is
// held only for short sections that never send, receive, sleep or call out.
// The events callback is called from the server's threads, never under the
// lock, possibly from several threads at once.
class FTPServer : public std::enable_shared_from_this<FTPServer> {
public:
    using Clock = std::chrono::system_clock;
    using EventHandler = std::function<void(const ServerEvent&)>;
    // Runs the body on a new thread of its own, or throws std::system_error.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    struct LoginResult {
        enum class Kind { blocked, ok, wrong, otherCameraActive };
        Kind kind;
        // For blocked: the end of the block when this very login imposed it.
        std::optional<Clock::time_point> newly;
        friend bool operator==(const LoginResult&, const LoginResult&) = default;
    };

    // Longest block, however often it doubles.
    static constexpr double maxBlockDuration = 3600.0;
    // How often the accept loop looks at the running flag when it has no
    // descriptor through which stop() can wake it.
    static constexpr int pollIntervalMilliseconds = 250;
    static constexpr int listenBacklog = 8;
    static constexpr auto stopWait = std::chrono::seconds(2);
    static constexpr std::string_view notAvailableReply = "421 Not available.\r\n";

    // `landlock` (kept by reference, must outlive the server) is how the
    // server's threads ask the kernel to confine them.
    static std::shared_ptr<FTPServer> create(ServerConfiguration configuration, EventHandler events,
                                             const LandlockCalls& landlock = LandlockCalls::system());

    FTPServer(const FTPServer&) = delete;
    FTPServer& operator=(const FTPServer&) = delete;

    // Called by the owner, on its thread.

    // Opens the listener and starts accepting, or throws ServerError; when no
    // thread can be made for accepting, the std::system_error of that, with
    // the listener closed. At most once.
    void start();
    // Ends accepting and shuts down every registered socket; waits at most two
    // seconds for the accept loop. Sessions end by themselves and still report.
    void stop();
    void unblock(const std::string& client);
    void releaseLockedClient();
    // The port actually bound (useful when 0 was configured); 0 before start.
    std::uint16_t listeningPort() const;
    // Looks at the folder's free space and reports FreeSpace when uploads
    // are refused for the lack of it. Called once start() has returned, so
    // that the owner hears it after the start; the sessions look again after
    // every upload.
    void checkFreeSpace();
    // The file system the folder was on when the server started; nothing
    // before start or where the system cannot tell.
    const std::optional<FolderDrive>& folderDrive() const { return drive; }
    // This server has found the folder's drive gone (and reported DriveRemoved).
    bool hasLostTheDrive() const;

    // Called by the sessions, on their threads.

    const ServerConfiguration& configuration() const { return config; }
    void emit(const ServerEvent& event) const;
    bool isRunning() const;
    bool trackSocket(int descriptor, std::uint64_t session);
    void untrackSocket(int descriptor, std::uint64_t session);
    LoginResult login(const std::string& client, bool credentialsMatch);
    void reportRefusal(const std::string& client, ServerEvent::Refusal refusal);
    // DriveRemoved, the first time only.
    void reportDriveRemoved();
    // FreeSpace when the figure is below the minimum and differs from the
    // last one reported, or when it is enough again after a report; nothing
    // when unknown.
    void reportFreeSpace(std::optional<std::int64_t> available);

    // Compares all bytes of the longer string whatever their contents, so the
    // time taken tells nothing about how much of a guess was right.
    static bool constantTimeEqual(std::string_view a, std::string_view b);

    // Tests replace the wall clock the policy reads, to see long blocks without waiting.
    void setClockForTesting(std::function<Clock::time_point()> now);
    // Tests replace the making of threads, to see the server when the system has none to give.
    void setThreadStarterForTesting(ThreadStarter starter);

private:
    struct Block {
        Clock::time_point until;
        int count = 0;
    };

    FTPServer(ServerConfiguration configuration, EventHandler events, const LandlockCalls& landlock);

    Clock::time_point now() const;
    // Lock held:
    std::optional<ServerEvent::Refusal> admissionRefusal(const std::string& client) const;
    bool isBlocked(const std::string& client) const;

    // `mounts`, when open, is the mount table, watched for the folder's drive.
    void acceptLoop(FileDescriptor listener, FileDescriptor mounts);
    void handleConnection(FileDescriptor connection);
    void runSession(std::uint64_t id, FileDescriptor control, std::string client, in_addr local);

    const ServerConfiguration config;
    // Set by start() before any other thread exists; read-only afterwards.
    std::optional<FolderDrive> drive;
    const EventHandler events;
    const Logger logger{"server"};
    const Confinement confinement;
    std::function<Clock::time_point()> clock;
    ThreadStarter startThread;

    mutable std::mutex lock;
    bool running = false;
    std::uint16_t boundPort = 0;
    std::map<std::uint64_t, std::set<int>> sockets;
    std::uint64_t nextSessionID = 0;
    std::map<std::string, int> failures;
    std::map<std::string, Block> blocks;
    std::optional<std::string> lockedClient;
    std::set<std::string> reportedRefusals;
    bool driveRemoved = false;
    std::optional<std::int64_t> reportedLowSpace; // the last figure reported while too low

    std::binary_semaphore acceptLoopEnded{0};
    // An eventfd made by start(), written by stop(), polled by the accept
    // loop beside the listener; closed when the server goes.
    FileDescriptor acceptWake;
};
