// The transcript of a camera's conversation: every reply with the command it
// answers, in order, PASS's argument never shown, and the notes that say in
// words what the camera is not told. Against a real server on the loopback of
// a network namespace of the test's own.
#include "core/Transcript.h"

#include "LoopbackCamera.h"
#include "NetworkNamespace.h"
#include "SendAll.h"
#include "TempDirectory.h"
#include "core/FTPServer.h"
#include "core/FileDescriptor.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Note = TranscriptLine::Note;
using Outcome = TranscriptLine::Outcome;

// The transcript lines of one server, waited for with a bound. The handler
// keeps them alive: a session's thread may still report its close after the
// test has stopped the server.
struct Lines : std::enable_shared_from_this<Lines> {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TranscriptLine> lines;
    std::vector<ServerEvent::Rejected> rejected;
    int otherEvents = 0;

    FTPServer::EventHandler handler() {
        return [self = shared_from_this()](const ServerEvent& event) {
            self->record(event);
        };
    }
    void record(const ServerEvent& event) {
        std::lock_guard guard(mutex);
        if (const auto* transcript = std::get_if<ServerEvent::Transcript>(&event.value)) {
            lines.push_back(transcript->line);
        } else if (const auto* refusal = std::get_if<ServerEvent::Rejected>(&event.value)) {
            rejected.push_back(*refusal);
            ++otherEvents;
        } else {
            ++otherEvents;
        }
        changed.notify_all();
    }
    // Waits until a note of this kind has come; all lines so far.
    std::vector<TranscriptLine> until(Note note) {
        std::unique_lock guard(mutex);
        changed.wait_for(guard, 15s, [&] {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const auto& line) { return line.note == note; });
        });
        return lines;
    }
};

// "command → reply" for exchanges, "note:name" for notes: what a line says.
std::vector<std::string> said(const std::vector<TranscriptLine>& lines) {
    std::vector<std::string> out;
    for (const TranscriptLine& line : lines) {
        if (line.note == Note::none) {
            out.push_back(line.command + " -> " + line.reply);
        } else {
            out.push_back(std::string("note:") + Transcript::noteName(line.note) +
                          (line.name.empty() ? "" : " " + line.name));
        }
    }
    return out;
}

struct TranscriptFixture : ::testing::Test {
    NetworkNamespace computer;
    std::optional<NetworkNamespace::ThreadInside> inside;
    TempDirectory folder;
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    std::shared_ptr<FTPServer> server;

    void start(ServerConfiguration configuration) {
        inside.emplace(computer);
        configuration.transcript = true;
        server = FTPServer::create(configuration, lines->handler());
        server->start();
    }
    ServerConfiguration configuration() const {
        ServerConfiguration made("lo", 0, folder.path(), "camera", "secret", false, false);
        made.dataTimeout = 2;
        return made;
    }
    void TearDown() override {
        if (server) {
            server->stop();
        }
    }
};

} // namespace

TEST(TranscriptText, passArgumentIsNeverShownHoweverSpelt) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"PASS s3cret", "PASS ***"},
        {"pass s3cret with spaces", "pass ***"},
        {"  PaSs x", "PaSs ***"},
        {"PASS", "PASS ***"},
        // Any whitespace or none before the password: no PASS command, but
        // still the password (a CR between them is gone before this).
        {"PASS\ts3cret", "PASS ***"},
        {"\tpass\t s3cret", "pass ***"},
        {"PASSs3cret", "PASS ***"},
        {"PASSWORD x", "PASS ***"},
        {"PAS s3cret", "PAS s3cret"},
        {"USER camera", "USER camera"},
        {"STOR a\x01"
         "b.JPG",
         "STOR a\xEF\xBF\xBD"
         "b.JPG"},
        // DEL and ESC are control characters too: neither reaches a terminal.
        {"STOR a\x7F"
         "b\x1B[2J.JPG",
         "STOR a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD[2J.JPG"},
    };
    for (const auto& [line, shown] : rows) {
        EXPECT_EQ(Transcript::shownCommand(line), shown) << line;
    }
    const std::string cut = Transcript::shownCommand("STOR " + std::string(1000, 'x'));
    EXPECT_EQ(cut.size(), Transcript::maxCommandBytes + 3);
    EXPECT_TRUE(cut.ends_with("\xE2\x80\xA6"));
    // A cut never splits a character.
    const std::string accents = Transcript::shownCommand(std::string(1, 'S') + [] {
        std::string e;
        for (int i = 0; i < 400; ++i) {
            e += "\xC3\xA9";
        }
        return e;
    }());
    EXPECT_EQ(accents.size() % 2, 0u) << accents.size(); // "S", 255 × "é", then "…" (3 bytes)
}

