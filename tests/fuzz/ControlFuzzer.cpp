// libFuzzer target for the control connection: the input is what a camera
// sends, played into a real server (FTPServer on 127.0.0.1, its sessions on
// their own threads) through a real TCP connection, with the folder on a
// tmpfs of its own. Besides crashes, leaks, reads outside a buffer and
// undefined behaviour anywhere in the server (the sanitizers), it traps when
// a session leaves behind a file the server must never keep: a name it does
// not accept, more bytes than the size limit, or content that fails the
// check.
//
// The input:
//   byte 0      the server and the camera, one bit each:
//               0-1  FTP over TLS: 0 off, 1 allowed, 2 required, 3 allowed
//               2    after "234" the camera makes a real TLS handshake and
//                    speaks through it; otherwise it sends the rest as it
//                    stands, so that those bytes meet the server's handshake
//               3    data connections do the opposite of what PROT asked
//               4    raw files accepted
//               5    the server reports the conversation (transcript)
//               6    uploads limited to 4096 bytes (1 MiB otherwise)
//               7    locked to the first camera
//   then        the control bytes, up to the first separator "\0DATA\0";
//               after it, the bytes the camera sends on each data
//               connection in turn, separated alike (none left: nothing).
// The camera sends the control bytes as fast as the server takes them while
// reading the replies. It holds back only after a line whose verb is AUTH,
// until that line's reply has come: bytes sent earlier would be read in the
// clear. It opens a data connection to the port of each 227 and 229 reply.
//
// Each input is bounded in time by the server's own limits, made short in
// the configuration: 2 s for the login and between commands, 1 s for a data
// connection. A wrong password costs the session a fixed second; so that
// guesses do not slow the fuzzer, the first wrong password blocks (one
// failed login allowed) and the block is lifted after each input.
//
// The folder: with root, a tmpfs at a fresh folder under $TMPDIR (or /tmp),
// mounted in a mount namespace of the process's own, so that the mount goes
// with the process however it ends (an empty folder left by a crash is
// removed by the next run). Without a namespace of its own the tmpfs is
// unmounted at the end; where mounting fails, the folder is a plain one.
// Standard error says which.
//
// Where a session crashes, its thread writes the input: the server is built
// as if the kernel had no Landlock, which would keep the thread from
// writing outside the folder.
#include "core/FTPServer.h"
#include "core/FTPSession.h"
#include "core/FileCheck.h"
#include "core/Landlock.h"
#include "core/LineReader.h"
#include "core/Log.h"
#include "core/TlsCertificates.h"
#include "core/TlsContext.h"
#include "core/Utf8Text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view separator{"\0DATA\0", 6};
constexpr const char* userName = "camera";
constexpr const char* password = "fuzz-password-2026";
constexpr std::uint64_t folderBytes = 64ull << 20;
// How long the camera goes on with one input, and how long a session may
// take to end after it: far beyond the server's own limits.
constexpr auto cameraTime = std::chrono::seconds(4);
constexpr auto sessionEndTime = std::chrono::seconds(5);
constexpr int dataSocketSeconds = 3;
// PELLICOR_FUZZ_VERBOSE set: the replies the camera reads go to standard
// error, for looking at one input.
const bool verbose = std::getenv("PELLICOR_FUZZ_VERBOSE") != nullptr;

