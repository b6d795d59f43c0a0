// The session's text handling: cutting lines, splitting verb and argument,
// quoting and resolving virtual paths.
#include "core/FTPServer.h"
#include "core/FTPSession.h"
#include "core/FileDescriptor.h"
#include "core/SendAll.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds bytes into a LineReader through a real socket pair and collects
// what it reads until the writer closes.
std::vector<std::string> readAll(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    FileDescriptor reading(fds[0]), writing(fds[1]);
    // The writer runs on its own thread so that a payload far larger than the socket buffer, such
    // as 100,000 bytes, cannot block while nothing reads; shutting down the write side gives the
    // reader end-of-stream, which readLine reports as closed.
    std::thread writer([&] {
        EXPECT_TRUE(sendAll(writing.get(), bytes));
        ::shutdown(writing.get(), SHUT_WR);
    });
    std::vector<std::string> results;
    PlainConnection connection(reading.get());
    LineReader reader(connection);
    // The cap of 100 reads stops a test from looping for ever if closed never arrives.
    for (int i = 0; i < 100; ++i) {
        auto result = reader.readLine();
        if (result.kind == LineReader::Result::Kind::closed) {
            break;
        }
        // A refused line is recorded as a marker, so the expected vectors show where it fell among
        // the others.
        results.push_back(result.kind == LineReader::Result::Kind::tooLong ? "<too long>" : result.text);
    }
    // Joined before returning because the writer captures `writing` and `bytes` by reference.
    writer.join();
    return results;
}

FTPSession makeSession() {
    ServerConfiguration configuration("lo", 0, "/tmp", "camera", "secret", false, false);
    in_addr local{};
    return FTPSession(FTPServer::create(configuration, nullptr), 1, -1, "10.1.0.2", local);
}

} // namespace

TEST(LineReader, cutsLinesAtLineFeedsAndDropsCarriageReturns) {
    // "NO\rOP" reads as "NOOP": carriage returns are dropped anywhere in a line, and a bare line
    // feed also ends a line.
    EXPECT_EQ(readAll("NO\rOP\r\nSYST\nNOOP\r\n"), (std::vector<std::string>{"NOOP", "SYST", "NOOP"}));
    // The invalid byte 0xFF comes back as U+FFFD, the replacement character, encoded in UTF-8 as
    // EF BF BD.
    EXPECT_EQ(readAll("USER a\xff"
                      "b\r\n"),
              (std::vector<std::string>{"USER a\xef\xbf\xbd"
                                        "b"}));
    // The partial line of a peer that closes is dropped.
    EXPECT_EQ(readAll("NOOP\r\nSTO"), (std::vector<std::string>{"NOOP"}));
}

TEST(LineReader, acceptsEightKilobytesAndRefusesOneByteMoreOnce) {
    const std::string exact(8192, 'A');
    const std::string over(8193, 'B');
    // Exactly 8,192 bytes pass; 8,193 bytes give one refusal, and reading picks up again at the
    // next line feed, so the following NOOP still arrives.
    EXPECT_EQ(readAll(exact + "\n" + "NOOP\n"), (std::vector<std::string>{exact, "NOOP"}));
    EXPECT_EQ(readAll(over + "\n" + "NOOP\n"), (std::vector<std::string>{"<too long>", "NOOP"}));
    // Carriage returns count towards the limit.
    EXPECT_EQ(readAll(std::string(8192, '\r') + "\r\n"), (std::vector<std::string>{"<too long>"}));
    // Far longer than the buffer: still one answer.
    EXPECT_EQ(readAll(std::string(100000, 'C') + "\nNOOP\n"),
              (std::vector<std::string>{"<too long>", "NOOP"}));
}

TEST(FTPSessionText, splitsVerbAndArgument) {
    struct Case {
        const char* line;
        const char* verb;
        const char* argument;
    };
    // Verbs are upper-cased and both parts are trimmed of spaces and tabs at their ends, with
    // inner spaces of the argument kept; only a space splits verb from argument, so
    // "STOR\tIMG.JPG" stays a single verb.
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
    // Removing the trailing slash of "//" leaves "/", and that is returned rather than an empty
    // name.
    EXPECT_EQ(FTPSession::lastPathComponent("//"), "/");
    // Quoting wraps the path in double quotes and doubles each quote inside it, as FTP replies do
    // for path names.
    EXPECT_EQ(FTPSession::quoted("/a \"b\""), "\"/a \"\"b\"\"\"");
}

TEST(FTPSessionText, resolvesVirtualPaths) {
    FTPSession session = makeSession();
    struct Case {
        const char* path;
        std::string expected;
    };
    std::string twenty;
    std::string lastSixteen;
    // Twenty components, /d1 to /d20, are expected to resolve to the last sixteen, /d5 to /d20, so
    // resolve keeps at most 16 components and drops the oldest first.
    for (int i = 1; i <= 20; ++i) {
        twenty += "/d" + std::to_string(i);
        if (i > 4) {
            lastSixteen += "/d" + std::to_string(i);
        }
    }
    // A 150-character name is expected to be cut to its first 100 characters.
    const std::string longName(150, 'x');
    // "é" as e + combining acute is one character of two code points.
    std::string accents;
    // Each accented character is 3 bytes, so the expected 100 characters take 300 bytes: the limit
    // counts characters, not bytes or code points.
    for (int i = 0; i < 150; ++i) {
        accents += "e\xcc\x81";
    }
    std::string hundredAccents;
    for (int i = 0; i < 100; ++i) {
        hundredAccents += "e\xcc\x81";
    }
    // Empty and "." components are dropped, ".." never climbs above the root, and a relative path
    // resolves from "/".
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