TEST(TranscriptText, outcomeOfEachReply) {
    const std::vector<std::pair<std::string, Outcome>> rows = {
        {"150 Ready to receive.", Outcome::info},
        {"220 Ready.", Outcome::success},
        {"331 Password required.", Outcome::success},
        {"421 Not available.", Outcome::refusal},
        {"530 Login incorrect.", Outcome::refusal},
        {"553 File type not accepted.", Outcome::refusal},
        {"550 Not allowed.", Outcome::refusal},
        {"425 No data connection.", Outcome::error},
        {"451 File incomplete, not kept.", Outcome::error},
        {"452 Disk full.", Outcome::error},
    };
    for (const auto& [reply, outcome] : rows) {
        EXPECT_EQ(Transcript::outcomeOfReply(reply), outcome) << reply;
    }
}

// Greeting, USER, PASS ***, a wrong password twice (the second blocks), and
// the blocked camera turned away at the door.
TEST_F(TranscriptFixture, wrongPasswordsAndTheBlockInOrder) {
    ServerConfiguration made = configuration();
    made.maxFailedLogins = 2;
    start(made);
    {
        LoopbackCamera camera(server->listeningPort());
        ASSERT_EQ(camera.reply(), "220 Ready.\r\n");
        ASSERT_EQ(camera.command("USER camera"), "331 Password required.\r\n");
        ASSERT_EQ(camera.command("PASS wrong1"), "530 Login incorrect.\r\n");
        ASSERT_EQ(camera.command("PASS wrong2"), "421 Too many attempts, try again later.\r\n");
    }
    lines->until(Note::closed);
    {
        LoopbackCamera again(server->listeningPort());
        EXPECT_EQ(again.reply(), "421 Not available.\r\n");
    }
    const std::vector<TranscriptLine> got = lines->until(Note::stillBlocked);
    const std::vector<std::string> expected = {
        " -> 220 Ready.",
        "USER camera -> 331 Password required.",
        "PASS *** -> 530 Login incorrect.",
        "note:wrongPassword camera",
        "PASS *** -> 421 Too many attempts, try again later.",
        "note:wrongPassword camera",
        "note:blocked",
        "note:closed",
        " -> 421 Not available.",
        "note:stillBlocked",
    };
    EXPECT_EQ(said(got), expected);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got[6].value, 60); // the block's length, in seconds
    EXPECT_GT(got[9].value, 0);
    EXPECT_LE(got[9].value, 60);
    EXPECT_EQ(got[2].outcome, Outcome::refusal);
    EXPECT_EQ(got[1].outcome, Outcome::success);
    for (const TranscriptLine& line : got) {
        EXPECT_EQ(line.client, "127.0.0.1");
        EXPECT_EQ(line.command.find("wrong"), std::string::npos) << line.command;
    }
}

