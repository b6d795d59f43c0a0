/*
 * Drives UploadPipeline::receive over real connected Unix sockets into a FileStore on a small
 * tmpfs, then checks the SaveOutcome, the folder's entries, the kept bytes and their modes. The
 * upload helper runs the sender on a writer thread and the store on the calling thread, and closes
 * the receiving end before joining the writer. Failures are injected by giving the store a
 * SystemCalls set in which realCallsWith replaces open, write, sync, renameNoReplace or writeBack.
 * Stops and drive unmounts come through the stopping callback, which the store calls once the data
 * has ended and again before the rename. The global counters and recorders below are shared by the
 * tests that use them and are reset before each use.
 */
#include "core/UploadPipeline.h"

#include "Command.h"
#include "FolderFixtures.h"
#include "RemovableDrive.h"
#include "SendAll.h"
#include "TmpfsMount.h"
#include "core/Connection.h"
#include "core/FileDescriptor.h"
#include "core/FolderListing.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Gives googletest a readable form of a SaveOutcome for failed EXPECT_EQ messages and for
// PrintToString.
void PrintTo(const SaveOutcome& outcome, std::ostream* out) {
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        *out << "saved(" << outcome.savedName << ", " << outcome.size << ")";
        return;
    case SaveOutcome::Kind::failed:
        *out << "failed(" << outcome.message << ")";
        return;
    case SaveOutcome::Kind::tooLarge:
        *out << "tooLarge";
        return;
    case SaveOutcome::Kind::incomplete:
        *out << (outcome.cut == SaveOutcome::Cut::content ? "incomplete(content)" : "incomplete");
        return;
    case SaveOutcome::Kind::driveRemoved:
        *out << "driveRemoved";
        return;
    }
}

namespace {

using namespace FolderFixtures;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two connected stream ends, each owned by a FileDescriptor so both are closed when the pair goes
// out of scope.
struct SocketPair {
    FileDescriptor receiver, sender;

    // The receiving end gets a time limit, as the session sets one on every
    // data connection; it also bounds a test whose store waits for more.
    explicit SocketPair(std::chrono::milliseconds receiveLimit = 10s) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0) << std::strerror(errno);
        receiver.reset(fds[0]);
        sender.reset(fds[1]);
        // The limit is split into seconds and microseconds: 200ms gives {0, 200000} and 10s gives
        // {10, 0}.
        timeval limit{static_cast<time_t>(receiveLimit.count() / 1000),
                      static_cast<suseconds_t>(receiveLimit.count() % 1000 * 1000)};
        EXPECT_EQ(::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    }
};

enum class PeerEnd {
    closes,    // the upload is complete
    staysOpen, // the camera stalls: the store's receive times out
};

// The pipeline of the store reading the connected socket, as a session runs it.
SaveOutcome save(const FileStore& store, int socket, const std::string& name, FileCheck::Format format,
                 const std::function<bool()>& stopping = {}) {
    PlainConnection data(socket);
    return UploadPipeline(store).receive(data, name, format, stopping);
}

// Sends the bytes from a writer thread over a real connected socket and lets
// the store receive them on this thread. Once the store returns, the
// receiving end is closed, which also ends a send the store left unread;
// `allSent` tells whether the writer got every byte out.
SaveOutcome upload(const FileStore& store, const std::string& name, const std::string& bytes,
                   PeerEnd end = PeerEnd::closes, bool* allSent = nullptr) {
    // A stalled peer gets only 200ms, so that case ends quickly on the receive timeout; a closing
    // peer gets 10s, so only a hang would fail it.
    SocketPair pair(end == PeerEnd::closes ? 10s : 200ms);
    std::thread writer([&] {
        bool sent = sendAll(pair.sender.get(), bytes);
        if (allSent != nullptr) {
            *allSent = sent;
        }
        // Shutting the write side gives the store end-of-data; a peer that stays open leaves the
        // store waiting until SO_RCVTIMEO.
        if (end == PeerEnd::closes) {
            ::shutdown(pair.sender.get(), SHUT_WR);
        }
    });
    SaveOutcome outcome = save(store, pair.receiver.get(), name, FileCheck::Format::jpeg);
    // This must come before the join: after a tooLarge stop the writer can sit in sendAll with the
    // buffers full, and joining first would never return.
    pair.receiver.reset();
    writer.join();
    return outcome;
}

