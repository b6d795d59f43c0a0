// The server with FTP over TLS on real sockets in a network namespace of the
// test's own, against a TLS client in this process that trusts only the
// root: the event that marks an encrypted control connection, and a stop
// that cuts an encrypted upload at once.
#include "core/FTPServer.h"

#include "NetworkNamespace.h"
#include "TempDirectory.h"
#include "core/FileDescriptor.h"
#include "core/OpenSsl.h"
#include "core/TlsCertificates.h"
#include "core/TlsContext.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The server's events; the handler keeps them alive, as a session's thread
// may still report its close after the test has stopped the server.
struct Events : std::enable_shared_from_this<Events> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ServerEvent> all;

    FTPServer::EventHandler handler() {
        return [self = shared_from_this()](const ServerEvent& event) {
            std::lock_guard guard(self->mutex);
            self->all.push_back(event);
            self->changed.notify_all();
        };
    }
    template <typename Kind> std::vector<Kind> of() {
        std::lock_guard guard(mutex);
        std::vector<Kind> found;
        for (const ServerEvent& event : all) {
            if (const Kind* kind = std::get_if<Kind>(&event.value)) {
                found.push_back(*kind);
            }
        }
        return found;
    }
    template <typename Kind> bool waitFor(std::size_t count) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, 15s, [&] {
            std::size_t seen = 0;
            for (const ServerEvent& event : all) {
                seen += std::holds_alternative<Kind>(event.value) ? 1 : 0;
            }
            return seen >= count;
        });
    }
};

FileDescriptor connectTo(std::uint16_t port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval limit{10, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return socket;
}

// One connection of an FTPS client: plain until secure(), TLS after it,
// verifying the server's certificate for 127.0.0.1 against the root alone.
class ClientConnection {
public:
    ClientConnection(std::uint16_t port, SSL_CTX* context)
        : socket(connectTo(port))
        , context(context) {}

    bool secure(SSL_SESSION* resume = nullptr) {
        ssl.reset(SSL_new(context));
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
        SSL_set_fd(ssl.get(), socket.get());
        if (resume != nullptr) {
            SSL_set_session(ssl.get(), resume);
        }
        return SSL_connect(ssl.get()) == 1;
    }
    bool send(const std::string& bytes) {
        if (ssl) {
            std::size_t written = 0;
            return SSL_write_ex(ssl.get(), bytes.data(), bytes.size(), &written) == 1;
        }
        return ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One reply line with its CRLF, or "<closed>".
    std::string line() {
        for (int reads = 0; reads < 1000; ++reads) {
            if (std::size_t end = pending.find("\r\n"); end != std::string::npos) {
                std::string text = pending.substr(0, end + 2);
                pending.erase(0, end + 2);
                return text;
            }
            char buffer[512];
            std::size_t count = 0;
            const bool got = ssl ? SSL_read_ex(ssl.get(), buffer, sizeof buffer, &count) == 1
                                 : (count = static_cast<std::size_t>(std::max<ssize_t>(
                                        ::recv(socket.get(), buffer, sizeof buffer, 0), 0))) > 0;
            if (!got) {
                break;
            }
            pending.append(buffer, count);
        }
        return "<closed>";
    }
    std::string command(const std::string& text) { return send(text + "\r\n") ? line() : "<not sent>"; }
    SSL* connection() const { return ssl.get(); }

private:
    FileDescriptor socket;
    SSL_CTX* context;
    OpenSsl::Connection ssl;
    std::string pending;
};

class FTPServerTls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        authority = std::make_unique<TempDirectory>();
        TlsCertificates::Outcome made = TlsCertificates(authority->path() / "pellicor")
                                            .prepare("localhost", {in_addr{htonl(INADDR_LOOPBACK)}});
        ASSERT_EQ(made.kind, TlsCertificates::Outcome::Kind::ready) << made.message;
        TlsContext::Made server = TlsContext::create(made.serverCertificate.get(), made.serverKey.get());
        ASSERT_TRUE(server.context) << server.message;
        tls = server.context;
        clientContext.reset(SSL_CTX_new(TLS_client_method()));
        X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext.get()), made.rootCertificate.get());
        SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);
        untrustingContext.reset(SSL_CTX_new(TLS_client_method()));
        SSL_CTX_set_verify(untrustingContext.get(), SSL_VERIFY_PEER, nullptr);
    }
    static void TearDownTestSuite() {
        untrustingContext.reset();
        clientContext.reset();
        tls.reset();
        authority.reset();
    }

    void SetUp() override { startServer(FtpsSetting::Mode::allowed); }
    // Stops the fixture's server first when it runs; the transcript is kept.
    void startServer(FtpsSetting::Mode mode) {
        if (server) {
            server->stop();
        }
        ServerConfiguration configuration("lo", 0, folder.path(), "camera", "secret", false, false);
        configuration.minimumFreeSpace = 0;
        configuration.dataTimeout = 120; // far beyond what a stop may take
        configuration.ftps = FtpsSetting{mode, tls};
        configuration.transcript = true;
        server = FTPServer::create(configuration, events->handler());
        server->start();
    }
    // The notes of the transcript, in their order.
    std::vector<TranscriptLine::Note> notes() {
        std::vector<TranscriptLine::Note> found;
        for (const ServerEvent::Transcript& line : events->of<ServerEvent::Transcript>()) {
            if (line.line.note != TranscriptLine::Note::none &&
                line.line.note != TranscriptLine::Note::closed) {
                found.push_back(line.line.note);
            }
        }
        return found;
    }
    void TearDown() override { server->stop(); }

    ClientConnection connect(SSL_CTX* context = clientContext.get()) {
        ClientConnection connection(server->listeningPort(), context);
        EXPECT_EQ(connection.line(), "220 Ready.\r\n");
        return connection;
    }

    static inline std::unique_ptr<TempDirectory> authority;
    static inline std::shared_ptr<const TlsContext> tls;
    static inline OpenSsl::Context clientContext;
    // A client that trusts no authority: a camera without the certificate.
    static inline OpenSsl::Context untrustingContext;

    NetworkNamespace computer;
    NetworkNamespace::ThreadInside inside{computer};
    TempDirectory folder;
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<FTPServer> server;
};

} // namespace