// Uploads refused by name and by content, a data connection from another
// address, and the end of the connection.
TEST_F(TranscriptFixture, refusedUploadsAreNotedAfterTheirReplies) {
    ASSERT_TRUE(computer.mustRun("ip addr add 127.0.0.9/8 dev lo 2>/dev/null || true"));
    start(configuration());
    LoopbackCamera camera(server->listeningPort());
    ASSERT_EQ(camera.reply(), "220 Ready.\r\n");
    ASSERT_EQ(camera.command("USER camera"), "331 Password required.\r\n");
    ASSERT_EQ(camera.command("PASS secret"), "230 Logged in.\r\n");
    ASSERT_EQ(camera.command("STOR clip.MOV"), "553 File type not accepted.\r\n");
    ASSERT_EQ(camera.command("STOR IMG_0001.CR2"), "553 File type not accepted.\r\n");

    // A JPEG that is no whole photo: the data ends as an upload ends.
    std::uint16_t port = camera.passivePort();
    ASSERT_NE(port, 0);
    ASSERT_EQ(camera.command("STOR IMG_0002.JPG"), "150 Ready to receive.\r\n");
    {
        FileDescriptor data = connectToLoopback(port);
        ASSERT_TRUE(sendAll(data.get(), std::string("\xFF\xD8\xFF\xE0 not a photo")));
    }
    ASSERT_EQ(camera.reply(), "451 File incomplete, not kept.\r\n");

    // Another address knocks on the data port; the camera never comes.
    port = camera.passivePort();
    ASSERT_EQ(camera.command("STOR IMG_0003.JPG"), "150 Ready to receive.\r\n");
    FileDescriptor stranger = connectToLoopback(port, "127.0.0.9");
    ASSERT_EQ(camera.reply(), "425 No data connection.\r\n");
    ASSERT_EQ(camera.command("QUIT"), "221 Goodbye.\r\n");

    const std::vector<TranscriptLine> got = lines->until(Note::closed);
    std::vector<std::string> notes;
    for (const std::string& line : said(got)) {
        if (line.starts_with("note:") || line.starts_with("STOR") || line.starts_with("QUIT")) {
            notes.push_back(line);
        }
    }
    const std::vector<std::string> expected = {
        "STOR clip.MOV -> 553 File type not accepted.",
        "note:notAPhoto clip.MOV",
        "STOR IMG_0001.CR2 -> 553 File type not accepted.",
        "note:rawNotAccepted IMG_0001.CR2",
        "STOR IMG_0002.JPG -> 150 Ready to receive.",
        "STOR IMG_0002.JPG -> 451 File incomplete, not kept.",
        "note:contentCheckFailed IMG_0002.JPG",
        "STOR IMG_0003.JPG -> 150 Ready to receive.",
        "note:dataFromOtherAddress",
        "STOR IMG_0003.JPG -> 425 No data connection.",
        "note:noDataConnection",
        "QUIT -> 221 Goodbye.",
        "note:closed",
    };
    EXPECT_EQ(notes, expected);
    {
        // The panel tells a failed content check from a cut transfer too.
        std::lock_guard guard(lines->mutex);
        ASSERT_EQ(lines->rejected.size(), 3u); // two by their names, one by its content
        EXPECT_EQ(lines->rejected[2].name, "IMG_0002.JPG");
        EXPECT_EQ(lines->rejected[2].rejection, ServerEvent::Rejection::incomplete(true));
    }
    for (const TranscriptLine& line : got) {
        if (line.note == Note::dataFromOtherAddress) {
            EXPECT_EQ(line.detail, "127.0.0.9");
            EXPECT_EQ(line.client, "127.0.0.1");
        }
    }
}

// Under "Required" a camera set to plain FTP hears only 530: the note says
// why, once per connection, right after the first refusal.
TEST_F(TranscriptFixture, plainLoginUnderRequiredIsExplainedOnce) {
    ServerConfiguration made = configuration();
    made.ftps = FtpsSetting{FtpsSetting::Mode::required, nullptr};
    start(made);
    {
        LoopbackCamera camera(server->listeningPort());
        ASSERT_EQ(camera.reply(), "220 Ready.\r\n");
        ASSERT_EQ(camera.command("USER camera"), "530 Non-anonymous sessions must use encryption.\r\n");
        ASSERT_EQ(camera.command("PASS secret"), "530 Non-anonymous sessions must use encryption.\r\n");
        ASSERT_EQ(camera.command("QUIT"), "221 Goodbye.\r\n");
    }
    const std::vector<TranscriptLine> got = lines->until(Note::closed);
    const std::vector<std::string> expected = {
        " -> 220 Ready.",          "USER camera -> 530 Non-anonymous sessions must use encryption.",
        "note:encryptionRequired", "PASS *** -> 530 Non-anonymous sessions must use encryption.",
        "QUIT -> 221 Goodbye.",    "note:closed",
    };
    EXPECT_EQ(said(got), expected);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got[2].outcome, Outcome::refusal);
}

// A connection from outside the interface's network is closed without a
// word: the transcript says so, with the address it came from.
TEST_F(TranscriptFixture, connectionFromOutsideTheNetworkIsNoted) {
    ASSERT_TRUE(computer.mustRun("ip addr add 10.9.0.1/32 dev lo"));
    start(configuration());
    {
        FileDescriptor outsider = connectToLoopback(server->listeningPort(), "10.9.0.1");
        char byte;
        EXPECT_LE(::recv(outsider.get(), &byte, 1, 0), 0); // closed, nothing said
    }
    const std::vector<TranscriptLine> got = lines->until(Note::outsideNetwork);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].client, "10.9.0.1");
    EXPECT_EQ(got[0].detail, "127.0.0.1");
    EXPECT_EQ(got[0].outcome, Outcome::refusal);
}

// Without the transcript asked for, no line is made.
TEST_F(TranscriptFixture, noLinesUnlessAsked) {
    inside.emplace(computer);
    server = FTPServer::create(configuration(), lines->handler());
    server->start();
    {
        LoopbackCamera camera(server->listeningPort());
        ASSERT_EQ(camera.reply(), "220 Ready.\r\n");
        ASSERT_EQ(camera.command("PASS x"), "503 Send USER first.\r\n");
        ASSERT_EQ(camera.command("QUIT"), "221 Goodbye.\r\n");
    }
    server->stop();
    std::lock_guard guard(lines->mutex);
    EXPECT_TRUE(lines->lines.empty());
}
