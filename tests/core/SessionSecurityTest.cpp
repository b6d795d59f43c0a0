// FTP over TLS in a session: the policy's replies per mode, and a data
// connection under PROT P handed to the transfer as a connection with its
// ends intact.
#include "core/SessionSecurity.h"

#include "Command.h"
#include "LoopbackTls.h"
#include "core/FileDescriptor.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Mode = FtpsSetting::Mode;

// ---- The policy

struct Step {
    const char* verb;
    const char* argument;
    // The reply; "" for a command the policy leaves to the session, "refused:..."
    // for what refusal() answers instead.
    const char* reply;
    bool handshake = false; // the control connection is secured after this step
};

// One scripted session: the mode, whether a certificate exists, and the commands in the order
// sent.
struct PolicyCase {
    const char* name;
    Mode mode;
    bool hasCertificate;
    std::vector<Step> steps;
};

// Lets gtest name a failing row by its name rather than printing its bytes.
void PrintTo(const PolicyCase& row, std::ostream* out) {
    *out << row.name;
}

class FtpsPolicyScript : public testing::TestWithParam<PolicyCase> {};

// Runs the script the way a session would. refusal() is asked first, and its text wins; otherwise
// answer() may reply; otherwise the command is left to the session. Login is only simulated: a
// PASS that neither call answers sets loggedIn, which later refusal() calls receive.
TEST_P(FtpsPolicyScript, answersEachCommandInTurn) {
    const PolicyCase& row = GetParam();
    FtpsPolicy policy(row.mode, row.hasCertificate);
    bool loggedIn = false;
    for (const Step& step : row.steps) {
        SCOPED_TRACE(std::string(step.verb) + " " + step.argument);
        std::string said;
        if (std::optional<std::string> refusal = policy.refusal(step.verb, loggedIn)) {
            said = "refused:" + *refusal;
        } else if (std::optional<FtpsPolicy::Answer> answer = policy.answer(step.verb, step.argument)) {
            said = answer->reply;
            // An accepted AUTH must both start TLS and drop any login made in the clear; every
            // other answered step must do neither.
            EXPECT_EQ(answer->startTls, step.handshake);
            EXPECT_EQ(answer->forgetLogin, step.handshake);
        } else if (std::string(step.verb) == "PASS") {
            loggedIn = true;
        }
        EXPECT_EQ(said, step.reply);
        // Stands for a finished handshake, so the steps that follow see a secured control
        // connection.
        if (step.handshake) {
            policy.controlSecured();
        }
    }
}