// Only a control connection whose handshake is done is marked, with what it
// agreed on; a plain login or a failed handshake is not.
TEST_F(FTPServerTls, securedEventMarksEachEncryptedControlConnection) {
    ClientConnection plain = connect();
    EXPECT_EQ(plain.command("USER camera"), "331 Password required.\r\n");
    EXPECT_EQ(plain.command("PASS secret"), "230 Logged in.\r\n");

    ClientConnection failing = connect();
    EXPECT_EQ(failing.command("AUTH TLS"), "234 Proceed with negotiation.\r\n");
    EXPECT_EQ(failing.command("USER camera"), "<closed>"); // plain text where a handshake is due

    ClientConnection secured = connect();
    EXPECT_EQ(secured.command("AUTH TLS"), "234 Proceed with negotiation.\r\n");
    ASSERT_TRUE(secured.secure());
    EXPECT_EQ(secured.command("USER camera"), "331 Password required.\r\n");
    ASSERT_TRUE(events->waitFor<ServerEvent::Secured>(1));
    const std::vector<ServerEvent::Secured> expected{
        {"127.0.0.1", SSL_get_version(secured.connection()), SSL_get_cipher_name(secured.connection())}};
    EXPECT_EQ(events->of<ServerEvent::Secured>(), expected);
    EXPECT_TRUE(expected[0].version.starts_with("TLSv1."));

    // The failed one's session is over, and it was never marked.
    EXPECT_TRUE(events->waitFor<ServerEvent::Disconnected>(1));
    EXPECT_EQ(events->of<ServerEvent::Secured>().size(), 1u);
}

// A stop shuts every socket down, the TLS data connection of an upload in
// the middle of its bytes included: stop() returns long before the data
// time limit, and nothing of the upload is kept.
TEST_F(FTPServerTls, stopCutsAnEncryptedUploadAtOnce) {
    ClientConnection control = connect();
    EXPECT_EQ(control.command("AUTH TLS"), "234 Proceed with negotiation.\r\n");
    ASSERT_TRUE(control.secure());
    EXPECT_EQ(control.command("USER camera"), "331 Password required.\r\n");
    EXPECT_EQ(control.command("PASS secret"), "230 Logged in.\r\n");
    EXPECT_EQ(control.command("PBSZ 0"), "200 PBSZ=0\r\n");
    EXPECT_EQ(control.command("PROT P"), "200 PROT now Private.\r\n");
    const std::string passive = control.command("EPSV");
    ASSERT_TRUE(passive.starts_with("229 ")) << passive;
    const std::size_t begin = passive.find("|||") + 3;
    const auto port =
        static_cast<std::uint16_t>(std::stoi(passive.substr(begin, passive.find('|', begin) - begin)));
    ClientConnection data(port, clientContext.get());
    EXPECT_EQ(control.command("STOR CUT.JPG"), "150 Ready to receive.\r\n");
    ASSERT_TRUE(data.secure(SSL_get0_session(control.connection())));
    std::string half(1 << 20, 'x');
    half[0] = '\xFF';
    half[1] = '\xD8';
    ASSERT_TRUE(data.send(half));
    ASSERT_TRUE(events->waitFor<ServerEvent::Receiving>(1));

    const auto started = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // The session removes its temporary file on its way out, after stop() has returned.
    ASSERT_TRUE(events->waitFor<ServerEvent::Disconnected>(1));
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_TRUE(events->of<ServerEvent::Received>().empty());
}