// lstat leaves a symlink unfollowed, and the mask keeps the permission, setuid, setgid and sticky
// bits while dropping the file type.
mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// ".upload-" + a version 4 UUID in canonical upper-case text + ".tmp".
bool isTemporaryName(const std::string& name) {
    const std::string prefix = ".upload-", suffix = ".tmp";
    // The whole name must be 8 + 36 + 4 = 48 characters.
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string uuid = name.substr(prefix.size(), 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // The dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8-4-4-4-12.
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hexDigit = (uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'A' && uuid[i] <= 'F');
        if (dash ? uuid[i] != '-' : !hexDigit) {
            return false;
        }
    }
    // Index 14 is the version digit and index 19 the variant digit, which must be one of 8, 9, A
    // or B.
    return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

// Builds the text the store is expected to put in a failed outcome for the given errno value.
std::string systemText(int error) {
    return std::strerror(error);
}

class UploadPipelineTest : public SmallDiskTest {};

TEST_F(UploadPipelineTest, uploadEndsKeptOnlyWhenWholeAndWithinTheLimit) {
    // With this limit, the first case needs several receives before it reaches the limit exactly.
    const std::size_t limit = 300'000; // more than one receive buffer
    struct Case {
        const char* label;
        std::string bytes;
        PeerEnd end;
        SaveOutcome expected;
        // Set where the writer must not have got every byte out, which shows the store stopped
        // reading.
        bool restUnread = false;
    };
    // The half-cut case keeps 150000 bytes that end in filler, so the end marker is missing. The
    // empty upload has no markers at all, so both are content cuts.
    const std::vector<Case> cases = {
        {"exactlyMaxFileSizeIsKept", jpeg(limit), PeerEnd::closes, SaveOutcome::saved("IMG_0001.JPG", limit)},
        {"oneByteOverIsTooLarge", jpeg(limit + 1), PeerEnd::closes, SaveOutcome::tooLarge()},
        // Far more than the socket buffers hold: the store stops reading at the limit.
        {"farOverTheLimitIsNotReadToTheEnd", jpeg(16 * mebibyte), PeerEnd::closes, SaveOutcome::tooLarge(),
         true},
        {"peerClosesInTheMiddleOfTheJpeg", jpeg(limit).substr(0, limit / 2), PeerEnd::closes,
         SaveOutcome::incomplete(SaveOutcome::Cut::content)},
        {"emptyUpload", "", PeerEnd::closes, SaveOutcome::incomplete(SaveOutcome::Cut::content)},
        {"peerStallsUntilTheReceiveTimesOut", jpeg(limit), PeerEnd::staysOpen, SaveOutcome::incomplete()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets its own subfolder, so leftovers from one case cannot pass or fail another
        // case's entries check.
        const fs::path place = folder / c.label;
        fs::create_directory(place);
        FileStore store(place, limit);

        bool allSent = false;
        SaveOutcome outcome = upload(store, "IMG_0001.JPG", c.bytes, c.end, &allSent);

        EXPECT_EQ(outcome, c.expected);
        if (c.restUnread) {
            // 16 MiB is far beyond what the socket buffers hold, so the writer can finish only if
            // the store read on.
            EXPECT_FALSE(allSent) << "the store read on past the limit";
        }
        if (c.expected.kind == SaveOutcome::Kind::saved) {
            EXPECT_EQ(entries(place), std::vector<std::string>{"IMG_0001.JPG"});
            EXPECT_EQ(contentOf(place / "IMG_0001.JPG"), c.bytes);
            // The kept file has mode 0644, while the temporary file has mode 0600 in the next
            // test.
            EXPECT_EQ(permissionsOf(place / "IMG_0001.JPG"), 0644u);
        } else {
            EXPECT_EQ(entries(place), std::vector<std::string>{}) << "neither a temporary nor a final file";
        }
    }
}

TEST_F(UploadPipelineTest, uploadInProgressIsOneHiddenTemporaryFileOfMode0600) {
    FileStore store(folder, 100 * mebibyte);
    const std::string bytes = jpeg(600'000);
    const std::size_t firstPart = 300'000;
    SocketPair pair;
    std::promise<void> resume;
    // The writer sends 300000 bytes and then waits for resume. The 10s bound lets it go on even if
    // resume never comes.
    std::thread writer([&, resumed = resume.get_future()] {
        sendAll(pair.sender.get(), bytes.data(), firstPart);
        resumed.wait_for(10s);
        sendAll(pair.sender.get(), bytes.data() + firstPart, bytes.size() - firstPart);
        ::shutdown(pair.sender.get(), SHUT_WR);
    });
    // The store runs on its own thread, so this thread can watch the folder while the upload is
    // paused halfway.
    auto saving = std::async(std::launch::async, [&] {
        return save(store, pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg);
    });

    // Wait, bounded, until the first part has reached the temporary file.
    std::vector<std::string> during;
    // Polls every 5ms for up to 10s until exactly one entry holds firstPart bytes. The error_code
    // overload returns a failure value instead of throwing if the entry vanishes, so the loop just
    // polls again.
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
        during = entries(folder);
        std::error_code error;
        if (during.size() == 1 && fs::file_size(folder / during[0], error) == firstPart) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // If the deadline passed, `during` may still be empty or hold more than one entry, so the name
    // checks run only for a single entry.
    EXPECT_EQ(during.size(), 1u);
    if (during.size() == 1) {
        EXPECT_TRUE(isTemporaryName(during[0])) << during[0];
        EXPECT_TRUE(fs::is_regular_file(folder / during[0]));
        EXPECT_EQ(permissionsOf(folder / during[0]), 0600u);
    }

    // Releases the writer to send the rest. get() then waits for the store's outcome before the
    // folder is checked.
    resume.set_value();
    SaveOutcome outcome = saving.get();
    writer.join();
    EXPECT_EQ(outcome, SaveOutcome::saved("IMG_0001.JPG", bytes.size()));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_EQ(permissionsOf(folder / "IMG_0001.JPG"), 0644u);
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), bytes);
}

TEST_F(UploadPipelineTest, sameNameUploadedThreeTimesGetsNumberedNamesAndReplacesNothing) {
    FileStore store(folder, 100 * mebibyte);
    const std::vector<std::string> expectedNames = {"IMG_0001.JPG", "IMG_0001-2.JPG", "IMG_0001-3.JPG"};
    for (unsigned i = 0; i < expectedNames.size(); ++i) {
        // Variant i gives each upload different bytes, so the later content check shows that no
        // upload overwrote another.
        EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, i)), SaveOutcome::saved(expectedNames[i], 1000));
    }
    for (unsigned i = 0; i < expectedNames.size(); ++i) {
        EXPECT_EQ(contentOf(folder / expectedNames[i]), jpeg(1000, i)) << expectedNames[i];
    }
    EXPECT_EQ(entries(folder).size(), expectedNames.size());
}

