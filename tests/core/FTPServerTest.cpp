// The server on real sockets in a network namespace of the test's own: the
// binding of the listener to its interface, what happens when the system
// has no thread to give, and an accept thread that sleeps while nothing comes.
#include "core/FTPServer.h"

#include "LoopbackCamera.h"
#include "NetworkNamespace.h"
#include "RemovableDrive.h"
#include "SendAll.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"
#include "core/FileDescriptor.h"
#include "core/ServerError.h"

#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Events and log lines of one server, waited for with a bound.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ServerEvent> events;
    std::vector<std::string> log;

    FTPServer::EventHandler handler() {
        return [this](const ServerEvent& event) {
            std::lock_guard guard(mutex);
            events.push_back(event);
            changed.notify_all();
        };
    }
    template <typename Kind> bool waitFor(std::size_t count) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, 15s, [&] { return countLocked<Kind>() >= count; });
    }
    template <typename Kind> std::vector<Kind> all() {
        std::lock_guard guard(mutex);
        std::vector<Kind> found;
        for (const ServerEvent& event : events) {
            if (const Kind* kind = std::get_if<Kind>(&event.value)) {
                found.push_back(*kind);
            }
        }
        return found;
    }

private:
    template <typename Kind> std::size_t countLocked() const {
        std::size_t seen = 0;
        for (const ServerEvent& event : events) {
            seen += std::holds_alternative<Kind>(event.value) ? 1 : 0;
        }
        return seen;
    }
};

struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    LogCapture() {
        Log::setSink([this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard guard(mutex);
            lines.emplace_back(message);
        });
    }
    ~LogCapture() { Log::setSink({}); }
    bool has(const std::string& text) {
        std::lock_guard guard(mutex);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// What the server sends first: its greeting, or nothing when it closes.
std::string firstBytes(int sock) {
    char buffer[256];
    ssize_t received = ::recv(sock, buffer, sizeof buffer, 0);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

// A camera that logs in as the fixture's server expects.
struct Camera : LoopbackCamera {
    using LoopbackCamera::LoopbackCamera;
    bool logIn() {
        return reply() == "220 Ready.\r\n" && command("USER camera") == "331 Password required.\r\n" &&
               command("PASS secret") == "230 Logged in.\r\n";
    }
};

// How often the threads of this process named `name` have been switched
// out (voluntarily or not) so far; nothing while there is no such thread.
std::optional<long> contextSwitches(const std::string& name) {
    std::optional<long> total;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        bool named = false;
        long switches = 0;
        while (std::getline(status, line)) {
            if (line == "Name:\t" + name) {
                named = true;
            } else if (line.starts_with("voluntary_ctxt_switches:") ||
                       line.starts_with("nonvoluntary_ctxt_switches:")) {
                switches += std::stol(line.substr(line.find(':') + 1));
            }
        }
        if (named) {
            total = total.value_or(0) + switches;
        }
    }
    return total;
}

[[noreturn]] void noThread() {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
}

} // namespace

// The kernel strips an address label from the name it looks up for
// if_nametoindex, but not for SO_BINDTODEVICE: such a name must not leave
// the listener on every interface.
TEST(FTPServerStart, addressLabelAsInterfaceIsNotFound) {
    NetworkNamespace computer;
    ASSERT_TRUE(computer.addDummy("lbl0", "10.7.0.1/24"));
    ASSERT_TRUE(computer.mustRun("ip addr add 10.7.1.1/24 dev lbl0 label lbl0:1"));
    NetworkNamespace::ThreadInside inside(computer);
    ASSERT_NE(::if_nametoindex("lbl0:1"), 0u);
    TempDirectory folder;
    LogCapture log;
    auto server = FTPServer::create(
        ServerConfiguration("lbl0:1", 0, folder.path(), "camera", "secret", false, false), {});
    try {
        server->start();
        ADD_FAILURE() << "started on port " << server->listeningPort();
        server->stop();
    } catch (const ServerError& error) {
        EXPECT_EQ(error, ServerError::interfaceNotFound("lbl0:1"));
    }
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(log.has("Cannot bind to interface lbl0:1: No such device"));
}

