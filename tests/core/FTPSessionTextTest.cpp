// The session's text handling: splitting verb and argument, quoting,
// resolving virtual paths, and the command table.
#include "core/Connection.h"
#include "core/FTPServer.h"
#include "core/FTPSession.h"
#include "core/FileDescriptor.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<FTPServer> makeServer() {
    return FTPServer::create(ServerConfiguration("lo", 0, "/tmp", "camera", "secret", false, false), nullptr);
}

} // namespace

TEST(FTPSessionText, splitsVerbAndArgument) {
    struct Case {
        const char* line;
        const char* verb;
        const char* argument;
    };
    for (const Case& c : std::vector<Case>{{"noop", "NOOP", ""},
                                           {"   StOr   My Photo.JPG  ", "STOR", "My Photo.JPG"},
                                           {"STOR\tIMG.JPG", "STOR\tIMG.JPG", ""},
                                           {"CWD \t /a \t", "CWD", "/a"},
                                           {"", "", ""},
                                           {"    ", "", ""},
                                           {"user Camera", "USER", "Camera"}}) {
        auto [verb, argument] = FTPSession::splitLine(c.line);
        EXPECT_EQ(verb, c.verb) << c.line;
        EXPECT_EQ(argument, c.argument) << c.line;
    }
}

TEST(FTPSessionText, lastPathComponentAndQuoting) {
    EXPECT_EQ(FTPSession::lastPathComponent("/DCIM/100/IMG_0001.JPG"), "IMG_0001.JPG");
    EXPECT_EQ(FTPSession::lastPathComponent("DCIM/IMG.JPG/"), "IMG.JPG");
    EXPECT_EQ(FTPSession::lastPathComponent("IMG.JPG"), "IMG.JPG");
    EXPECT_EQ(FTPSession::lastPathComponent(""), "");
    EXPECT_EQ(FTPSession::lastPathComponent("//"), "/");
    EXPECT_EQ(FTPSession::quoted("/a \"b\""), "\"/a \"\"b\"\"\"");
}

TEST(FTPSessionText, resolvesVirtualPaths) {
    FTPSession session(makeServer(), 1, std::make_unique<PlainConnection>(-1), "10.1.0.2", in_addr{});
    struct Case {
        const char* path;
        std::string expected;
    };
    std::string twenty;
    std::string lastSixteen;
    for (int i = 1; i <= 20; ++i) {
        twenty += "/d" + std::to_string(i);
        if (i > 4) {
            lastSixteen += "/d" + std::to_string(i);
        }
    }
    const std::string longName(150, 'x');
    // "é" as e + combining acute is one character of two code points.
    std::string accents;
    for (int i = 0; i < 150; ++i) {
        accents += "e\xcc\x81";
    }
    std::string hundredAccents;
    for (int i = 0; i < 100; ++i) {
        hundredAccents += "e\xcc\x81";
    }
    for (const Case& c : std::vector<Case>{{"", "/"},
                                           {"..", "/"},
                                           {"photos", "/photos"},
                                           {"/a//b/./c/", "/a/b/c"},
                                           {"/a/../../x", "/x"},
                                           {twenty.c_str(), lastSixteen},
                                           {longName.c_str(), "/" + std::string(100, 'x')},
                                           {accents.c_str(), "/" + hundredAccents}}) {
        EXPECT_EQ(session.resolve(c.path), c.expected) << c.path;
    }
}

// The command table: who may give which command, and what an unknown one
// gets, before and after the login. Replies are read from the other end of a
// socket pair the session answers through.
TEST(FTPSessionText, dispatchesThroughTheCommandTable) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FileDescriptor sessionEnd(fds[0]), cameraEnd(fds[1]);
    FTPSession session(makeServer(), 1, std::make_unique<PlainConnection>(sessionEnd.get()), "10.1.0.2",
                       in_addr{});
    auto answer = [&](const std::string& verb, const std::string& argument) {
        const bool goesOn = session.execute(verb, argument);
        char reply[256] = {};
        const ssize_t size = ::recv(cameraEnd.get(), reply, sizeof reply - 1, MSG_DONTWAIT);
        return std::string(reply, size > 0 ? static_cast<std::size_t>(size) : 0) + (goesOn ? "" : "<end>");
    };
    struct Case {
        const char* verb;
        const char* argument;
        const char* reply;
    };
    for (const Case& c : std::vector<Case>{{"NOOP", "", "200 OK.\r\n"},
                                           {"SYST", "", "215 UNIX Type: L8\r\n"},
                                           {"PWD", "", "530 Log in first.\r\n"},
                                           {"STOR", "a.jpg", "530 Log in first.\r\n"},
                                           {"XYZ", "", "530 Log in first.\r\n"},
                                           {"", "", "530 Log in first.\r\n"},
                                           {"PASS", "secret", "503 Send USER first.\r\n"},
                                           {"USER", "camera", "331 Password required.\r\n"},
                                           {"PASS", "secret", "230 Logged in.\r\n"},
                                           {"XYZ", "", "502 Command not implemented.\r\n"},
                                           {"", "", "502 Command not implemented.\r\n"},
                                           {"CWD", "DCIM", "250 OK.\r\n"},
                                           {"XPWD", "", "257 \"/DCIM\" is the current directory.\r\n"},
                                           {"RETR", "a.jpg", "550 Not allowed.\r\n"},
                                           {"MODE", "s", "200 Mode set.\r\n"},
                                           {"LIST", "", "425 Use PASV or EPSV first.\r\n"},
                                           {"QUIT", "", "221 Goodbye.\r\n<end>"}}) {
        EXPECT_EQ(answer(c.verb, c.argument), c.reply) << c.verb << " " << c.argument;
    }
}