TEST_F(UploadPipelineTest, lastOfTheNineThousandNineHundredNinetyNineNamesIsUsedThenEEXIST) {
    std::vector<std::string> taken = {"IMG_0001.JPG"};
    // Takes the base name and the suffixes 2 to maxNameAttempts - 1, which leaves only the last
    // candidate free. The test expects that candidate to be -9999.
    for (int i = 2; i < FileStore::maxNameAttempts; ++i) {
        taken.push_back("IMG_0001-" + std::to_string(i) + ".JPG");
    }
    for (const std::string& name : taken) {
        // O_EXCL makes each name a new empty file, so its size stays 0 unless the store replaces
        // it.
        FileDescriptor created(
            ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(created) << name << ": " << std::strerror(errno);
    }
    FileStore store(folder, 100 * mebibyte);

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000)), SaveOutcome::saved("IMG_0001-9999.JPG", 1000));
    taken.push_back("IMG_0001-9999.JPG");
    // With every candidate taken, the store gives up with the EEXIST text instead of replacing a
    // file.
    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 1)), SaveOutcome::failed(systemText(EEXIST)));

    std::vector<std::string> after = entries(folder);
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
              std::set<std::string>(taken.begin(), taken.end()))
        << "a temporary file was left";
    EXPECT_EQ(contentOf(folder / "IMG_0001-9999.JPG"), jpeg(1000));
    // Stops before the last name, which holds the uploaded bytes; every pre-created file must
    // still be empty.
    for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
        ASSERT_EQ(fs::file_size(folder / taken[i]), 0u) << taken[i] << " was replaced";
    }
}

