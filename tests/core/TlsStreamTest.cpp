/*
 * Tests TlsStream, the server end of a TLS connection on an accepted socket, against openssl
 * s_client, a Python ssl client script, an in-process OpenSSL client and raw bytes. Each test
 * follows the same order: accept on the fixture's Loopback, set the socket's time limits, build a
 * TlsStream from the shared context, handshake with a deadline, then read, sendAll and close. The
 * tests check which Read kind each way of ending produces: a close_notify, a socket closed without
 * one, a record that fails, a time limit or deadline, or a shutdown from another thread. The
 * TestAuthority, its context and root file are made once and shared by every test in the suite.
 */
#include "core/TlsStream.h"

#include "Command.h"
#include "LoopbackTls.h"
#include "core/FileDescriptor.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = TlsStream::Read::Kind;

// Turns a Read kind into text for failure messages; "?" covers a value outside the enumeration.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::data:
        return "data";
    case Kind::closed:
        return "closed";
    case Kind::ended:
        return "ended";
    case Kind::timedOut:
        return "timedOut";
    case Kind::failed:
        return "failed";
    }
    return "?";
}

// Everything a stream gives until it ends, and how it ended.
struct Received {
    std::string bytes;
    Kind end = Kind::data;
    std::string error;
};

// Reads into a 256 KiB buffer until a read returns anything but data; stream.error() is captured
// at that moment, so the text belongs to the read that ended the stream.
Received readToEnd(TlsStream& stream) {
    Received received;
    std::vector<char> buffer(262'144);
    for (;;) {
        TlsStream::Read read = stream.read(buffer.data(), buffer.size());
        if (read.kind != Kind::data) {
            received.end = read.kind;
            received.error = stream.error();
            return received;
        }
        received.bytes.append(buffer.data(), read.size);
    }
}

// True only when sendAll reports the whole text sent.
bool send(TlsStream& stream, std::string_view text) {
    return stream.sendAll(text.data(), text.size()) == TlsStream::Send::sent;
}

// std::launch::async starts the command on its own thread at once, so the test can accept and
// serve the connection while the client runs; get() waits for the command to finish.
std::future<CommandResult> runInBackground(std::string command) {
    return std::async(std::launch::async, [command] { return runCommand(command); });
}

// A TLS client in this process on a blocking socket, trusting only the root.
class InProcessClient {
public:
    // Connects in the member initialiser, so the connection is queued before the test calls
    // accept. The client trusts only root, verifies the peer and requires an IP entry for the
    // loopback address, so a wrong certificate makes handshake() fail.
    InProcessClient(const Loopback& loopback, X509* root)
        : socket(loopback.connect())
        , context(SSL_CTX_new(TLS_client_method())) {
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context.get()), root);
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
        ssl.reset(SSL_new(context.get()));
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
        SSL_set_fd(ssl.get(), socket.get());
    }
    // Blocks until the handshake ends, so the server must be handshaking on another thread.
    bool handshake() { return SSL_connect(ssl.get()) == 1; }
    int fd() const { return socket.get(); }
    // True only when the whole text went out in one SSL_write.
    bool write(std::string_view text) {
        return SSL_write(ssl.get(), text.data(), static_cast<int>(text.size())) ==
               static_cast<int>(text.size());
    }
    // A TLS 1.3 KeyUpdate: a record without data, sent with the next write.
    bool updateKeys() { return SSL_key_update(ssl.get(), SSL_KEY_UPDATE_NOT_REQUESTED) == 1; }
    // Our close_notify alone; 0 once sent.
    int sendCloseNotify() { return SSL_shutdown(ssl.get()); }
    // Everything the server sends until its close_notify (or an error, or the
    // socket's time limit).
    std::string readAll() {
        // SSL_read returns 0 at the server's close_notify and a negative value on an error or the
        // socket's time limit; either ends the loop with what was read so far.
        std::string text;
        char buffer[4096];
        for (;;) {
            const int count = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (count <= 0) {
                return text;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // Sends our close_notify, then waits for the server's, as clients do that
    // read the reply on the control connection only once the data connection
    // has ended both ways. The socket's receive time limit bounds the wait.
    bool closeAndAwaitTheAnswer() {
        // The first call sends our close_notify; a negative result is a failure.
        if (SSL_shutdown(ssl.get()) < 0) {
            return false;
        }
        // The second call waits for the server's close_notify and returns 1 once it arrives.
        return SSL_shutdown(ssl.get()) == 1;
    }

private:
    // Declared before context and ssl, so it is destroyed after them.
    FileDescriptor socket;
    OpenSsl::Context context;
    OpenSsl::Connection ssl;
};

class TlsStreamTest : public testing::Test {
protected:
    // Runs once for the suite: one authority and one TLS context serve every test, and the ASSERT
    // stops the suite if the context could not be made.
    static void SetUpTestSuite() {
        authority = std::make_unique<TestAuthority>();
        ASSERT_TRUE(authority->context);
        tls = authority->context;
        rootFile = authority->rootFile;
    }
    // The context is released before the authority that made it.
    static void TearDownTestSuite() {
        tls.reset();
        authority.reset();
    }

    static inline std::unique_ptr<TestAuthority> authority;
    // Shared const context; each TlsStream is built from a reference to it.
    static inline std::shared_ptr<const TlsContext> tls;
    // Path of the root certificate, passed to the external clients as their CA file.
    static inline fs::path rootFile;

    // A client in this process and the server's stream on the accepted
    // socket, both through the handshake.
    struct Connected {
        // Members are built in order, so the client connects before socket and stream exist;
        // stream is declared after socket and so is destroyed before it.
        Connected(const Loopback& loopback, X509* root)
            : client(loopback, root) {}
        InProcessClient client;
        FileDescriptor socket;
        std::unique_ptr<TlsStream> stream;
    };

    // The server's socket gets time limits of `seconds`, the client's of
    // `clientSeconds` (0: none). Empty, the failure reported, when the
    // handshake does not finish.
    std::unique_ptr<Connected> shakeHands(int seconds, int clientSeconds = 0) {
        auto connected = std::make_unique<Connected>(loopback, authority->root.get());
        // Client time limits are set before the handshake thread starts, so they bound its
        // blocking calls.
        if (clientSeconds > 0) {
            setTimeLimits(connected->client.fd(), clientSeconds);
        }
        // The client's SSL_connect blocks, so it runs on another thread while this thread accepts
        // and handshakes the server side.
        auto handshake = std::async(std::launch::async, [&] { return connected->client.handshake(); });
        connected->socket = loopback.accept();
        setTimeLimits(connected->socket.get(), seconds);
        connected->stream = std::make_unique<TlsStream>(*tls, connected->socket.get());
        // 10 seconds bound the server handshake, apart from the socket's limits.
        const TlsStream::Handshake shaken = connected->stream->handshake(Clock::now() + 10s);
        // get() is called before any return, so the thread that captured connected by reference
        // has finished before connected is moved out or destroyed.
        const bool clientDone = handshake.get();
        if (shaken != TlsStream::Handshake::done || !clientDone) {
            ADD_FAILURE() << "handshake: " << connected->stream->error();
            return nullptr;
        }
        return connected;
    }

    Loopback loopback;
};

// ---- openssl s_client, limited to one version

struct OpenSslClientCase {
    const char* name;
    // Flags given to s_client to pin its protocol version.
    const char* versionFlag;
    const char* version; // the version agreed; nullptr when the handshake must fail
    bool closeNotify;    // false: the client is killed, and its socket closes without one
};

// Shown in test names and failures.
void PrintTo(const OpenSslClientCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsStreamOpenSslClient : public TlsStreamTest, public testing::WithParamInterface<OpenSslClientCase> {};

// With close_notify, the client's input ends after 2 s and s_client, run with -no_ign_eof, quits
// at that end of input. When killed, timeout sends SIGKILL after 3 s, before the 4 s sleep ends
// the input, so the socket closes with no close_notify.
TEST_P(TlsStreamOpenSslClient, exchangesDataAndTellsHowItEnded) {
    const OpenSslClientCase& row = GetParam();
    // -verify_return_error and -verify_ip make s_client abort unless the certificate verifies
    // against the root for the loopback address.
    const std::string client = "openssl s_client -connect 127.0.0.1:" + std::to_string(loopback.port) + " " +
                               row.versionFlag + " -CAfile " + shellQuote(rootFile) +
                               " -verify_ip 127.0.0.1 -verify_return_error -no_ign_eof";
    // The client sends its line at once, and its end (close_notify, or a
    // kill) comes a few seconds later, once the server's line is in.
    auto output = runInBackground(
        row.closeNotify ? "(printf 'hello from the client\\n'; sleep 2) | " + client

                        : "(printf 'hello from the client\\n'; sleep 4) | timeout -s KILL 3 " + client);
    FileDescriptor socket = loopback.accept();
    // Time limits on the server's socket keep a stuck client from hanging the test.
    setTimeLimits(socket.get(), 10);
    TlsStream stream(*tls, socket.get());
    const TlsStream::Handshake handshake = stream.handshake(Clock::now() + 10s);
    // A refused version: the handshake fails with OpenSSL's unsupported protocol reason, and the
    // test still waits for the client to exit.
    if (row.version == nullptr) {
        EXPECT_EQ(handshake, TlsStream::Handshake::failed);
        EXPECT_NE(stream.error().find("unsupported protocol"), std::string::npos) << stream.error();
        output.get();
        return;
    }
    ASSERT_EQ(handshake, TlsStream::Handshake::done) << stream.error();
    EXPECT_EQ(stream.details().version, row.version);
    EXPECT_FALSE(stream.details().cipher.empty());
    EXPECT_TRUE(send(stream, "hello from the server\n"));

    Received received = readToEnd(stream);
    EXPECT_EQ(received.bytes, "hello from the client\n");
    // A close_notify gives closed; the killed client's socket closing without one gives ended.
    EXPECT_EQ(received.end, row.closeNotify ? Kind::closed : Kind::ended)
        << kindName(received.end) << ": " << received.error;
    // After the kill the peer is gone, and close() must report failed.
    EXPECT_EQ(stream.close(), row.closeNotify ? TlsStream::Send::sent : TlsStream::Send::failed);
    const CommandResult result = output.get();
    EXPECT_NE(result.output.find("hello from the server"), std::string::npos) << result.output;
    if (row.closeNotify) {
        // The verify result is checked only when the client was not killed.
        EXPECT_NE(result.output.find("Verify return code: 0 (ok)"), std::string::npos) << result.output;
    }
}

// tls11Refused lowers the client's security level to 0 so that it will offer TLS 1.1 at all; the
// server must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsStreamOpenSslClient,
    testing::Values(OpenSslClientCase{"tls12CloseNotify", "-tls1_2", "TLSv1.2", true},
                    OpenSslClientCase{"tls12Killed", "-tls1_2", "TLSv1.2", false},
                    OpenSslClientCase{"tls13CloseNotify", "-tls1_3", "TLSv1.3", true},
                    OpenSslClientCase{"tls13Killed", "-tls1_3", "TLSv1.3", false},
                    OpenSslClientCase{"tls11Refused", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The client sends a line, asks to renegotiate half a second later, then sends another line. The
// server reads only the first line before its read fails, and the client reports that no
// renegotiation took place.
TEST_F(TlsStreamTest, clientAskingToRenegotiateIsRefused) {
    // s_client renegotiates when a line of its input is "R" alone.
    auto output = runInBackground(
        "(printf 'first\\n'; sleep 0.5; printf 'R\\n'; sleep 0.5; printf 'after\\n'; "
        "sleep 1) | openssl s_client -connect 127.0.0.1:" +
        std::to_string(loopback.port) + " -tls1_2 -CAfile " + shellQuote(rootFile) + " -no_ign_eof");
    FileDescriptor socket = loopback.accept();
    setTimeLimits(socket.get(), 10);
    TlsStream stream(*tls, socket.get());
    ASSERT_EQ(stream.handshake(Clock::now() + 10s), TlsStream::Handshake::done) << stream.error();

    Received received = readToEnd(stream);
    EXPECT_EQ(received.bytes, "first\n");
    EXPECT_EQ(received.end, Kind::failed) << kindName(received.end);
    const CommandResult result = output.get();
    EXPECT_NE(result.output.find("no renegotiation"), std::string::npos) << result.output;
}

// ---- Python's ssl module

struct PythonClientCase {
    const char* name;
    // version is "1.2" or "1.3" for the script; end is how the script finishes (notify, abrupt or
    // garbage); bytes is the upload's size; expected is the Read kind the upload must end with.
    const char* version;
    const char* end;
    std::size_t bytes;
    Kind expected;
};

// Shown in test names and failures.
void PrintTo(const PythonClientCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsStreamPythonClient : public TlsStreamTest, public testing::WithParamInterface<PythonClientCase> {};

// The server greets with a 150 line and reads the whole upload, which must have the right size and
// pattern, then checks how it ended. The script's output must show that it received the 150 line.
TEST_P(TlsStreamPythonClient, receivesAnUploadAndTellsHowItEnded) {
    const PythonClientCase& row = GetParam();
    auto output =
        runInBackground(std::string("/usr/bin/python3 ") + TLS_CLIENT_SCRIPT + " --port " +
                        std::to_string(loopback.port) + " --cafile " + shellQuote(rootFile) + " --version " +
                        row.version + " --end " + row.end + " --send-bytes " + std::to_string(row.bytes));
    FileDescriptor socket = loopback.accept();
    setTimeLimits(socket.get(), 10);
    TlsStream stream(*tls, socket.get());
    ASSERT_EQ(stream.handshake(Clock::now() + 10s), TlsStream::Handshake::done) << stream.error();
    // The reported version is TLSv followed by the row's version, for example TLSv1.3.
    EXPECT_EQ(stream.details().version, std::string("TLSv") + row.version);
    EXPECT_TRUE(send(stream, "150 Ready to receive.\n"));

    Received received = readToEnd(stream);
    EXPECT_EQ(received.bytes.size(), row.bytes);
    // isPattern checks the content, not just the length.
    EXPECT_TRUE(isPattern(received.bytes));
    EXPECT_EQ(received.end, row.expected) << kindName(received.end) << ": " << received.error;
    // For records that do not decrypt, the error text must be non-empty; it is also printed so its
    // wording shows in the log.
    if (row.expected == Kind::failed) {
        EXPECT_FALSE(received.error.empty());
        std::printf("TLS error reported: %s\n", received.error.c_str());
    }
    // Only a client that sent close_notify gets ours back.
    if (received.end == Kind::closed) {
        EXPECT_EQ(stream.close(), TlsStream::Send::sent);
    }
    const CommandResult result = output.get();
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("\"line\": \"150 Ready to receive.\\n\""), std::string::npos)
        << result.output;
}

// 3 << 20 is 3,145,728 bytes; the abrupt TLS 1.2 row and both garbage rows send 100,000. Ending
// without close_notify gives ended; a record that does not decrypt gives failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsStreamPythonClient,
    testing::Values(
        PythonClientCase{"tls12CloseNotify", "1.2", "notify", 3 << 20, Kind::closed},
        PythonClientCase{"tls13CloseNotify", "1.3", "notify", 3 << 20, Kind::closed},
        PythonClientCase{"tls13WithoutCloseNotify", "1.3", "abrupt", 3 << 20, Kind::ended},
        PythonClientCase{"tls12WithoutCloseNotify", "1.2", "abrupt", 100'000, Kind::ended},
        PythonClientCase{"tls12RecordThatDoesNotDecrypt", "1.2", "garbage", 100'000, Kind::failed},
        PythonClientCase{"tls13RecordThatDoesNotDecrypt", "1.3", "garbage", 100'000, Kind::failed}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the TLS version string passed to the script.
class TlsStreamResumption : public TlsStreamTest, public testing::WithParamInterface<const char*> {};

// The script, run with --resume, opens two connections like an FTP control and data pair; the
// second must resume the first's session.
TEST_P(TlsStreamResumption, secondConnectionResumesTheFirstsSessionWhenOffered) {
    auto output = runInBackground(std::string("/usr/bin/python3 ") + TLS_CLIENT_SCRIPT + " --port " +
                                  std::to_string(loopback.port) + " --cafile " + shellQuote(rootFile) +
                                  " --version " + GetParam() + " --resume");
    FileDescriptor control = loopback.accept();
    setTimeLimits(control.get(), 10);
    TlsStream first(*tls, control.get());
    ASSERT_EQ(first.handshake(Clock::now() + 10s), TlsStream::Handshake::done) << first.error();
    // A first connection has nothing to resume.
    EXPECT_FALSE(first.details().resumed);
    EXPECT_TRUE(send(first, "one\n"));

    FileDescriptor data = loopback.accept();
    setTimeLimits(data.get(), 10);
    TlsStream second(*tls, data.get());
    ASSERT_EQ(second.handshake(Clock::now() + 10s), TlsStream::Handshake::done) << second.error();
    EXPECT_TRUE(second.details().resumed);
    EXPECT_EQ(second.details().version, std::string("TLSv") + GetParam());
    EXPECT_TRUE(send(second, "two\n"));
    EXPECT_EQ(readToEnd(second).end, Kind::closed);
    EXPECT_EQ(second.close(), TlsStream::Send::sent);

    EXPECT_EQ(readToEnd(first).end, Kind::closed);
    EXPECT_EQ(first.close(), TlsStream::Send::sent);
    const CommandResult result = output.get();
    EXPECT_EQ(result.status, 0) << result.output;
    // The script must report that its second connection resumed and received the "two" line.
    EXPECT_NE(result.output.find("\"resumed\": true, \"line\": \"two\\n\""), std::string::npos)
        << result.output;
}

// info.param[2] is the character after "1.", so "1.2" gives tls12 and "1.3" gives tls13.
INSTANTIATE_TEST_SUITE_P(Versions, TlsStreamResumption, testing::Values("1.2", "1.3"), [](const auto& info) {
    return std::string(info.param[2] == '2' ? "tls12" : "tls13");
});

// ---- Handshakes that cannot succeed

struct GarbageCase {
    const char* name;
    // bytes are sent raw, before the client shuts down its writing side; reason is text the
    // server's error must contain.
    std::string bytes;
    const char* reason;
};

// Shown in test names and failures.
void PrintTo(const GarbageCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsStreamGarbage : public TlsStreamTest, public testing::WithParamInterface<GarbageCase> {};

// Sending and then half-closing gives the server those bytes followed by end of file, so each
// handshake fails on the bytes alone, without any time limit.
TEST_P(TlsStreamGarbage, handshakeFailsWithOpenSslsReason) {
    FileDescriptor client = loopback.connect();
    FileDescriptor socket = loopback.accept();
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the whole row must go out in one
    // send, and the empty row sends zero bytes.
    ASSERT_EQ(::send(client.get(), GetParam().bytes.data(), GetParam().bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(GetParam().bytes.size()));
    ::shutdown(client.get(), SHUT_WR);

    TlsStream stream(*tls, socket.get());
    EXPECT_EQ(stream.handshake(Clock::now() + 10s), TlsStream::Handshake::failed);
    EXPECT_NE(stream.error().find(GetParam().reason), std::string::npos) << stream.error();
    EXPECT_EQ(stream.close(), TlsStream::Send::failed);
}

// Each reason is OpenSSL's wording for that input; closedAtOnce sends nothing, so the server meets
// end of file at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, TlsStreamGarbage,
    testing::Values(GarbageCase{"httpRequest", "GET / HTTP/1.1\r\nHost: camera\r\n\r\n", "http request"},
                    GarbageCase{"plainFtpCommand", "USER camera\r\n", "wrong version number"},
                    GarbageCase{"clientHelloOfNoise", std::string("\x16\x03\x01\x00\x08", 5) + "\x01noise!!",
                                "excessive message size"},
                    GarbageCase{"closedAtOnce", "", "unexpected eof"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time

class TlsStreamHandshakeDeadline : public TlsStreamTest, public testing::WithParamInterface<bool> {};

// The socket's 30 s limit is far beyond the 500 ms deadline, so only the deadline can end the
// handshake. The dripping client sends a byte every 50 ms, which a time limit on each read alone
// would never trip.
TEST_P(TlsStreamHandshakeDeadline, endsTheHandshakeWhateverTheClientDrips) {
    const bool dripping = GetParam();
    FileDescriptor client = loopback.connect();
    FileDescriptor socket = loopback.accept();
    setTimeLimits(socket.get(), 30);
    // Set once the handshake returns, so the dripper stops early instead of running its full 5 s.
    std::atomic<bool> done = false;
    std::thread dripper([&] {
        // A ClientHello's record header, then one byte every 50 ms, for at most 5 s.
        const std::string header("\x16\x03\x01\x02\x00", 5);
        ::send(client.get(), header.data(), header.size(), MSG_NOSIGNAL);
        // At most 100 bytes, 100 × 50 ms = 5 s; the silent case sends the header only.
        for (int i = 0; dripping && !done && i < 100; ++i) {
            ::send(client.get(), "\x01", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(50ms);
        }
    });

    TlsStream stream(*tls, socket.get());
    const auto started = Clock::now();
    EXPECT_EQ(stream.handshake(started + 500ms), TlsStream::Handshake::timedOut);
    const auto took = Clock::now() - started;
    done = true;
    dripper.join();
    // Not before the deadline, and well under 2 s after the start.
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 2s);
}

INSTANTIATE_TEST_SUITE_P(Clients, TlsStreamHandshakeDeadline, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "dripping" : "silent"); });

struct WaitCase {
    const char* name;
    int timeLimit;                                     // seconds, the socket's SO_RCVTIMEO
    std::optional<std::chrono::milliseconds> deadline; // given to the read
    // The test allows up to 1500 ms beyond this wait.
    std::chrono::milliseconds expected;
};

// Shown in test names and failures.
void PrintTo(const WaitCase& row, std::ostream* out) {
    *out << row.name;
}

class TlsStreamReadWait : public TlsStreamTest, public testing::WithParamInterface<WaitCase> {};

// The client sends nothing after the handshake, so the read can only end by time: at the 1 s
// socket limit when there is no deadline, or at a 300 ms deadline well before a 30 s limit.
TEST_P(TlsStreamReadWait, endsAtTheTimeLimitOrTheDeadline) {
    const WaitCase& row = GetParam();
    const std::unique_ptr<Connected> connected = shakeHands(row.timeLimit);
    ASSERT_TRUE(connected);
    TlsStream& stream = *connected->stream;

    char buffer[4096];
    const auto started = Clock::now();
    std::optional<Clock::time_point> deadline;
    // Without a deadline the optional stays empty, and the read waits on the socket limit alone.
    if (row.deadline) {
        deadline = started + *row.deadline;
    }
    EXPECT_EQ(stream.read(buffer, sizeof buffer, deadline).kind, Kind::timedOut);
    const auto took = Clock::now() - started;
    EXPECT_GE(took, row.expected);
    EXPECT_LT(took, row.expected + 1500ms);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsStreamReadWait,
                         testing::Values(WaitCase{"timeLimit", 1, std::nullopt, 1000ms},
                                         WaitCase{"deadlineBeforeTheTimeLimit", 30, 300ms, 300ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Records that arrived together, and then a quiet connection

// Everything that already arrived is read without a wait, however small the
// reads and whatever records without data (a KeyUpdate) lie between, while
// the client keeps the connection open and says nothing more.
TEST_F(TlsStreamTest, readsWhatArrivedWithoutWaitingForMore) {
    // Sixty records of about 3,000 bytes are written before any read. With a 10 s socket limit, a
    // read that waited on the socket while data was already in hand would stall until that limit,
    // so finishing in under 2 s shows buffered records are served first.
    const std::unique_ptr<Connected> connected = shakeHands(10);
    ASSERT_TRUE(connected);
    InProcessClient& client = connected->client;
    TlsStream& stream = *connected->stream;
    // KeyUpdate exists only in TLS 1.3, so the test needs that version.
    ASSERT_EQ(stream.details().version, "TLSv1.3");

    std::string sent;
    for (int record = 0; record < 60; ++record) {
        // Each record holds its number and 3,000 copies of a letter that cycles through the
        // alphabet; record 27, for example, uses 'b'.
        const std::string text =
            "record " + std::to_string(record) + " " + std::string(3000, 'a' + record % 26);
        // KeyUpdates before records 20 and 40 put records without data between the ones that carry
        // it.
        if (record == 20 || record == 40) {
            ASSERT_TRUE(client.updateKeys());
        }
        ASSERT_TRUE(client.write(text));
        sent += text;
    }
    // Everything is on its way before the first read.
    std::this_thread::sleep_for(200ms);

    std::string received;
    // 1000-byte reads are smaller than each record, so each record is read in several parts.
    char buffer[1000];
    const auto started = Clock::now();
    while (received.size() < sent.size()) {
        TlsStream::Read read = stream.read(buffer, sizeof buffer);
        ASSERT_EQ(read.kind, Kind::data) << kindName(read.kind) << ": " << stream.error();
        received.append(buffer, read.size);
    }
    EXPECT_LT(Clock::now() - started, 2s);
    EXPECT_EQ(received, sent);
}

// ---- The client's close_notify

// The client's close_notify is answered with ours as soon as it is read,
// before the caller closes the stream itself.
TEST_F(TlsStreamTest, answersTheClientsCloseNotifyAtOnce) {
    // The client gets a 3 s receive limit, so if no answer comes its wait ends and
    // closeAndAwaitTheAnswer returns false.
    const std::unique_ptr<Connected> connected = shakeHands(10, 3);
    ASSERT_TRUE(connected);
    InProcessClient& client = connected->client;
    TlsStream& stream = *connected->stream;

    ASSERT_TRUE(client.write("the last bytes"));
    // The client's close_notify and its wait for ours run on another thread while the server
    // reads.
    auto answered = std::async(std::launch::async, [&] { return client.closeAndAwaitTheAnswer(); });
    Received received = readToEnd(stream);
    EXPECT_EQ(received.bytes, "the last bytes");
    EXPECT_EQ(received.end, Kind::closed) << kindName(received.end) << ": " << received.error;
    // Nothing else is done with the stream until the client has its answer.
    EXPECT_TRUE(answered.get());
    // close() after the exchange of close_notify still reports sent.
    EXPECT_EQ(stream.close(), TlsStream::Send::sent);
}

// A command and the client's close_notify in one segment: the reply to the
// command goes out before the answer to the close_notify, so that the client
// reads it (a camera that sends QUIT and closes at once still gets its 221).
TEST_F(TlsStreamTest, repliesToWhatCameBeforeTheCloseNotifyBeforeAnsweringIt) {
    // The client's 5 s limit bounds readAll.
    const std::unique_ptr<Connected> connected = shakeHands(10, 5);
    ASSERT_TRUE(connected);
    InProcessClient& client = connected->client;
    TlsStream& stream = *connected->stream;

    ASSERT_TRUE(client.write("QUIT\r\n"));
    // SSL_shutdown gives 0 once our close_notify is sent; a negative result is an error.
    ASSERT_GE(client.sendCloseNotify(), 0);
    // Both records are in before the server reads.
    std::this_thread::sleep_for(200ms);
    char buffer[64];
    // This read returns only the QUIT record; the close_notify behind it stays unread.
    const TlsStream::Read command = stream.read(buffer, sizeof buffer);
    ASSERT_EQ(command.kind, Kind::data) << kindName(command.kind);
    EXPECT_EQ(std::string(buffer, command.size), "QUIT\r\n");
    EXPECT_TRUE(send(stream, "221 Goodbye.\r\n"));
    // Only this second read reaches the close_notify, after the 221 has gone out.
    EXPECT_EQ(stream.read(buffer, sizeof buffer).kind, Kind::closed);

    // readAll stops at the server's close_notify, so seeing the 221 proves it went out first.
    EXPECT_EQ(client.readAll(), "221 Goodbye.\r\n");
}

// ---- The server's stop: shutdown() from another thread

class TlsStreamCut : public TlsStreamTest, public testing::WithParamInterface<bool> {};

// A 30 s socket limit cannot end the call in time; only the shutdown after 300 ms can. The call
// must end at least 250 ms in and within 3 s, which allows for timer slack.
TEST_P(TlsStreamCut, shutdownFromAnotherThreadEndsABlockedCallAtOnce) {
    const bool sending = GetParam();
    const std::unique_ptr<Connected> connected = shakeHands(30);
    ASSERT_TRUE(connected);
    TlsStream& stream = *connected->stream;

    // The client reads nothing: a send blocks once the socket buffers are full.
    const std::string big(sending ? 64 << 20 : 0, 'x');
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        ::shutdown(connected->socket.get(), SHUT_RDWR);
    });
    const auto started = Clock::now();
    if (sending) {
        // SHUT_RDWR makes the blocked send fail, so sendAll reports failed.
        EXPECT_EQ(stream.sendAll(big.data(), big.size()), TlsStream::Send::failed);
    } else {
        char buffer[4096];
        // Shutting down the reading side makes the blocked receive see end of file, so the read
        // reports ended.
        EXPECT_EQ(stream.read(buffer, sizeof buffer).kind, Kind::ended) << stream.error();
    }
    const auto took = Clock::now() - started;
    stopper.join();
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
}

INSTANTIATE_TEST_SUITE_P(Calls, TlsStreamCut, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "send" : "read"); });

} // namespace