// The folder's file system, made once per process.
class Folder {
public:
    Folder() {
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        const fs::path base = error ? fs::path("/tmp") : temporary;
        removeStale(base);
        std::string pattern = (base / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "ControlFuzzer: no temporary folder: %s\n", std::strerror(errno));
            std::abort();
        }
        root = pattern;
        // In a mount namespace of its own the tmpfs is this process's alone
        // and goes with it, however the process ends.
        const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        const int namespaceError = errno;
        const std::string options = "size=" + std::to_string(folderBytes) + ",mode=0700";
        if (::mount("tmpfs", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted = true;
            if (!ownNamespace) {
                std::fprintf(stderr, "ControlFuzzer: tmpfs at %s without a mount namespace (%s)\n",
                             root.c_str(), std::strerror(namespaceError));
            }
        } else {
            std::fprintf(stderr, "ControlFuzzer: no tmpfs (%s): the folder is %s\n", std::strerror(errno),
                         root.c_str());
        }
    }
    ~Folder() {
        if (mounted && ::umount2(root.c_str(), 0) != 0) {
            ::umount2(root.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& path() const { return root; }

private:
    inline static const std::string prefix = "pellicor-control-fuzz-";

    // A run that crashed leaves its empty mount point (its tmpfs went with
    // its namespace): removed once its process is gone.
    static void removeStale(const fs::path& base) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(base, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(prefix)) {
                continue;
            }
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                ::rmdir(entry.path().c_str());
            }
        }
    }

    fs::path root;
    bool mounted = false;
};

// Landlock as on a kernel without it: a crashing session thread must still
// write its input and report outside the folder.
int noLandlock() {
    errno = ENOSYS;
    return -1;
}
const LandlockCalls& withoutLandlock() {
    static const LandlockCalls calls{
        noLandlock,
        [](const Landlock::RulesetAttr*, std::size_t, std::uint32_t) { return noLandlock(); },
        [](int, int, const void*, std::uint32_t) { return noLandlock(); },
        [](int, std::uint32_t) { return noLandlock(); },
        noLandlock,
    };
    return calls;
}

// The server's certificate, from an authority made for this run in the
// temporary folder (the process's own tmpfs where there is one).
std::shared_ptr<const TlsContext> serverTls(const fs::path& folder) {
    TlsCertificates::Outcome made =
        TlsCertificates(folder / "authority").prepare("localhost", {in_addr{htonl(INADDR_LOOPBACK)}});
    std::error_code ignored;
    fs::remove_all(folder / "authority", ignored);
    if (made.kind != TlsCertificates::Outcome::Kind::ready) {
        std::fprintf(stderr, "ControlFuzzer: no certificates: %s\n", made.message.c_str());
        std::abort();
    }
    TlsContext::Made tls = TlsContext::create(made.serverCertificate.get(), made.serverKey.get());
    if (!tls.context) {
        std::fprintf(stderr, "ControlFuzzer: no TLS context: %s\n", tls.message.c_str());
        std::abort();
    }
    return tls.context;
}

struct Options {
    FtpsSetting::Mode ftps;
    bool tlsCamera;
    bool protectionFlipped;
    bool acceptRaw;
    bool transcript;
    bool smallFiles;
    bool lockFirst;

    explicit Options(std::uint8_t bits)
        : ftps((bits & 3) == 0   ? FtpsSetting::Mode::off
               : (bits & 3) == 2 ? FtpsSetting::Mode::required
                                 : FtpsSetting::Mode::allowed)
        , tlsCamera((bits & 4) != 0)
        , protectionFlipped((bits & 8) != 0)
        , acceptRaw((bits & 16) != 0)
        , transcript((bits & 32) != 0)
        , smallFiles((bits & 64) != 0)
        , lockFirst((bits & 128) != 0) {}

    // The bits that make a server of its own.
    int serverKey() const {
        return static_cast<int>(ftps) | (acceptRaw ? 4 : 0) | (transcript ? 8 : 0) | (smallFiles ? 16 : 0) |
               (lockFirst ? 32 : 0);
    }
};

// One running server per configuration, each with a folder of its own, and
// the sessions it has open.
struct Server {
    std::shared_ptr<FTPServer> server;
    fs::path folder;
    std::int64_t maxFileSize = 0;
    bool acceptRaw = false;

    std::mutex lock;
    std::condition_variable changed;
    int sessions = 0;
    // The server's threads, joined rather than detached, so that each input
    // ends with its session's thread gone: the first one accepts.
    std::vector<std::thread> threads;