TEST(UploadPipelineFolderFault, uploadFailsWithTheSystemsTextAndLeavesNothing) {
    // The removed folder is created and then deleted, so its path no longer exists and the store
    // must get ENOENT.
    TmpfsMount parent(mebibyte);
    const fs::path removed = parent.path() / "removed";
    fs::create_directory(removed);
    fs::remove(removed);
    TmpfsMount readOnly(mebibyte);
    readOnly.remountReadOnly();
    // A 64 KiB file system cannot hold a 1 MiB upload, so a write fails with ENOSPC.
    TmpfsMount full(64 * kibibyte);

    struct Case {
        const char* label;
        fs::path folder;
        int error;
    };
    const std::vector<Case> cases = {
        {"folderRemoved", removed, ENOENT},
        {"readOnlyFileSystem", readOnly.path(), EROFS},
        // A write that fills the disk comes back short; the failure is the next one's.
        {"diskFull", full.path(), ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FileStore store(c.folder, 100 * mebibyte);
        EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(mebibyte)), SaveOutcome::failed(systemText(c.error)));
        EXPECT_EQ(entries(c.folder), std::vector<std::string>{});
        // The listing must be empty with either value of the first argument, so no temporary file
        // is left visible in any form.
        EXPECT_EQ(FolderListing(store.folder).text(false, false), "");
        EXPECT_EQ(FolderListing(store.folder).text(true, false), "");
    }
}

TEST_F(UploadPipelineTest, eightSimultaneousUploadsOfOneNameAllKeptWhole) {
    constexpr unsigned uploads = 8;
    FileStore store(folder, 100 * mebibyte);
    std::vector<SaveOutcome> outcomes(uploads);
    // The latch releases all eight threads together, so their uploads race for the same name.
    std::latch start(uploads);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < uploads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread uses its own socket pair and writes only outcomes[i]; the joins below
            // order those writes before the reads.
            outcomes[i] = upload(store, "IMG_0001.JPG", jpeg(600'000, i));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::set<std::string> names;
    for (unsigned i = 0; i < uploads; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i));
        // ASSERT ends the test here, since savedName would be empty for any other kind.
        ASSERT_EQ(outcomes[i].kind, SaveOutcome::Kind::saved) << testing::PrintToString(outcomes[i]);
        names.insert(outcomes[i].savedName);
        EXPECT_EQ(contentOf(folder / outcomes[i].savedName), jpeg(600'000, i));
    }
    // Expects the base name plus -2 to -8: eight distinct names, so no upload took another's name.
    std::set<std::string> expected = {"IMG_0001.JPG"};
    for (unsigned n = 2; n <= uploads; ++n) {
        expected.insert("IMG_0001-" + std::to_string(n) + ".JPG");
    }
    EXPECT_EQ(names, expected);
    // Eight entries for eight kept files means no temporary file is left.
    EXPECT_EQ(entries(folder).size(), uploads) << "a temporary file was left";
}

// Fails the no-replace rename with EINVAL, as a file system without that rename flag does, so the
// store has to fall back to linking.
int renameWithoutTheFlag(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

std::atomic<int> deniedRenames{0};

// Counts calls so the test can show the store neither retries nor falls back on EACCES.
int renameDenied(const char*, const char*) {
    ++deniedRenames;
    errno = EACCES;
    return -1;
}

TEST_F(UploadPipelineTest, fileSystemWithoutNoReplaceRenameLinksAndStillReplacesNothing) {
    const SystemCalls withoutFlag =
        realCallsWith([](SystemCalls& calls) { calls.renameNoReplace = &renameWithoutTheFlag; });
    FileStore store(folder, 100 * mebibyte, withoutFlag);

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 1)), SaveOutcome::saved("IMG_0001.JPG", 1000));
    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 2)), SaveOutcome::saved("IMG_0001-2.JPG", 1000));

    // The order is sorted: '-' (0x2D) comes before '.' (0x2E), so the numbered name is listed
    // first.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"IMG_0001-2.JPG", "IMG_0001.JPG"}));
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), jpeg(1000, 1));
    EXPECT_EQ(contentOf(folder / "IMG_0001-2.JPG"), jpeg(1000, 2));
    for (const char* name : {"IMG_0001.JPG", "IMG_0001-2.JPG"}) {
        EXPECT_EQ(permissionsOf(folder / name), 0644u);
    }

    // The move itself removes the temporary name once the link stands.
    const fs::path temporary = folder / ".upload-test.tmp";
    writeFile(temporary, "new");
    // The base name and -2 are taken, so the move chooses -3 and returns it.
    EXPECT_EQ(store.moveIntoPlace(temporary, "IMG_0001.JPG"), "IMG_0001-3.JPG");
    EXPECT_FALSE(fs::exists(temporary));
    // A count of 1 shows that the temporary name was unlinked after the link was made; if it were
    // left, the count would be 2.
    EXPECT_EQ(fs::hard_link_count(folder / "IMG_0001-3.JPG"), 1u);
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), jpeg(1000, 1));
}