// Under "Required" a camera set to plain FTP only ever hears 530: it is
// told to the owner once per connection, in an event and a note.
TEST_F(FTPServerTls, plainLoginUnderRequiredIsReportedOncePerConnection) {
    startServer(FtpsSetting::Mode::required);
    ClientConnection plain = connect();
    EXPECT_EQ(plain.command("USER camera"), "530 Non-anonymous sessions must use encryption.\r\n");
    EXPECT_EQ(plain.command("PASS secret"), "530 Non-anonymous sessions must use encryption.\r\n");
    EXPECT_EQ(plain.command("QUIT"), "221 Goodbye.\r\n");
    ClientConnection again = connect();
    EXPECT_EQ(again.command("USER camera"), "530 Non-anonymous sessions must use encryption.\r\n");
    EXPECT_EQ(again.command("QUIT"), "221 Goodbye.\r\n"); // after the note
    ClientConnection secured = connect();
    EXPECT_EQ(secured.command("AUTH TLS"), "234 Proceed with negotiation.\r\n");
    ASSERT_TRUE(secured.secure());
    EXPECT_EQ(secured.command("USER camera"), "331 Password required.\r\n");
    EXPECT_EQ(secured.command("PASS secret"), "230 Logged in.\r\n");

    const std::vector<ServerEvent::Refused> expected{{"127.0.0.1", ServerEvent::Refusal::encryptionRequired},
                                                     {"127.0.0.1", ServerEvent::Refusal::encryptionRequired}};
    EXPECT_EQ(events->of<ServerEvent::Refused>(), expected);
    EXPECT_EQ(notes(), (std::vector<TranscriptLine::Note>{TranscriptLine::Note::encryptionRequired,
                                                          TranscriptLine::Note::encryptionRequired}));
    EXPECT_TRUE(events->of<ServerEvent::TlsFailed>().empty());
}

// A camera that does not trust the certificate ends the handshake with an
// alert: the owner hears why, in an event and a note with OpenSSL's reason.
TEST_F(FTPServerTls, handshakeRefusedByTheCameraIsReportedWithItsCause) {
    ClientConnection untrusting = connect(untrustingContext.get());
    EXPECT_EQ(untrusting.command("AUTH TLS"), "234 Proceed with negotiation.\r\n");
    EXPECT_FALSE(untrusting.secure());
    ASSERT_TRUE(events->waitFor<ServerEvent::TlsFailed>(1));
    const ServerEvent::TlsFailed failed = events->of<ServerEvent::TlsFailed>().front();
    EXPECT_EQ(failed.client, "127.0.0.1");
    EXPECT_EQ(failed.failure.kind, TlsFailure::Kind::certificateRejected) << failed.failure.reason;
    EXPECT_NE(failed.failure.reason.find("unknown ca"), std::string::npos) << failed.failure.reason;
    EXPECT_FALSE(failed.dataConnection);
    ASSERT_TRUE(events->waitFor<ServerEvent::Disconnected>(1));
    EXPECT_EQ(notes(), std::vector<TranscriptLine::Note>{TranscriptLine::Note::certificateRejected});
    const auto lines = events->of<ServerEvent::Transcript>();
    const auto note = std::find_if(lines.begin(), lines.end(), [](const ServerEvent::Transcript& line) {
        return line.line.note == TranscriptLine::Note::certificateRejected;
    });
    ASSERT_NE(note, lines.end());
    EXPECT_EQ(note->line.detail, failed.failure.reason);
    EXPECT_EQ(note->line.outcome, TranscriptLine::Outcome::error);
    EXPECT_TRUE(events->of<ServerEvent::Secured>().empty());
}