    void startThread(std::function<void()> body) {
        std::lock_guard guard(lock);
        threads.emplace_back(std::move(body));
    }
    void joinSessionThreads() {
        std::vector<std::thread> ended;
        {
            std::lock_guard guard(lock);
            if (threads.size() > 1) {
                ended.assign(std::make_move_iterator(threads.begin() + 1),
                             std::make_move_iterator(threads.end()));
                threads.resize(1);
            }
        }
        for (std::thread& thread : ended) {
            thread.join();
        }
    }

    void waitForNoSession() {
        std::unique_lock guard(lock);
        if (!changed.wait_for(guard, sessionEndTime, [this] { return sessions == 0; })) {
            std::fprintf(stderr, "ControlFuzzer: a session did not end within %lld s\n",
                         static_cast<long long>(sessionEndTime.count()));
            __builtin_trap();
        }
    }
};

struct World {
    Folder folder;
    std::shared_ptr<const TlsContext> tls = serverTls(folder.path());
    SSL_CTX* client = nullptr;
    std::map<int, std::unique_ptr<Server>> servers;

    World() {
        client = SSL_CTX_new(TLS_client_method());
        // The test's own server on loopback: its certificate is not what is tried here.
        SSL_CTX_set_verify(client, SSL_VERIFY_NONE, nullptr);
        // Resumed explicitly: each data connection from its control connection's session.
        SSL_CTX_set_session_cache_mode(client, SSL_SESS_CACHE_OFF);
    }
    ~World() {
        for (auto& [key, entry] : servers) {
            entry->server->stop();
            entry->waitForNoSession();
            entry->server.reset();
            for (std::thread& thread : entry->threads) {
                thread.join();
            }
        }
        servers.clear();
        SSL_CTX_free(client);
    }

    Server& serverFor(const Options& options) {
        std::unique_ptr<Server>& entry = servers[options.serverKey()];
        if (entry) {
            return *entry;
        }
        entry = std::make_unique<Server>();
        entry->folder = folder.path() / ("server-" + std::to_string(options.serverKey()));
        fs::create_directories(entry->folder);
        ServerConfiguration configuration("lo", 0, entry->folder, userName, password, options.acceptRaw,
                                          options.lockFirst);
        configuration.passivePorts = {23000, 23999};
        configuration.maxFailedLogins = 1;
        configuration.blockDuration = 1.0;
        configuration.loginTimeout = 2;
        configuration.idleTimeout = 2;
        configuration.dataTimeout = 1;
        configuration.maxFileSize = options.smallFiles ? 4096 : 1 << 20;
        configuration.minimumFreeSpace = 0;
        configuration.ftps.mode = options.ftps;
        configuration.ftps.context = tls;
        configuration.transcript = options.transcript;
        entry->maxFileSize = configuration.maxFileSize;
        entry->acceptRaw = options.acceptRaw;
        Server* server = entry.get();
        entry->server = FTPServer::create(
            configuration,
            [server](const ServerEvent& event) {
                const bool connected = std::holds_alternative<ServerEvent::Connected>(event.value);
                if (connected || std::holds_alternative<ServerEvent::Disconnected>(event.value)) {
                    std::lock_guard guard(server->lock);
                    server->sessions += connected ? 1 : -1;
                    server->changed.notify_all();
                }
            },
            withoutLandlock(), ServerServices{.startThread = [server](std::function<void()> body) {
                server->startThread(std::move(body));
            }});
        entry->server->start();
        return *entry;
    }
};

World* world = nullptr;

void endWorld() {
    delete world;
    world = nullptr;
}