TEST_F(UploadPipelineTest, renameFailingOtherwiseFailsAtOnceWithItsText) {
    const SystemCalls denied =
        realCallsWith([](SystemCalls& calls) { calls.renameNoReplace = &renameDenied; });
    FileStore store(folder, 100 * mebibyte, denied);
    // The counter is global, so it is reset before this test counts.
    deniedRenames = 0;

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000)), SaveOutcome::failed(systemText(EACCES)));

    // Exactly one call: EACCES is not treated as a missing flag, and the store does not retry.
    EXPECT_EQ(deniedRenames, 1);
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

// Flushes that fail for one kind of descriptor: the received file or the folder.
std::atomic<int> folderSyncs{0};

// Fails the flush with EIO for the chosen file type and counts every folder flush whatever the
// type. Everything else goes to the real fsync; if fstat fails, -1 is returned with fstat's errno.
template <mode_t failingKind> int syncFailingFor(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return -1;
    }
    if ((status.st_mode & S_IFMT) == S_IFDIR) {
        ++folderSyncs;
    }
    if ((status.st_mode & S_IFMT) == failingKind) {
        errno = EIO;
        return -1;
    }
    return ::fsync(descriptor);
}

TEST_F(UploadPipelineTest, failingFlushOfTheFileOrTheFolderIsAFailedWriteThatLeavesNothing) {
    struct Row {
        const char* what;
        int (*sync)(int);
    };
    // One row fails the flush of the received file and the other the flush of the folder; each
    // must give EIO.
    for (const Row& row : {Row{"file", &syncFailingFor<S_IFREG>}, Row{"folder", &syncFailingFor<S_IFDIR>}}) {
        SCOPED_TRACE(row.what);
        const SystemCalls calls = realCallsWith([&](SystemCalls& replaced) { replaced.sync = row.sync; });
        // The temporary FileStore lives until the end of the full expression, so it outlasts the
        // upload.
        EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, calls), "IMG_0001.JPG", jpeg(1000)),
                  SaveOutcome::failed(systemText(EIO)));
        // Both rows share one folder, so the second row's check is meaningful only because the
        // first row must leave it empty.
        EXPECT_EQ(entries(folder), std::vector<std::string>{});
    }
}

TEST_F(UploadPipelineTest, savedFileHasItsFolderFlushed) {
    // No flushed descriptor is a socket, so every flush goes through; the template is used here
    // only to count folder flushes.
    const SystemCalls counting =
        realCallsWith([](SystemCalls& calls) { calls.sync = &syncFailingFor<S_IFSOCK>; });
    folderSyncs = 0;
    EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, counting), "IMG_0001.JPG", jpeg(1000)),
              SaveOutcome::saved("IMG_0001.JPG", 1000));
    // A kept upload flushes its folder exactly once.
    EXPECT_EQ(folderSyncs, 1);
}

// The ranges whose write-back an upload started, in order.
std::vector<std::pair<off_t, off_t>> writeBackRanges;

// Records the range, then starts the real write-back so the upload still runs normally.
int recordWriteBack(int descriptor, off_t offset, off_t length) {
    writeBackRanges.emplace_back(offset, length);
    return SystemCalls::real().writeBack(descriptor, offset, length);
}