// Port 0 lets the system choose: the log names the port cameras reach.
TEST(FTPServerStart, logsThePortActuallyBound) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    LogCapture log;
    auto server =
        FTPServer::create(ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false), {});
    server->start();
    const std::uint16_t port = server->listeningPort();
    server->stop();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(log.has("Listening on lo port " + std::to_string(port)));
    EXPECT_FALSE(log.has("Listening on lo port 0"));
}

TEST(FTPServerThreads, noThreadForAcceptingIsAStartFailure) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    ServerServices services;
    services.startThread = [](const std::function<void()>&) {
        noThread();
    };
    auto server =
        FTPServer::create(ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false), {},
                          LandlockCalls::system(), services);
    EXPECT_THROW(server->start(), std::system_error);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->listeningPort(), 0);
    server->stop(); // nothing to wait for
}

// A session that gets no thread is closed at once and its place is free
// again: with one session allowed, the next connection is still served.
TEST(FTPServerThreads, connectionWithoutAThreadIsClosedAndLeavesNoEntry) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    ServerConfiguration configuration("lo", 0, folder.path(), "camera", "secret", false, false);
    configuration.maxSessions = 1;
    Recorder recorder;
    LogCapture log;
    std::atomic<bool> refuse{false};
    ServerServices services;
    services.startThread = [&refuse](std::function<void()> body) {
        if (refuse) {
            noThread();
        }
        std::thread(std::move(body)).detach();
    };
    auto server = FTPServer::create(configuration, recorder.handler(), LandlockCalls::system(), services);
    server->start();

    refuse = true;
    {
        FileDescriptor turnedAway = connectToLoopback(server->listeningPort());
        EXPECT_EQ(firstBytes(turnedAway.get()), "");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
    EXPECT_TRUE(log.has("No thread for the session of 127.0.0.1"));

    refuse = false;
    {
        FileDescriptor served = connectToLoopback(server->listeningPort());
        EXPECT_EQ(firstBytes(served.get()), "220 Ready.\r\n");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(2));
    server->stop();
}

// The folder's drive unmounted while receiving: the server says so at once,
// without waiting for an upload, and every upload is refused before any data
// flows (the camera's 150 never comes), whatever lies under the mount point now.
TEST(FTPServerDrive, removedDriveIsReportedOnceAndRefusesEveryUpload) {
    using Unmount = RemovableDrive::Unmount;
    struct Case {
        const char* label;
        Unmount how;
        bool removeMountPoint;
    };
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    for (const Case& c : {Case{"plain, mount point left", Unmount::plain, false},
                          Case{"plain, mount point removed", Unmount::plain, true},
                          Case{"lazy, mount point left", Unmount::lazy, false},
                          Case{"lazy, mount point removed", Unmount::lazy, true}}) {
        SCOPED_TRACE(c.label);
        RemovableDrive drive;
        ServerConfiguration configuration("lo", 0, drive.mountPoint(), "camera", "secret", false, false);
        configuration.minimumFreeSpace = 0;
        Recorder recorder;
        auto server = FTPServer::create(configuration, recorder.handler());
        server->start();
        // At once: the accept thread may not even have begun.
        drive.unmount(c.how, c.removeMountPoint);
        EXPECT_TRUE(recorder.waitFor<ServerEvent::DriveRemoved>(1));
        EXPECT_TRUE(server->hasLostTheDrive());
        Camera camera(server->listeningPort());
        ASSERT_TRUE(camera.logIn());
        for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG"}) {
            EXPECT_EQ(camera.command("EPSV").substr(0, 4), "229 ");
            EXPECT_EQ(camera.command(std::string("STOR ") + name), "450 Folder not available.\r\n");
        }
        EXPECT_TRUE(recorder.waitFor<ServerEvent::Rejected>(2));
        for (const ServerEvent::Rejected& rejected : recorder.all<ServerEvent::Rejected>()) {
            EXPECT_EQ(rejected.rejection.kind, ServerEvent::Rejection::Kind::driveRemoved);
        }
        EXPECT_EQ(recorder.all<ServerEvent::DriveRemoved>().size(), 1u);
        EXPECT_TRUE(recorder.all<ServerEvent::FreeSpace>().empty());
        if (!c.removeMountPoint) {
            EXPECT_TRUE(std::filesystem::is_empty(drive.mountPoint())) << "written under the mount point";
        }
        camera.close();
        EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
        server->stop();
    }
}

