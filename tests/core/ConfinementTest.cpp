// What a session thread of the real server can reach once it has confined
// itself. The server's thread starter runs the session as usual and then,
// in that same thread, after the session has ended, a table of attempts: the
// thread keeps the Landlock domain the session made for itself, so the rules
// tried are the server's own. Run for this kernel and for older kernels,
// simulated by a version question that answers less (the real kernel then
// accepts the smaller set of rights the confinement asks for).
#include "core/Confinement.h"

#include "NetworkNamespace.h"
#include "SimulatedLandlock.h"
#include "TempDirectory.h"
#include "core/FTPServer.h"
#include "core/FileDescriptor.h"
#include "core/FileStore.h"
#include "core/FolderListing.h"
#include "core/UploadPipeline.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ABI version this kernel offers, as far as the confinement knows it; 0 without Landlock.
int kernelAbi() {
    // A negative answer from the version question counts as no Landlock, so -1 becomes 0. A kernel
    // newer than the confinement knows is capped at highestKnownAbi, so rows are judged against
    // the newest rules the confinement can actually ask for.
    const int offered = LandlockCalls::system().abiVersion();
    return offered < 0 ? 0 : std::min(offered, Confinement::highestKnownAbi);
}

// PR_GET_NAME writes at most 16 bytes, including the terminating NUL, so the zeroed buffer always
// ends in a NUL. The name is how the thread starter below tells session threads from the server's
// other threads.
std::string threadName() {
    char name[16] = {};
    ::prctl(PR_GET_NAME, name, 0, 0, 0);
    return name;
}

// 0 when the call succeeded, else its errno.
int errorOf(int result) {
    // Reads errno straight after the call, before anything else can overwrite it.
    return result < 0 ? errno : 0;
}

// The mode only matters when flags include O_CREAT. The descriptor closes on return, so the result
// only says whether the open itself was allowed: 0, or its errno.
int openAndClose(const fs::path& path, int flags) {
    FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    return file ? 0 : errno;
}