TEST_F(UploadPipelineTest, writeBackAdvancesThroughTheFileStartingEachByteOnce) {
    const SystemCalls recording =
        realCallsWith([](SystemCalls& calls) { calls.writeBack = &recordWriteBack; });
    writeBackRanges.clear();
    // With step S, the file has 5S + 12345 bytes, so at least four full steps of write-back can
    // start before the end.
    const std::int64_t size = 5 * UploadPipeline::writeBackStep + 12'345;
    EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, recording), "IMG_0001.JPG", jpeg(size)),
              SaveOutcome::saved("IMG_0001.JPG", size));
    // Each range starts where the one before ended, and together they cover
    // all but the last step, which the flush writes.
    ASSERT_GE(writeBackRanges.size(), 4u);
    off_t next = 0;
    for (const auto& [offset, length] : writeBackRanges) {
        // The ranges must be contiguous from offset 0, and each must be at least one step long.
        EXPECT_EQ(offset, next);
        EXPECT_GE(length, UploadPipeline::writeBackStep);
        next = offset + length;
    }
    EXPECT_LE(next, size);
    // next must exceed 5S + 12345 - S - B, where B is receiveBufferSize; at most S + B bytes at
    // the end are left to the final flush.
    EXPECT_GT(next,
              size - UploadPipeline::writeBackStep - static_cast<off_t>(UploadPipeline::receiveBufferSize));
}

