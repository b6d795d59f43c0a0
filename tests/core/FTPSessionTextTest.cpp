// The session's text handling: splitting verb and argument, quoting and
// resolving virtual paths.
#include "core/Connection.h"
#include "core/FTPServer.h"
#include "core/FTPSession.h"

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