// In the rows below, off answers AUTH with 502 and leaves PBSZ, PROT and CCC to the session. AUTH
// types match without regard to case. PROT P is accepted before PBSZ, and PBSZ 16384 is answered
// PBSZ=0. Required mode refuses USER and PASS until the connection is secured, and after AUTH TLS
// it refuses transfers until PROT P. After AUTH SSL, transfers are not refused. Without a
// certificate, AUTH gets 431 and login stays refused.
INSTANTIATE_TEST_SUITE_P(
    Modes, FtpsPolicyScript,
    testing::Values(
        PolicyCase{"offAnswersAsAPlainServer",
                   Mode::off,
                   true,
                   {{"AUTH", "TLS", "502 TLS not available.\r\n"},
                    {"PBSZ", "0", ""},
                    {"PROT", "P", ""},
                    {"CCC", "", ""},
                    {"USER", "camera", ""},
                    {"PASS", "secret", ""},
                    {"STOR", "a.jpg", ""}}},
        PolicyCase{"allowedLetsPlainAndEncryptedWork",
                   Mode::allowed,
                   true,
                   {{"USER", "camera", ""},
                    {"PBSZ", "0", "503 PBSZ needs a secure connection.\r\n"},
                    {"PROT", "P", "503 PROT needs a secure connection.\r\n"},
                    {"AUTH", "KERBEROS_V4", "504 Unknown AUTH type.\r\n"},
                    {"AUTH", "tls", "234 Proceed with negotiation.\r\n", true},
                    {"AUTH", "TLS", "503 Already using TLS.\r\n"},
                    {"PROT", "P", "200 PROT now Private.\r\n"}, // before PBSZ: accepted
                    {"PBSZ", "16384", "200 PBSZ=0\r\n"},
                    {"PROT", "S", "536 PROT not supported.\r\n"},
                    {"PROT", "X", "504 PROT not recognised.\r\n"},
                    {"PROT", "C", "200 PROT now Clear.\r\n"},
                    {"CCC", "", "534 Request denied for policy reasons.\r\n"},
                    {"PASS", "secret", ""},
                    {"STOR", "a.jpg", ""}}},
        PolicyCase{"requiredRefusesPlainLoginAndPlainData",
                   Mode::required,
                   true,
                   {{"USER", "camera", "refused:530 Non-anonymous sessions must use encryption.\r\n"},
                    {"PASS", "secret", "refused:530 Non-anonymous sessions must use encryption.\r\n"},
                    {"STOR", "a.jpg", ""}, // not logged in: the session says so
                    {"AUTH", "SSL", "234 Proceed with negotiation.\r\n", true},
                    {"USER", "camera", ""},
                    {"PASS", "secret", ""},
                    {"STOR", "a.jpg", ""}, // AUTH SSL: data encrypted without PROT P
                    {"PROT", "C", "534 Request denied for policy reasons.\r\n"},
                    {"STOR", "a.jpg", ""}}},
        PolicyCase{"requiredRefusesTransfersWithoutProtP",
                   Mode::required,
                   true,
                   {{"AUTH", "TLS", "234 Proceed with negotiation.\r\n", true},
                    {"USER", "camera", ""},
                    {"PASS", "secret", ""},
                    {"STOR", "a.jpg", "refused:522 Data connections must be encrypted.\r\n"},
                    {"LIST", "", "refused:522 Data connections must be encrypted.\r\n"},
                    {"NLST", "", "refused:522 Data connections must be encrypted.\r\n"},
                    {"PWD", "", ""},
                    {"PROT", "P", "200 PROT now Private.\r\n"},
                    {"STOR", "a.jpg", ""}}},
        PolicyCase{"noCertificateLetsNobodyInInTheClear",
                   Mode::required,
                   false,
                   {{"AUTH", "TLS", "431 No certificate to negotiate TLS with.\r\n"},
                    {"USER", "camera", "refused:530 Non-anonymous sessions must use encryption.\r\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// In allowed and required modes, AUTH TLS, PBSZ and PROT join the plain features, placed so that
// the lines between the header and 211 End stay in alphabetical order.
TEST(FtpsPolicy, featuresNameTheSecurityCommandsOnlyWhenNotOff) {
    const std::string plain = "211-Features:\r\n EPSV\r\n PASV\r\n211 End\r\n";
    EXPECT_EQ(FtpsPolicy(Mode::off).features(plain), plain);
    for (Mode mode : {Mode::allowed, Mode::required}) {
        EXPECT_EQ(FtpsPolicy(mode).features(plain),
                  "211-Features:\r\n AUTH TLS\r\n EPSV\r\n PASV\r\n PBSZ\r\n PROT\r\n211 End\r\n");
    }
}

// ---- Data connections

// What a connection gives until it ends, and how it ends.
struct Received {
    std::string bytes;
    // Left at data only when readToEnd gave up without an end.
    Connection::Read::Kind end = Connection::Read::Kind::data;
};

// Appends each data chunk until any other result ends the loop. 100,000 reads of up to 64 KiB
// bound a connection that never ends, and hitting that bound fails the test.
Received readToEnd(Connection& connection) {
    Received received;
    std::vector<char> buffer(65536);
    for (int reads = 0; reads < 100'000; ++reads) {
        const Connection::Read read = connection.read(buffer.data(), buffer.size());
        if (read.kind != Connection::Read::Kind::data) {
            received.end = read.kind;
            return received;
        }
        received.bytes.append(buffer.data(), read.size);
    }
    ADD_FAILURE() << "the connection never ended";
    return received;
}

class SessionSecurityData : public testing::Test {
protected:
    // Built once and shared by every test of the suite. rootFile is what the clients trust as
    // their CA file.
    static void SetUpTestSuite() {
        authority = std::make_unique<TestAuthority>();
        ASSERT_TRUE(authority->context);
        tls = authority->context;
        rootFile = authority->rootFile;
    }
    static void TearDownTestSuite() {
        // tls is released before the authority it came from.
        tls.reset();
        authority.reset();
    }

    // The next connection, with a session's time limits.
    FileDescriptor accept() {
        FileDescriptor socket = loopback.accept();
        setTimeLimits(socket.get(), 10);
        return socket;
    }

    // A session after AUTH TLS and PROT P.
    static SessionSecurity protectedSession() {
        // The order matters: PROT P is accepted only after controlSecured(), as the allowed-mode
        // script shows with its 503 reply.
        SessionSecurity security(FtpsSetting{Mode::required, tls});
        EXPECT_TRUE(security.policy.answer("AUTH", "TLS"));
        security.policy.controlSecured();
        EXPECT_TRUE(security.policy.answer("PROT", "P"));
        return security;
    }

    // Starts the Python TLS client on another thread, so the test can accept and handshake
    // meanwhile. The port and the suite's root file are given shell-quoted, and options select
    // what the client sends and how it ends.
    std::future<CommandResult> client(const std::string& options) const {
        const std::string command = "/usr/bin/python3 " + shellQuote(TLS_CLIENT_SCRIPT) + " --port " +
                                    std::to_string(loopback.port) + " --cafile " + shellQuote(rootFile) +
                                    " " + options;
        // command is captured by value because the task outlives this call.
        return std::async(std::launch::async, [command] { return runCommand(command); });
    }

    // Inline static members, so no definition outside the class is needed.
    static inline std::unique_ptr<TestAuthority> authority;
    static inline std::shared_ptr<const TlsContext> tls;
    static inline fs::path rootFile;

    Loopback loopback;
};

struct EndCase {
    const char* name;
    const char* options;
    Connection::Read::Kind end; // what the transfer's connection ends with
};

void PrintTo(const EndCase& row, std::ostream* out) {
    *out << row.name;
}

class SessionSecurityEnds : public SessionSecurityData, public testing::WithParamInterface<EndCase> {};

TEST_P(SessionSecurityEnds, uploadReachesTheConnectionWithItsEnd) {
    const EndCase& row = GetParam();
    constexpr int size = 3'000'000;
    // The client starts first, so accept() below finds its connection.
    auto output = client("--send-bytes " + std::to_string(size) + " " + row.options);
    FileDescriptor socket = accept();
    SessionSecurity security = protectedSession();
    // openData() runs the server side of the handshake on the accepted socket, under a ten-second
    // deadline.
    SessionSecurity::Opened opened = security.openData(socket.get(), std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(opened.connection) << opened.problem;
    ASSERT_TRUE(opened.details);
    EXPECT_FALSE(opened.details->version.empty());
    // The TLS connection reports the same descriptor it was opened on.
    EXPECT_EQ(opened.connection->socket(), socket.get());
    // The client's output must contain this line, which the check at the end looks for.
    EXPECT_EQ(opened.connection->sendAll(std::string_view("150 go\n")), Connection::Send::sent);

    const Received received = readToEnd(*opened.connection);
    EXPECT_EQ(received.end, row.end) << opened.connection->error();
    // After a TLS error the byte count is not checked, but whatever did arrive must still pass
    // isPattern().
    if (row.end != Connection::Read::Kind::failed) {
        EXPECT_EQ(received.bytes.size(), static_cast<std::size_t>(size));
    }
    EXPECT_TRUE(isPattern(received.bytes));
    // The connection is finished and released before the socket it wraps is closed.
    SessionSecurity::finishData(*opened.connection);
    opened.connection.reset();
    socket.reset();
    const CommandResult result = output.get();
    // Only the close_notify row requires the client to exit with 0; in the other rows its status
    // is not checked.
    if (std::string(row.name) == "closeNotify") {
        // The client's unwrap() waits for the server's close_notify.
        EXPECT_EQ(result.status, 0) << result.output;
    }
    EXPECT_NE(result.output.find("150 go"), std::string::npos) << result.output;
}

// Three ways the client can end: close_notify ends the read as closed, a bare close as ended, and
// junk bytes as failed.
INSTANTIATE_TEST_SUITE_P(
    Ends, SessionSecurityEnds,
    testing::Values(EndCase{"closeNotify", "--end notify", Connection::Read::Kind::closed},
                    EndCase{"withoutCloseNotify", "--end abrupt", Connection::Read::Kind::ended},
                    EndCase{"tlsError", "--end garbage", Connection::Read::Kind::failed}),
    [](const auto& info) { return std::string(info.param.name); });

// The client connects twice at TLS 1.2 with --resume. The first connection stands for the control
// channel. Both go through the same SessionSecurity, and the second must be reported as resumed.
TEST_F(SessionSecurityData, resumedSessionIsAcceptedAndSaidSo) {
    auto output = client("--resume --version 1.2");
    FileDescriptor first = accept();
    SessionSecurity security = protectedSession();
    SessionSecurity::Opened control = security.openData(first.get(), std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(control.connection) << control.problem;
    ASSERT_TRUE(control.details);
    EXPECT_FALSE(control.details->resumed);
    EXPECT_EQ(control.connection->sendAll(std::string_view("first\n")), Connection::Send::sent);
    FileDescriptor second = accept();
    SessionSecurity::Opened data = security.openData(second.get(), std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(data.connection) << data.problem;
    ASSERT_TRUE(data.details);
    EXPECT_TRUE(data.details->resumed);
    EXPECT_EQ(data.connection->sendAll(std::string_view("second\n")), Connection::Send::sent);
    // The data connection is read to its end and finished before the control connection is.
    EXPECT_EQ(readToEnd(*data.connection).end, Connection::Read::Kind::closed);
    SessionSecurity::finishData(*data.connection);
    EXPECT_EQ(readToEnd(*control.connection).end, Connection::Read::Kind::closed);
    SessionSecurity::finishData(*control.connection);
    EXPECT_EQ(output.get().status, 0);
}

TEST_F(SessionSecurityData, plainDataConnectionIsTheSocketItself) {
    SessionSecurity security(FtpsSetting{Mode::allowed, tls});
    // In allowed mode, with no AUTH or PROT P, openData() wraps the descriptor as it is and starts
    // no handshake, so 42 need not be a real socket.
    SessionSecurity::Opened opened = security.openData(42, std::chrono::steady_clock::now() + 1s);
    ASSERT_TRUE(opened.connection);
    EXPECT_FALSE(opened.details);
    EXPECT_EQ(dynamic_cast<TlsStream*>(opened.connection.get()), nullptr);
    EXPECT_EQ(opened.connection->socket(), 42);
}

TEST_F(SessionSecurityData, failedHandshakeIsAProblemWithOpenSslsReason) {
    // A client that speaks plain FTP where TLS is due.
    FileDescriptor client = loopback.connect();
    // The plain text is already waiting when the server starts its handshake, so the first thing
    // it reads is not a TLS record.
    PlainConnection plain(client.get());
    ASSERT_EQ(plain.sendAll(std::string_view("STOR plain text\r\n")), Connection::Send::sent);
    FileDescriptor socket = accept();
    SessionSecurity security = protectedSession();
    SessionSecurity::Opened opened = security.openData(socket.get(), std::chrono::steady_clock::now() + 10s);
    EXPECT_FALSE(opened.connection);
    // The same text is both the problem and the failure's reason, and it is sorted as notTls.
    EXPECT_NE(opened.problem.find("wrong version number"), std::string::npos) << opened.problem;
    EXPECT_EQ(opened.failure.kind, TlsFailure::Kind::notTls);
    EXPECT_EQ(opened.failure.reason, opened.problem);
}

// ---- Failed handshakes, sorted by what the user can do about them

struct FailureCase {
    const char* name;
    // The openssl s_client options (the port is added), or "" for a client
    // of the test's own: "plain" speaks plain FTP, "close" hangs up at once,
    // "silent" says nothing.
    const char* client;
    TlsFailure::Kind kind;
    const char* reason; // part of OpenSSL's reason
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class SessionSecurityFailures : public SessionSecurityData,
                                public testing::WithParamInterface<FailureCase> {};

TEST_P(SessionSecurityFailures, handshakeFailureIsSortedWithOpenSslsReason) {
    const FailureCase& row = GetParam();
    // Names the three clients the test makes itself; anything else is s_client options.
    const std::string special = row.client;
    std::future<CommandResult> output;
    FileDescriptor own;
    // Own clients connect directly. plain sends an FTP command, close hangs up before the
    // handshake, and silent connects and sends nothing.
    if (special == "plain" || special == "close" || special == "silent") {
        own = loopback.connect();
        if (special == "plain") {
            ASSERT_EQ(PlainConnection(own.get()).sendAll(std::string_view("USER camera\r\n")),
                      Connection::Send::sent);
        } else if (special == "close") {
            own.reset();
        }
    } else {
        // Standard input at its end: the client stops after the handshake.
        const std::string command = "openssl s_client -connect 127.0.0.1:" + std::to_string(loopback.port) +
                                    " " + special + " </dev/null 2>&1";
        output = std::async(std::launch::async, [command] { return runCommand(command); });
    }
    FileDescriptor socket = accept();
    SessionSecurity security(FtpsSetting{Mode::required, tls});
    ASSERT_TRUE(security.policy.answer("AUTH", "TLS"));
    // Only the silent client waits for the deadline to pass, so it gets 300 ms; the others fail on
    // their own within 10 s.
    const auto deadline = std::chrono::steady_clock::now() + (special == "silent" ? 300ms : 10s);
    TlsFailure failure;
    // A failed handshake must leave the policy treating the control connection as not secure.
    EXPECT_FALSE(security.secureControl(socket.get(), deadline, failure));
    EXPECT_FALSE(security.policy.isControlSecure());
    // Compared by name, so a mismatch prints readable kinds.
    EXPECT_EQ(tlsFailureName(failure.kind), std::string(tlsFailureName(row.kind))) << failure.reason;
    // The reason must contain the row's phrase. hungUp's empty phrase matches any reason.
    EXPECT_NE(failure.reason.find(row.reason), std::string::npos) << failure.reason;
    socket.reset();
    // Only the s_client rows have a future, and their client must exit with a nonzero status after
    // the failed handshake.
    if (output.valid()) {
        const CommandResult result = output.get();
        EXPECT_NE(result.status, 0) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SessionSecurityFailures,
    testing::Values(
        // The camera does not know the authority that issued the certificate.
        FailureCase{"certificateNotTrusted", "-verify_return_error", TlsFailure::Kind::certificateRejected,
                    "unknown ca"},
        // Only TLS 1.1, as old camera firmware offers.
        FailureCase{"onlyOlderVersions", "-tls1_1 -cipher DEFAULT@SECLEVEL=0",
                    TlsFailure::Kind::versionRefused, "unsupported protocol"},
        // Only a cipher the server has no key for.
        FailureCase{"noCommonCipher", "-tls1_2 -cipher PSK-AES128-CBC-SHA -psk 0123456789abcdef",
                    TlsFailure::Kind::noCommonCipher, "no shared cipher"},
        FailureCase{"plainFtpWhereTlsIsDue", "plain", TlsFailure::Kind::notTls, "wrong version number"},
        FailureCase{"hungUp", "close", TlsFailure::Kind::closedByClient, ""},
        FailureCase{"silent", "silent", TlsFailure::Kind::timedOut, "timed out"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