TEST_F(UploadPipelineTest, dataEndedWhileStoppingIsNeverKept) {
    // A whole file, so that only the stop can keep it out of the folder.
    FileStore store(folder, 100 * mebibyte);
    SocketPair pair;
    const std::string bytes = jpeg(5000);
    // The whole JPEG is sent and is already buffered before the stop.
    ASSERT_TRUE(sendAll(pair.sender.get(), bytes));
    ::shutdown(pair.receiver.get(), SHUT_RD); // what a stop does to the data socket
    int asked = 0;
    // stopping always answers true; the store must ask it at least once and keep nothing.
    EXPECT_EQ(save(store, pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg,
                   [&] {
                       ++asked;
                       return true;
                   }),
              SaveOutcome::incomplete());
    EXPECT_GE(asked, 1);
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

TEST_F(UploadPipelineTest, stopWhileAWholeUploadIsFlushedOrCheckedKeepsNothing) {
    // The data ends as the camera's does; the stop comes only afterwards,
    // while the file is flushed and checked, before it is placed.
    FileStore store(folder, 100 * mebibyte);
    SocketPair pair;
    ASSERT_TRUE(sendAll(pair.sender.get(), jpeg(5000)));
    ::shutdown(pair.sender.get(), SHUT_WR);
    int asked = 0;
    // The first call, when the data has ended, answers false. The second, before the file is
    // placed, answers true, so the file is flushed and checked but not placed.
    EXPECT_EQ(save(store, pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg,
                   [&] { return ++asked > 1; }),
              SaveOutcome::incomplete());
    // Exactly two calls show that the store checks for a stop both when the data ends and before
    // placing the file.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(entries(folder), std::vector<std::string>{}) << "kept although the server was stopping";
}

// The folder's drive unmounted before or while an upload comes in: nothing
// is kept, neither on the drive nor on the disk under its mount point, and
// the outcome names the drive, not the transfer.
TEST(UploadPipelineDrive, unmountedDriveKeepsNothingAnywhere) {
    struct Case {
        const char* label;
        int unmountAtCall; // of `stopping`: 0 before the upload, 1 once the data has ended, 2 before the
                           // rename
        RemovableDrive::Unmount how;
    };
    const std::vector<Case> cases = {
        {"beforeTheUpload", 0, RemovableDrive::Unmount::plain},
        {"whenTheDataHasEnded", 1, RemovableDrive::Unmount::lazy},
        {"justBeforeTheFileIsPlaced", 2, RemovableDrive::Unmount::lazy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemovableDrive drive;
        const fs::path folder = drive.mountPoint();
        // Ties the store to the drive mounted at folder; the ASSERT makes sure the store actually
        // watches a drive.
        FileStore store(folder, 100 * mebibyte, FolderDrive::of(folder));
        ASSERT_TRUE(store.drive);
        // A way onto the drive that outlives a lazy unmount, to see what is left there.
        FileDescriptor onDrive(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const fs::path detached = "/proc/self/fd/" + std::to_string(onDrive.get());
        // In the before-the-upload case the descriptor is closed first and the drive is unmounted
        // plainly, so there is no detached view to check later.
        if (c.unmountAtCall == 0) {
            onDrive.reset();
            drive.unmount(c.how);
        }

        SocketPair pair;
        ASSERT_TRUE(sendAll(pair.sender.get(), jpeg(5000)));
        ::shutdown(pair.sender.get(), SHUT_WR);
        int calls = 0;
        const SaveOutcome outcome =
            save(store, pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg, [&] {
                // Unmounts on the chosen call and never asks to stop, so a driveRemoved outcome
                // comes from the store noticing the drive and not from a stop.
                if (++calls == c.unmountAtCall) {
                    drive.unmount(c.how);
                }
                return false;
            });
        EXPECT_EQ(outcome, SaveOutcome::driveRemoved());
        // After the unmount, folder is the bare mount point on the underlying disk.
        EXPECT_EQ(entries(folder), std::vector<std::string>{}) << "written to the disk under the mount point";
        if (onDrive) {
            EXPECT_EQ(entries(detached), std::vector<std::string>{}) << "left on the detached drive";
        }
    }
}

// Opening or writing the temporary file that fails: the system's text, nothing left.
int openDenied(int, const char*, int, mode_t) {
    // Denies the temporary file's open with EACCES.
    errno = EACCES;
    return -1;
}

// Shared count of write calls; each row resets it.
std::atomic<int> writes{0};

// The first write goes through, as a full disk lets the first bytes in.
ssize_t writeFailsAfterTheFirst(int descriptor, const void* data, std::size_t length) {
    // The second and later writes fail with ENOSPC.
    if (++writes > 1) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(descriptor, data, length);
}

TEST_F(UploadPipelineTest, failingOpenOrWriteIsAFailedWriteThatLeavesNothing) {
    struct Row {
        const char* what;
        SystemCalls calls;
        int error;
    };
    const std::vector<Row> rows = {
        {"open", realCallsWith([](SystemCalls& calls) { calls.open = &openDenied; }), EACCES},
        {"write", realCallsWith([](SystemCalls& calls) { calls.write = &writeFailsAfterTheFirst; }), ENOSPC},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The write counter would otherwise carry over from the row before.
        writes = 0;
        // Larger than one receive buffer, so that more than one write is made.
        EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, row.calls), "IMG_0001.JPG", jpeg(mebibyte)),
                  SaveOutcome::failed(systemText(row.error)));
        EXPECT_EQ(entries(folder), std::vector<std::string>{});
    }
}

TEST(UploadOutcome, eachWayAnUploadEndsHasItsOwnReply) {
    using Kind = SaveOutcome::Kind;
    // Each of the five kinds that PrintTo handles is paired with its exact reply line, including
    // the CRLF ending.
    const std::vector<std::pair<SaveOutcome, std::string>> rows = {
        {SaveOutcome::saved("IMG_0001.JPG", 1), "226 Transfer complete.\r\n"},
        {SaveOutcome::failed("No space left on device"), "451 Could not save the file.\r\n"},
        {SaveOutcome::tooLarge(), "552 File too large.\r\n"},
        {SaveOutcome::incomplete(), "451 File incomplete, not kept.\r\n"},
        {SaveOutcome::driveRemoved(), "451 Folder not available, not kept.\r\n"},
    };
    std::set<Kind> kinds;
    std::set<std::string> replies;
    for (const auto& [outcome, reply] : rows) {
        SCOPED_TRACE(reply);
        EXPECT_EQ(outcome.reply(), reply);
        kinds.insert(outcome.kind);
        replies.insert(reply);
    }
    // Distinct kinds and distinct replies show that the rows cover five different kinds and that
    // no two share a reply; the three 451 replies differ only in their text.
    EXPECT_EQ(kinds.size(), rows.size()) << "a kind was left out";
    EXPECT_EQ(replies.size(), rows.size()) << "two kinds share a reply";
}

} // namespace
