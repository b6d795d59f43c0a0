// The server on real sockets in a network namespace of the test's own: the
// binding of the listener to its interface, what happens when the system
// has no thread to give, and an accept thread that sleeps while nothing comes.
#include "FTPServer.h"

#include "FileDescriptor.h"
#include "NetworkNamespace.h"
#include "ServerError.h"
#include "TempDirectory.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
        return changed.wait_for(guard, 15s, [&] {
            std::size_t seen = 0;
            for (const ServerEvent& event : events) {
                seen += std::holds_alternative<Kind>(event.value) ? 1 : 0;
            }
            return seen >= count;
        });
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

// A connection to the loopback address of the namespace the calling thread is in.
FileDescriptor connectTo(std::uint16_t port) {
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval limit{10, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return sock;
}

// What the server sends first: its greeting, or nothing when it closes.
std::string firstBytes(int sock) {
    char buffer[256];
    ssize_t received = ::recv(sock, buffer, sizeof buffer, 0);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
}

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

TEST(FTPServerThreads, noThreadForAcceptingIsAStartFailure) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    auto server =
        FTPServer::create(ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false), {});
    server->setThreadStarterForTesting([](const std::function<void()>&) { noThread(); });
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
    auto server = FTPServer::create(configuration, recorder.handler());
    std::atomic<bool> refuse{false};
    server->setThreadStarterForTesting([&refuse](std::function<void()> body) {
        if (refuse) {
            noThread();
        }
        std::thread(std::move(body)).detach();
    });
    server->start();

    refuse = true;
    {
        FileDescriptor turnedAway = connectTo(server->listeningPort());
        EXPECT_EQ(firstBytes(turnedAway.get()), "");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
    EXPECT_TRUE(log.has("No thread for the session of 127.0.0.1"));

    refuse = false;
    {
        FileDescriptor served = connectTo(server->listeningPort());
        EXPECT_EQ(firstBytes(served.get()), "220 Ready.\r\n");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(2));
    server->stop();
}

// A receiver waits for hours between photos: while nothing connects, its
// accept thread must not run at all (it used to look at the running flag
// four times a second). It still serves a connection, and stop() ends it.
TEST(FTPServerRest, acceptThreadSleepsUntilAConnectionOrStop) {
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
    std::this_thread::sleep_for(300ms); // in its wait by now
    const long before = *contextSwitches("FTP accept");
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(*contextSwitches("FTP accept"), before);

    {
        FileDescriptor served = connectTo(server->listeningPort());
        EXPECT_EQ(firstBytes(served.get()), "220 Ready.\r\n");
    }
    EXPECT_TRUE(recorder.waitFor<ServerEvent::Disconnected>(1));
    server->stop();
    for (int i = 0; i < 200 && contextSwitches("FTP accept"); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(contextSwitches("FTP accept"));
}