void setTimeLimits(int socket, int seconds) {
    timeval limit{seconds, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Closed with a reset, once both ends are done with it: thousands of
// connections a second would otherwise fill the port range with TIME_WAIT.
void closeAtOnce(int socket) {
    linger now{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(socket);
}

int connectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    setTimeLimits(socket, dataSocketSeconds);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// One data connection, on a thread of its own: connects, sends its bytes
// (over TLS when asked), ends its sending and reads until the server ends.
void dataConnection(std::uint16_t port, std::string bytes, bool tls, SSL_SESSION* resume) {
    const int socket = connectTo(port);
    if (socket >= 0) {
        SSL* ssl = nullptr;
        bool ready = true;
        if (tls) {
            ssl = SSL_new(world->client);
            SSL_set_fd(ssl, socket);
            if (resume) {
                SSL_set_session(ssl, resume);
            }
            ready = SSL_connect(ssl) == 1;
        }
        std::size_t sent = 0;
        while (ready && sent < bytes.size()) {
            const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 16384));
            const int n = ssl ? SSL_write(ssl, bytes.data() + sent, chunk)
                              : static_cast<int>(::send(socket, bytes.data() + sent, chunk, MSG_NOSIGNAL));
            if (n <= 0) {
                ready = false;
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        if (ready && ssl) {
            SSL_shutdown(ssl);
        }
        ::shutdown(socket, SHUT_WR);
        std::array<char, 16384> sink{};
        for (int reads = 0; reads < 4096; ++reads) {
            const int n = ssl ? SSL_read(ssl, sink.data(), sink.size())
                              : static_cast<int>(::recv(socket, sink.data(), sink.size(), 0));
            if (n <= 0) {
                break;
            }
        }
        SSL_free(ssl);
        closeAtOnce(socket);
    }
    SSL_SESSION_free(resume);
}

// The port of a 227 or 229 reply.
std::optional<std::uint16_t> passivePort(std::string_view line) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    const std::string inside(line.substr(open + 1, close - open - 1));
    if (line.starts_with("229")) {
        unsigned port = 0;
        if (std::sscanf(inside.c_str(), "|||%u|", &port) == 1 && port > 0 && port < 65536) {
            return static_cast<std::uint16_t>(port);
        }
        return std::nullopt;
    }
    unsigned h[4];
    unsigned p[2];
    if (std::sscanf(inside.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) == 6 &&
        p[0] < 256 && p[1] < 256 && (p[0] | p[1]) != 0) {
        return static_cast<std::uint16_t>(p[0] * 256 + p[1]);
    }
    return std::nullopt;
}

// The camera's side of the control connection.
class Camera {
public:
    Camera(int socket, const Options& options, std::vector<std::string> dataParts)
        : socket(socket)
        , options(options)
        , dataParts(std::move(dataParts)) {
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
        // The greeting answers no line of the camera's.
        awaiting.push_back({});
    }
    ~Camera() {
        for (std::thread& thread : dataThreads) {
            thread.join();
        }
        SSL_free(ssl);
    }

    void play(std::string_view control) {
        const Clock::time_point deadline = Clock::now() + cameraTime;
        std::size_t start = 0;
        while (start < control.size() && !readEnded && !writeFailed) {
            // The next piece: up to the end of an AUTH line while in the clear, else all.
            std::size_t end = control.size();
            std::size_t lineStart = start;
            if (!ssl && !raw) {
                while (lineStart < control.size()) {
                    const std::size_t feed = control.find('\n', lineStart);
                    if (feed == std::string_view::npos) {
                        break;
                    }
                    if (isAuth(control.substr(lineStart, feed - lineStart))) {
                        end = feed + 1;
                        break;
                    }
                    lineStart = feed + 1;
                }
            }
            const std::string_view piece = control.substr(start, end - start);
            countLines(piece);
            exchange(piece, deadline, /*untilAnswered=*/end < control.size());
            start = end;
            if (end < control.size() && answeredAuth) {
                answeredAuth = false;
                if (options.tlsCamera) {
                    if (!startTls(deadline)) {
                        return;
                    }
                } else {
                    raw = true;
                }
            }
        }
        // The end of what the camera says: close_notify over TLS, then the
        // end of the stream; the server's replies are read until it ends.
        // Over TLS the camera first waits for the replies to all it sent: a
        // server answers a close_notify at once with its own, and sends
        // nothing after it.
        if (ssl && !writeFailed) {
            exchange({}, deadline, true);
            SSL_shutdown(ssl);
        }
        ::shutdown(socket, SHUT_WR);
        exchange({}, deadline, false);
        closeAtOnce(socket);
    }

private:
    struct Line {
        std::string verb;
        std::string argument;
    };

    static bool tooLong(std::string_view line) { return line.size() > LineReader::defaultLimit; }

    static Line command(std::string_view line) {
        if (tooLong(line)) {
            return {};
        }
        std::string text;
        for (char c : line) {
            if (c != '\r') {
                text.push_back(c);
            }
        }
        auto [verb, argument] = FTPSession::splitLine(Utf8Text::repaired(text));
        return {verb, argument};
    }

    static bool isAuth(std::string_view line) { return command(line).verb == "AUTH"; }

    // Each complete line of the piece awaits a reply, as the server's reader splits them.
    void countLines(std::string_view piece) {
        partial.append(piece);
        std::size_t start = 0;
        for (std::size_t feed; (feed = partial.find('\n', start)) != std::string::npos; start = feed + 1) {
            awaiting.push_back(command(std::string_view(partial).substr(start, feed - start)));
        }
        partial.erase(0, start);
        // What the server's reader throws away never waits whole in its buffer.
        if (partial.size() > LineReader::defaultLimit) {
            partial.resize(LineReader::defaultLimit + 1);
        }
    }

    // Sends the piece while reading replies; returns once the piece is sent
    // and, when asked, every line sent has its final reply; or once the
    // connection has ended, or the deadline passed.
    void exchange(std::string_view piece, Clock::time_point deadline, bool untilAnswered) {
        std::size_t sent = 0;
        while (!readEnded) {
            bool progress = false;
            if (sent < piece.size() && !writeFailed) {
                const int n = write(piece.substr(sent));
                if (n > 0) {
                    sent += static_cast<std::size_t>(n);
                    progress = true;
                }
            }
            progress = readSome() || progress;
            const bool allSent = sent == piece.size() || writeFailed;
            if (allSent && (!untilAnswered || awaiting.empty()) && (untilAnswered || !piece.empty())) {
                return;
            }
            if (progress) {
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd wait{socket, static_cast<short>(POLLIN | (allSent ? 0 : POLLOUT)), 0};
            ::poll(&wait, 1, static_cast<int>(left.count()));
        }
    }

    // Bytes written, 0 when it would block, -1 once writing has failed.
    int write(std::string_view bytes) {
        const std::size_t size = std::min<std::size_t>(bytes.size(), 65536);
        if (ssl) {
            const int n = SSL_write(ssl, bytes.data(), static_cast<int>(size));
            if (n > 0) {
                return n;
            }
            const int error = SSL_get_error(ssl, n);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                return 0;
            }
        } else {
            const ssize_t n = ::send(socket, bytes.data(), size, MSG_NOSIGNAL);
            if (n > 0) {
                return static_cast<int>(n);
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                return 0;
            }
        }
        ERR_clear_error();
        writeFailed = true;
        return -1;
    }

    // Reads what has come, taking each reply line; false when nothing came.
    bool readSome() {
        std::array<char, 16384> chunk{};
        int n;
        if (ssl) {
            n = SSL_read(ssl, chunk.data(), chunk.size());
            if (n <= 0) {
                const int error = SSL_get_error(ssl, n);
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    ERR_clear_error();
                    readEnded = true;
                }
                return false;
            }
        } else {
            const ssize_t got = ::recv(socket, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    readEnded = true;
                }
                return false;
            }
            n = static_cast<int>(got);
        }
        replies.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t feed; (feed = replies.find('\n', start)) != std::string::npos; start = feed + 1) {
            reply(std::string_view(replies).substr(start, feed - start));
        }
        replies.erase(0, start);
        return true;
    }

    // A final reply answers the oldest line awaiting one.
    void reply(std::string_view line) {
        if (verbose) {
            std::fprintf(stderr, "%s< %.*s\n", ssl ? "tls " : "", static_cast<int>(line.size()), line.data());
        }
        if (line.size() < 4 || line[3] != ' ' || line[0] < '2' || line[0] > '5') {
            return; // a preliminary reply, or a line of a longer one
        }
        const Line answered = awaiting.empty() ? Line{} : awaiting.front();
        if (!awaiting.empty()) {
            awaiting.pop_front();
        }
        if (line.starts_with("234") && answered.verb == "AUTH" && !ssl && !raw) {
            answeredAuth = true;
        }
        if (line.starts_with("200") && answered.verb == "PROT") {
            protectData = answered.argument == "P" || answered.argument == "p";
        }
        if (line.starts_with("227") || line.starts_with("229")) {
            if (std::optional<std::uint16_t> port = passivePort(line)) {
                openData(*port);
            }
        }
    }

    void openData(std::uint16_t port) {
        std::string bytes;
        if (nextData < dataParts.size()) {
            bytes = dataParts[nextData++];
        }
        const bool tls = protectData != options.protectionFlipped;
        SSL_SESSION* resume = ssl ? SSL_get1_session(ssl) : nullptr;
        dataThreads.emplace_back(dataConnection, port, std::move(bytes), tls, resume);
    }

    bool startTls(Clock::time_point deadline) {
        ssl = SSL_new(world->client);
        SSL_set_fd(ssl, socket);
        SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        for (;;) {
            const int n = SSL_connect(ssl);
            if (n == 1) {
                return true;
            }
            const int error = SSL_get_error(ssl, n);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || left.count() <= 0) {
                ERR_clear_error();
                closeAtOnce(socket);
                return false;
            }
            pollfd wait{socket, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
            ::poll(&wait, 1, static_cast<int>(left.count()));
        }
    }

    const int socket;
    const Options options;
    const std::vector<std::string> dataParts;
    std::size_t nextData = 0;
    std::vector<std::thread> dataThreads;

    SSL* ssl = nullptr;
    bool raw = false; // after "234", the rest goes as it stands
    bool answeredAuth = false;
    bool protectData = false;
    bool readEnded = false;
    bool writeFailed = false;
    std::string partial; // the line being sent
    std::string replies; // the reply line being received
    std::deque<Line> awaiting;
};