// Takes the port in host order and converts it. Port 0 lets the kernel pick one, as SetUp does for
// its listener.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int bindTo(std::uint16_t port) {
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    // The socket closes on return, so a successful bind frees its port again for later rows and
    // runs.
    return errorOf(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int connectTo(std::uint16_t port) {
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    return errorOf(::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

// The abstract namespace: sun_path[0] stays zero from the value-initialisation and the name
// follows it with no terminating NUL. The length counts only the bytes used, so a 30-character
// name gives offsetof + 1 + 30. The name must fit in sun_path after the leading zero.
sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

int connectToAbstract(const std::string& name) {
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    return errorOf(::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), length));
}

void writeFile(const fs::path& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line reads it.
    std::ofstream(path, std::ios::binary) << content;
}

// A JPEG as far as the content check goes: start of image, a start-of-scan
// header, filler without 0x00 or 0xFF, end of image.
std::string jpeg(std::size_t size, unsigned variant) {
    // Expects size of at least 8. Every filler byte is 1 + (something % 250), which lies in 1..250
    // and so is never 0x00 or 0xFF. For i = 6 and variant 1 that is 1 + (186 + 7) % 250 = 194. The
    // variant shifts the pattern so the uploads differ in content. The first six and the last two
    // bytes are then overwritten.
    std::string bytes(size, '\x01');
    for (std::size_t i = 6; i + 2 < size; ++i) {
        bytes[i] = static_cast<char>(1 + (i * 31 + variant * 7) % 250);
    }
    bytes.replace(0, 6, "\xFF\xD8\xFF\xDA\x00\x02", 6);
    bytes.replace(size - 2, 2, "\xFF\xD9", 2);
    return bytes;
}

// An upload waiting in a socket pair: the whole file sent and the sending
// side shut, so that the store reads it to its end.
FileDescriptor uploadWaiting(const std::string& content) {
    int ends[2];
    // The whole content is sent before anyone reads, so it must fit in the pair's socket buffer;
    // 2000 bytes does. On failure an empty descriptor is returned.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair: " << std::strerror(errno);
        return {};
    }
    FileDescriptor receiver(ends[0]), sender(ends[1]);
    EXPECT_EQ(::send(sender.get(), content.data(), content.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(content.size()));
    ::shutdown(sender.get(), SHUT_WR);
    return receiver;
}

// Defined by every sanitizer runtime, absent otherwise.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

bool sanitizerRuntimeLinked() {
    // A weak declaration that no library defines resolves to a null address. A non-null address
    // therefore means a sanitizer runtime is present.
    return &__sanitizer_print_stack_trace != nullptr;
}

// noinline keeps this function's own frame on the stack, so its name can appear in the trace that
// the last test searches for.
__attribute__((noinline)) void printTheStackOfAConfinedSession() {
    __sanitizer_print_stack_trace();
}

// Fails every call with EINVAL, the way a file system that refuses the no-replace flag would. This
// sends the store down its hard-link path.
int renameWithoutTheFlag(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

// Runs `work` in the thread of a session of a real server, once that session
// has ended (a connection that only takes the greeting): the thread keeps the
// Landlock domain the session made for itself. Nothing when it did not run.
template <typename Result>
std::optional<Result> inSessionThread(const ServerConfiguration& configuration, const LandlockCalls& kernel,
                                      std::function<Result()> work) {
    // The promise is shared with the detached thread, which may still hold it after this function
    // returns.
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    ServerServices services;
    // Every thread the server starts goes through this starter. Only a thread whose name begins
    // with "FTP session" runs the work, and only after its body has returned, so the work runs
    // under the rules that session applied to itself.
    services.startThread = [promise, &work](std::function<void()> body) {
        std::thread([promise, &work, body = std::move(body)] {
            body();
            if (threadName().starts_with("FTP session")) {
                promise->set_value(work());
            }
        }).detach();
    };
    auto server = FTPServer::create(configuration, {}, kernel, services);
    server->start();
    {
        // The control socket closes at the end of this block. That ends the session after the
        // greeting, which lets the session's body return and the work start.
        FileDescriptor control(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopback(server->listeningPort());
        EXPECT_EQ(::connect(control.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // A 15-second receive limit makes a silent server fail the expectation instead of hanging
        // the test.
        timeval limit{15, 0};
        ::setsockopt(control.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char reply[64] = {};
        EXPECT_GT(::recv(control.get(), reply, sizeof reply - 1, 0), 0);
        EXPECT_STREQ(reply, "220 Ready.\r\n");
    }
    // Waits at most 30 seconds for the work, then stops the server whether or not the work ran.
    const bool ran = result.wait_for(30s) == std::future_status::ready;
    server->stop();
    if (!ran) {
        ADD_FAILURE() << "the session's thread did not come to the work";
        return std::nullopt;
    }
    return result.get();
}

// One attempt of the table: 0 expected below `deniedFrom` (0: never
// denied), `denial` from that ABI version on.
struct Row {
    // The row's name, printed when its expectation fails.
    std::string what;
    // Returns 0 on success or the errno of the failed call.
    std::function<int()> attempt;
    // The first ABI version that denies the attempt; 0 means it is never denied.
    int deniedFrom;
    int denial;
};

// What the session thread found, handed back to the test's thread.
struct Findings {
    std::vector<std::pair<std::string, int>> attempts;
    // One outcome per prepared upload, in the order they were sent.
    std::vector<SaveOutcome> uploads;
    std::string names;
    std::string longListing;
    bool capacityKnown = false;
    // Size of the third upload's file as lstat reports it, or -1 when it is missing.
    int sizeOfSaved = -1;
    // PR_GET_NO_NEW_PRIVS in the session thread: 1 when set.
    int noNewPrivileges = -1;
};

// The parameter is the ABI version the simulated version question answers, from 0 (no Landlock) up
// to highestKnownAbi.
class ConfinedSession : public ::testing::TestWithParam<int> {
protected:
    // The folder must exist before its files. The link outside.jpg inside the folder points to the
    // file beside it.
    void SetUp() override {
        fs::create_directory(folder);
        fs::create_directory(userFolder);
        writeFile(beside, "beside the folder");
        writeFile(existing, jpeg(500, 9));
        fs::create_symlink(beside, folder / "outside.jpg");

        // Something to connect to in the same network namespace.
        const sockaddr_in any = loopback(0);
        // Bound to port 0; the kernel's choice is read back with getsockname into tcpPort.
        ASSERT_EQ(::bind(tcpListener.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        ASSERT_EQ(::listen(tcpListener.get(), 8), 0);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        ::getsockname(tcpListener.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        tcpPort = ntohs(bound.sin_port);
        socklen_t unixLength = 0;
        const sockaddr_un address = abstractAddress(abstractName, unixLength);
        ASSERT_EQ(::bind(unixListener.get(), reinterpret_cast<const sockaddr*>(&address), unixLength), 0);
        ASSERT_EQ(::listen(unixListener.get(), 8), 0);
    }

    // Built afresh on every call. The test matches results to rows by index, so attemptAll and the
    // test must see the same order. Rows that succeed unconfined change the folder: they make a
    // folder, a link, and move existing.jpg away. For example, truncation is allowed at ABI 1 and
    // 2 and denied with EACCES from 3.
    std::vector<Row> table() const {
        return {
            {"read a file beside the folder", [this] { return openAndClose(beside, O_RDONLY); }, 1, EACCES},
            {"write a file beside the folder", [this] { return openAndClose(beside, O_WRONLY); }, 1, EACCES},
            {"create a file beside the folder",
             [this] { return openAndClose(base.path() / "new.jpg", O_WRONLY | O_CREAT | O_EXCL); }, 1,
             EACCES},
            {"read a file of the system", [] { return openAndClose("/etc/passwd", O_RDONLY); }, 1, EACCES},
            // Allowed in test builds with a sanitizer, whose reports read it.
            {"read the program's own file", [] { return openAndClose("/proc/self/exe", O_RDONLY); },
             sanitizerRuntimeLinked() ? 0 : 1, EACCES},
            {"follow a link out of the folder",
             [this] { return openAndClose(folder / "outside.jpg", O_RDONLY); }, 1, EACCES},
            {"make a folder below the folder",
             [this] { return errorOf(::mkdir((folder / "new").c_str(), 0755)); }, 1, EACCES},
            {"make a link in the folder",
             [this] { return errorOf(::symlink("/etc/passwd", (folder / "link.jpg").c_str())); }, 1, EACCES},
            {"truncate a file in the folder", [this] { return openAndClose(existing, O_WRONLY | O_TRUNC); },
             3, EACCES},
            {"move a file out of the folder",
             [this] {
                 return errorOf(
                     ::rename((folder / "existing.jpg").c_str(), (base.path() / "moved.jpg").c_str()));
             },
             1, EACCES},
            // The kernel's rules hold for the folder's whole tree: a folder the
            // user made below it is open as well (the session never names one).
            {"create a file in a folder the user made below it",
             [this] { return openAndClose(userFolder / "new.jpg", O_WRONLY | O_CREAT | O_EXCL); }, 0, 0},
            {"bind in the passive range", [] { return bindTo(passiveLower); }, 0, 0},
            {"bind outside the passive range", [] { return bindTo(passiveUpper + 1); }, 4, EACCES},
            {"connect to another port", [this] { return connectTo(tcpPort); }, 4, EACCES},
            {"signal another process", [] { return errorOf(::kill(::getppid(), 0)); }, 6, EPERM},
            {"connect to an abstract Unix socket outside", [this] { return connectToAbstract(abstractName); },
             6, EPERM},
        };
    }

    // In the session's thread, once the session has ended.
    Findings attemptAll(std::vector<FileDescriptor>& uploads) const {
        // The table runs first, so anything it changed in the folder shows up in the listings
        // taken afterwards.
        Findings found;
        for (const Row& row : table()) {
            found.attempts.emplace_back(row.what, row.attempt());
        }
        // What the store does for a session, and its hard-link fallback
        // where the file system refuses the rename's flag.
        const FileStore store(folder, 1'000'000);
        SystemCalls withoutFlag = SystemCalls::real();
        withoutFlag.renameNoReplace = &renameWithoutTheFlag;
        const FileStore linking(folder, 1'000'000, withoutFlag);
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            PlainConnection data(uploads[i].get());
            // Every upload asks for the same name. The test expects the second and third to be
            // saved under the -2 and -3 names.
            found.uploads.push_back(UploadPipeline(i < 2 ? store : linking)
                                        .receive(data, "IMG_0001.JPG", FileCheck::Format::jpeg));
        }
        // The two listings the test checks: the names alone, and the long form with sizes.
        found.names = FolderListing(folder).text(true, false);
        found.longListing = FolderListing(folder).text(false, false);
        found.capacityKnown = store.availableCapacity().has_value();
        struct stat status {};
        // lstat does not follow links, so this reports the file the hard-link path left under the
        // -3 name.
        found.sizeOfSaved = ::lstat((folder / "IMG_0001-3.JPG").c_str(), &status) == 0
                                ? static_cast<int>(status.st_size)
                                : -1;
        found.noNewPrivileges = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);
        return found;
    }

    // Ports 50000 to 50010 are the passive range given to the server. The "outside" row binds
    // 50011.
    static constexpr std::uint16_t passiveLower = 50000;
    static constexpr std::uint16_t passiveUpper = 50010;

    // Members are built in declaration order. The namespace exists before this thread enters it,
    // and the listening sockets below are created only once the thread is inside.
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside{computer};
    TempDirectory base{"pellicor-confinement"};
    const fs::path folder = base.path() / "photos";
    const fs::path beside = base.path() / "beside.txt";
    const fs::path existing = folder / "existing.jpg";
    const fs::path userFolder = folder / "made by the user";
    FileDescriptor tcpListener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t tcpPort = 0;
    FileDescriptor unixListener{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    // The process id keeps the abstract name distinct between test processes running at the same
    // time.
    const std::string abstractName = "pellicor-confinement-" + std::to_string(::getpid());
};

TEST_P(ConfinedSession, reachesOnlyWhatReceivingNeeds) {
    const LandlockCalls* kernel = simulatedLandlock(GetParam());
    ASSERT_NE(kernel, nullptr);
    // The ABI the rules actually follow is the smaller of the simulated answer and the kernel's
    // own. A parameter of 6 on a kernel offering 4 is judged as 4.
    const int abi = std::min(GetParam(), kernelAbi());
    if (abi < GetParam()) {
        std::cout << "note: this kernel offers Landlock ABI " << kernelAbi() << " only\n";
    }

    ServerConfiguration configuration("lo", 0, folder, "camera", "secret", false, false);
    configuration.passivePorts = {passiveLower, passiveUpper};

    std::vector<FileDescriptor> uploads;
    for (unsigned variant = 1; variant <= 3; ++variant) {
        uploads.push_back(uploadWaiting(jpeg(2000, variant)));
    }
    std::optional<Findings> found =
        inSessionThread<Findings>(configuration, *kernel, [&] { return attemptAll(uploads); });
    ASSERT_TRUE(found);

    for (std::size_t i = 0; i < found->attempts.size(); ++i) {
        const Row row = table()[i];
        // Example: "bind outside the passive range" has deniedFrom 4, so it expects 0 at ABI 3 and
        // EACCES at ABI 4. Rows with deniedFrom 0, and every row at ABI 0, expect success.
        const int expected = row.deniedFrom != 0 && abi >= row.deniedFrom ? row.denial : 0;
        EXPECT_EQ(found->attempts[i].second, expected)
            << row.what << ": " << std::strerror(found->attempts[i].second) << " with ABI " << abi;
    }
    EXPECT_EQ(found->uploads, (std::vector<SaveOutcome>{SaveOutcome::saved("IMG_0001.JPG", 2000),
                                                        SaveOutcome::saved("IMG_0001-2.JPG", 2000),
                                                        SaveOutcome::saved("IMG_0001-3.JPG", 2000)}));
    // Unconfined, the table itself made a link and moved a file away.
    const std::string others = abi > 0 ? "existing.jpg\r\noutside.jpg\r\n" : "link.jpg\r\noutside.jpg\r\n";
    EXPECT_EQ(found->names, "IMG_0001-2.JPG\r\nIMG_0001-3.JPG\r\nIMG_0001.JPG\r\n" + others);
    // Five newline-ended lines: one per entry in the listing.
    EXPECT_EQ(std::count(found->longListing.begin(), found->longListing.end(), '\n'), 5)
        << found->longListing;
    EXPECT_NE(found->longListing.find("ftp      2000 "), std::string::npos) << found->longListing;
    EXPECT_TRUE(found->capacityKnown);
    EXPECT_EQ(found->sizeOfSaved, 2000);
    // A confined session has set no-new-privileges on its own thread. Without Landlock it stays 0.
    EXPECT_EQ(found->noNewPrivileges, abi > 0 ? 1 : 0);
    // No temporary ".upload-" file may be left behind by any of the three saves, including the
    // hard-link one.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".upload-")) << entry.path();
    }

    // The test's own thread, like the application's, is not touched.
    EXPECT_EQ(::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0), 0);
    EXPECT_EQ(openAndClose(beside, O_RDONLY), 0);
    EXPECT_EQ(connectTo(tcpPort), 0);
}

// Lines of the log, and the server's events, for the tests below.
struct Observer {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<ServerEvent> events;

    // Replaces the process-wide log sink, and the destructor clears it again, so only one Observer
    // should be alive at a time. Lines and events are written from server threads, hence the
    // mutex.
    Observer() {
        Log::setSink([this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard guard(mutex);
            lines.emplace_back(message);
        });
    }
    ~Observer() { Log::setSink({}); }
    FTPServer::EventHandler handler() {
        return [this](const ServerEvent& event) {
            std::lock_guard guard(mutex);
            events.push_back(event);
            changed.notify_all();
        };
    }
    // True once at least `count` Disconnected events have arrived within 15 seconds; false on
    // timeout. The predicate is checked again on each notification.
    bool waitForDisconnections(std::size_t count) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, 15s, [&] {
            return std::count_if(events.begin(), events.end(), [](const ServerEvent& event) {
                       return std::holds_alternative<ServerEvent::Disconnected>(event.value);
                   }) >= static_cast<std::ptrdiff_t>(count);
        });
    }
    // Counts exact whole-line matches under the lock.
    std::size_t count(const std::string& line) {
        std::lock_guard guard(mutex);
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

// Everything the server sends on a new connection until it closes it.
std::string whatTheServerSends(std::uint16_t port, bool closeAfterGreeting) {
    FileDescriptor control(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopback(port);
    EXPECT_EQ(::connect(control.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    timeval limit{15, 0};
    ::setsockopt(control.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string received;
    char chunk[256];
    ssize_t length;
    // Reads until the server closes, an error occurs, or the 15-second limit passes. With
    // closeAfterGreeting it stops at the first chunk ending in CRLF.
    while ((length = ::recv(control.get(), chunk, sizeof chunk, 0)) > 0) {
        received.append(chunk, static_cast<std::size_t>(length));
        if (closeAfterGreeting && received.ends_with("\r\n")) {
            break;
        }
    }
    return received;
}

int versionDisabledAtBoot() {
    // Answers the version question with EOPNOTSUPP, the way a kernel with Landlock disabled at
    // boot would.
    errno = EOPNOTSUPP;
    return -1;
}

int restrictionFailsInSessions(int ruleset, std::uint32_t flags) {
    // Only threads named as sessions fail, with EPERM. Other calls reach the real kernel, so the
    // server itself still confines.
    if (threadName().starts_with("FTP session")) {
        errno = EPERM;
        return -1;
    }
    return LandlockCalls::system().restrictSelf(ruleset, flags);
}

TEST(ConfinementOfTheServer, landlockLeftOutAtBootIsSaidOncePerStartAndSessionsStillRun) {
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    Observer observer;
    LandlockCalls disabled = LandlockCalls::system();
    disabled.abiVersion = &versionDisabledAtBoot;
    auto server =
        FTPServer::create(ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false),
                          observer.handler(), disabled);
    server->start();
    // Two sessions in one start: the "not available" line must appear once, and the per-session
    // "unconfined" line twice.
    for (int session = 1; session <= 2; ++session) {
        EXPECT_EQ(whatTheServerSends(server->listeningPort(), true), "220 Ready.\r\n");
        EXPECT_TRUE(observer.waitForDisconnections(static_cast<std::size_t>(session)));
    }
    server->stop();
    EXPECT_EQ(observer.count("Landlock not available (Operation not supported): sessions run unconfined"),
              1u);
    EXPECT_EQ(observer.count("Session of 127.0.0.1 unconfined"), 2u);
}

TEST(ConfinementOfTheServer, sessionThatCannotBeConfinedIsNotServed) {
    if (kernelAbi() == 0) {
        GTEST_SKIP() << "this kernel has no Landlock to fail";
    }
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    Observer observer;
    LandlockCalls failing = LandlockCalls::system();
    failing.restrictSelf = &restrictionFailsInSessions;
    auto server =
        FTPServer::create(ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false),
                          observer.handler(), failing);
    server->start();
    // The server refuses the unconfined session and closes it, so the whole reply is read until
    // the connection closes.
    EXPECT_EQ(whatTheServerSends(server->listeningPort(), false), "421 Not available.\r\n");
    EXPECT_TRUE(observer.waitForDisconnections(1));
    server->stop();
    EXPECT_EQ(observer.count("Session of 127.0.0.1 closed, not confined: Landlock restriction: "
                             "Operation not permitted"),
              1u);
    EXPECT_EQ(observer.count("Connections accepted and served confined by Landlock ABI " +
                             std::to_string(kernelAbi())),
              1u);
    // The lock is held because events is written from server threads.
    std::lock_guard guard(observer.mutex);
    ASSERT_EQ(observer.events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ServerEvent::Connected>(observer.events[0].value));
    EXPECT_TRUE(std::holds_alternative<ServerEvent::Disconnected>(observer.events[1].value));
}

// A sanitizer that finds a fault in a confined session must still be able
// to say where: its report reads the process's map and the program's files.
TEST(ConfinementOfTheServer, sanitizerReportsFromASessionNameTheirFunctions) {
    if (!sanitizerRuntimeLinked()) {
        GTEST_SKIP() << "not a build with a sanitizer";
    }
    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside(computer);
    TempDirectory folder;
    // Captures standard error, where the sanitizer prints its trace, in an anonymous temporary
    // file.
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // A copy of the real standard error, put back after the trace and closed at the end.
    const int standardError = ::dup(STDERR_FILENO);
    std::optional<std::string> report = inSessionThread<std::string>(
        ServerConfiguration("lo", 0, folder.path(), "camera", "secret", false, false),
        LandlockCalls::system(), [&] {
            // Flushing first keeps output that was already buffered out of the capture.
            std::fflush(stderr);
            ::dup2(::fileno(capture), STDERR_FILENO);
            printTheStackOfAConfinedSession();
            ::dup2(standardError, STDERR_FILENO);
            std::string text(1 << 16, '\0');
            // pread at offset 0 does not depend on where the trace left the file position. At most
            // 64 KiB is read.
            const ssize_t length = ::pread(::fileno(capture), text.data(), text.size(), 0);
            text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            return text;
        });
    ::close(standardError);
    std::fclose(capture);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("printTheStackOfAConfinedSession"), std::string::npos) << *report;
}

// Range's upper end is exclusive, so the parameters run from 0 to highestKnownAbi. 0 is named
// withoutLandlock and the others abiN.
INSTANTIATE_TEST_SUITE_P(Kernels, ConfinedSession, ::testing::Range(0, Confinement::highestKnownAbi + 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("withoutLandlock")
                                                    : "abi" + std::to_string(info.param);
                         });

} // namespace
