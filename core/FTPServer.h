#pragma once

// The upload-only FTP server of one period of receiving, and the services it
// is built with.

#include "core/Confinement.h"
#include "core/FileDescriptor.h"
#include "core/FolderDrive.h"
#include "core/Log.h"
#include "core/LoginPolicy.h"
#include "core/ServerConfiguration.h"
#include "core/ServerEvent.h"
#include "core/SessionHost.h"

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
#include <thread>

// What the server takes from the system besides sockets and files: the wall
// clock its login policy reads and the making of threads. The defaults are
// the system's; tests give their own, to see long blocks without waiting or
// a system that has no thread to give.
struct ServerServices {
    // Runs the body on a new thread of its own, or throws std::system_error.
    using ThreadStarter = std::function<void(std::function<void()> body)>;

    LoginPolicy::Now now = [] {
        return LoginPolicy::Clock::now();
    };
    ThreadStarter startThread = [](std::function<void()> body) {
        std::thread(std::move(body)).detach();
    };
};

// The upload-only FTP server of one period of receiving. It listens on one
// interface and port, admits connections from that interface's own network,
// runs each session on a thread of its own and keeps a registry of every
// socket the sessions have open, so that stop() can cut them all at once.
// It also holds the login policy that all sessions share. Sessions see it
// only as their SessionHost.
//
// Shared by its owner, its accept thread and every session (hold it in a
// std::shared_ptr made by create()). One mutex guards the server's mutable
// state (the policy guards its own); it is held only for short sections that
// never send, receive, sleep or call out.
// The events callback is called from the server's threads, never under the
// lock, possibly from several threads at once.
class FTPServer final : public SessionHost, public std::enable_shared_from_this<FTPServer> {
public:
    using EventHandler = std::function<void(const ServerEvent&)>;

    // How often the accept loop looks at the running flag when it has no
    // descriptor through which stop() can wake it.
    static constexpr int pollIntervalMilliseconds = 250;
    static constexpr int listenBacklog = 8;
    static constexpr auto stopWait = std::chrono::seconds(2);

    // `landlock` (kept by reference, must outlive the server) is how the
    // server's threads ask the kernel to confine them.
    static std::shared_ptr<FTPServer> create(ServerConfiguration configuration, EventHandler events,
                                             const LandlockCalls& landlock = LandlockCalls::system(),
                                             ServerServices services = {});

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

    // Called by the sessions, on their threads (and by the owner too).

    const ServerConfiguration& configuration() const override { return config; }
    // Nothing before start.
    const std::optional<FolderDrive>& folderDrive() const override { return drive; }
    void emit(const ServerEvent& event) const override;
    bool isRunning() const override;
    bool trackSocket(int descriptor, std::uint64_t session) override;
    void untrackSocket(int descriptor, std::uint64_t session) override;
    LoginPolicy::Result login(const std::string& client, bool credentialsMatch) override;
    std::optional<LoginPolicy::Clock::time_point> blockEnd(const std::string& client) const override;
    std::optional<std::string> lockedClient() const override;
    void reportRefusal(const std::string& client, ServerEvent::Refusal refusal) override;
    void reportDriveRemoved() override;
    void reportFreeSpace(std::optional<std::int64_t> available) override;
    bool hasLostTheDrive() const override;

private:
    FTPServer(ServerConfiguration configuration, EventHandler events, const LandlockCalls& landlock,
              ServerServices services);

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
    const ServerServices::ThreadStarter startThread;
    LoginPolicy policy;

    mutable std::mutex lock;
    bool running = false;
    std::uint16_t boundPort = 0;
    std::map<std::uint64_t, std::set<int>> sockets;
    std::uint64_t nextSessionID = 0;
    bool driveRemoved = false;
    std::optional<std::int64_t> reportedLowSpace; // the last figure reported while too low

    std::binary_semaphore acceptLoopEnded{0};
    // An eventfd made by start(), written by stop(), polled by the accept
    // loop beside the listener; closed when the server goes.
    FileDescriptor acceptWake;
};