// Too little free space is said at once (the owner's look after the start),
// again only when the figure changes, and once more when there is enough.
TEST(FTPServerSpace, tooLittleFreeSpaceIsReportedAtOnceAndWhenItChanges) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TmpfsMount disk(4 << 20);
    const std::filesystem::path filler = disk.path() / "filler";
    {
        std::vector<char> bytes(2 << 20, 'x');
        FILE* file = std::fopen(filler.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    ServerConfiguration configuration("lo", 0, disk.path(), "camera", "secret", false, false);
    configuration.minimumFreeSpace = 3 << 20;
    Recorder recorder;
    auto server = FTPServer::create(configuration, recorder.handler());
    server->start();
    EXPECT_TRUE(recorder.all<ServerEvent::FreeSpace>().empty()) << "before the owner has heard of the start";
    server->checkFreeSpace();
    server->checkFreeSpace();
    std::vector<ServerEvent::FreeSpace> reports = recorder.all<ServerEvent::FreeSpace>();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_LT(reports[0].available, 3 << 20);
    EXPECT_EQ(reports[0].minimum, 3 << 20);

    // Space made; the next upload looks again (here one that never gets its data connection).
    std::filesystem::remove(filler);
    Camera camera(server->listeningPort());
    ASSERT_TRUE(camera.logIn());
    EXPECT_EQ(camera.command("STOR IMG_0001.JPG"), "425 Use PASV or EPSV first.\r\n");
    ASSERT_TRUE(recorder.waitFor<ServerEvent::FreeSpace>(2));
    reports = recorder.all<ServerEvent::FreeSpace>();
    EXPECT_GE(reports[1].available, 3 << 20);
    server->checkFreeSpace();
    EXPECT_EQ(recorder.all<ServerEvent::FreeSpace>().size(), 2u);

    camera.close();
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
    server->stop();
}

// A receiver waits for hours between photos: while nothing connects, its
// accept thread must not run at all (it used to look at the running flag
// four times a second). It still serves a connection, and stop() ends it.
TEST(FTPServerRest, acceptThreadSleepsUntilAConnectionOrStop) {
    // The accept thread rightly wakes when the mount table changes (the
    // folder's drive may have gone): tests running beside this one mount and
    // unmount, so this thread, and the server it starts, gets a mount table
    // of its own that their mounts do not reach.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    Recorder recorder;
    auto server = FTPServer::create(
        ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false), recorder.handler());
    server->start();
    for (int i = 0; i < 200 && !contextSwitches("FTP accept"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(contextSwitches("FTP accept"));
    // In its wait once its count stands still (on a busy machine its start,
    // confining itself included, may be switched out for a while).
    long before = *contextSwitches("FTP accept");
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(300ms);
        const long now = *contextSwitches("FTP accept");
        if (now == before) {
            break;
        }
        before = now;
    }
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(*contextSwitches("FTP accept"), before);

    {
        FileDescriptor served = connectToLoopback(server->listeningPort());
        EXPECT_EQ(firstBytes(served.get()), "220 Ready.\r\n");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
    server->stop();
    for (int i = 0; i < 200 && contextSwitches("FTP accept"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(contextSwitches("FTP accept"));
}