// What a session may leave in the folder: photos it accepts by name, whole
// by the content check, within the size limit.
void checkAndEmpty(const Server& server) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(server.folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_regular_file()) {
            continue;
        }
        const std::string name = entry->path().filename().string();
        const std::optional<FileCheck::Format> format = FileCheck::formatForName(name, server.acceptRaw);
        const bool kept = format && static_cast<std::int64_t>(entry->file_size()) <= server.maxFileSize &&
                          FileCheck::verifyFile(entry->path(), *format);
        if (!kept) {
            std::fprintf(stderr, "ControlFuzzer: the session left %s\n", entry->path().c_str());
            __builtin_trap();
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(server.folder, error)) {
        fs::remove_all(entry.path(), error);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::signal(SIGPIPE, SIG_IGN);
    Log::configure(Log::Settings{.journal = false});
    world = new World();
    std::atexit(endWorld);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Options options(data[0]);
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t cut = input.find(separator);
    const std::string_view control = input.substr(0, cut);
    std::vector<std::string> dataParts;
    while (cut != std::string_view::npos) {
        const std::size_t start = cut + separator.size();
        cut = input.find(separator, start);
        dataParts.emplace_back(input.substr(start, cut == std::string_view::npos ? cut : cut - start));
    }

    Server& server = world->serverFor(options);
    const int socket = connectTo(server.server->listeningPort());
    if (socket < 0) {
        std::fprintf(stderr, "ControlFuzzer: cannot connect: %s\n", std::strerror(errno));
        std::abort();
    }
    {
        Camera camera(socket, options, std::move(dataParts));
        camera.play(control);
    }
    server.waitForNoSession();
    server.joinSessionThreads();
    server.server->unblock("127.0.0.1");
    server.server->releaseLockedClient();
    checkAndEmpty(server);
    return 0;
}
