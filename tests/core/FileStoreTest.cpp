#include "core/FileStore.h"

#include "Command.h"
#include "RemovableDrive.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"
#include "core/FileDescriptor.h"
#include "core/SendAll.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

void PrintTo(const SaveOutcome& outcome, std::ostream* out) {
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        *out << "saved(" << outcome.savedName << ", " << outcome.size << ")";
        return;
    case SaveOutcome::Kind::failed:
        *out << "failed(" << outcome.message << ")";
        return;
    case SaveOutcome::Kind::notKept:
        *out << "notKept(tooLarge " << outcome.tooLarge << ")";
        return;
    case SaveOutcome::Kind::driveRemoved:
        *out << "driveRemoved";
        return;
    }
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kibibyte = 1024;
constexpr std::uint64_t mebibyte = 1024 * kibibyte;

// A JPEG as far as the content check goes: start-of-image, the smallest
// start-of-scan header, filler that never holds 0x00 or 0xFF (so a cut never
// ends in FF D9), and end-of-image. The variant tells uploads of one size apart.
std::string jpeg(std::size_t size, unsigned variant = 0) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(1 + (i * 31 + variant * 7) % 250);
    }
    bytes[0] = '\xFF';
    bytes[1] = '\xD8';
    bytes[2] = '\xFF';
    bytes[3] = '\xDA';
    bytes[4] = '\x00';
    bytes[5] = '\x02';
    bytes[size - 2] = '\xFF';
    bytes[size - 1] = '\xD9';
    return bytes;
}

struct SocketPair {
    FileDescriptor receiver, sender;

    // The receiving end gets a time limit, as the session sets one on every
    // data connection; it also bounds a test whose store waits for more.
    explicit SocketPair(std::chrono::milliseconds receiveLimit = 10s) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0) << std::strerror(errno);
        receiver.reset(fds[0]);
        sender.reset(fds[1]);
        timeval limit{static_cast<time_t>(receiveLimit.count() / 1000),
                      static_cast<suseconds_t>(receiveLimit.count() % 1000 * 1000)};
        EXPECT_EQ(::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    }
};

enum class PeerEnd {
    closes,    // the upload is complete
    staysOpen, // the camera stalls: the store's receive times out
};

// Sends the bytes from a writer thread over a real connected socket and lets
// the store receive them on this thread. Once the store returns, the
// receiving end is closed, which also ends a send the store left unread;
// `allSent` tells whether the writer got every byte out.
SaveOutcome upload(const FileStore& store, const std::string& name, const std::string& bytes,
                   PeerEnd end = PeerEnd::closes, bool* allSent = nullptr) {
    SocketPair pair(end == PeerEnd::closes ? 10s : 200ms);
    std::thread writer([&] {
        bool sent = sendAll(pair.sender.get(), bytes);
        if (allSent != nullptr) {
            *allSent = sent;
        }
        if (end == PeerEnd::closes) {
            ::shutdown(pair.sender.get(), SHUT_WR);
        }
    });
    SaveOutcome outcome = store.save(pair.receiver.get(), name, FileCheck::Format::jpeg);
    pair.receiver.reset();
    writer.join();
    return outcome;
}

// The names in the folder, hidden ones included, sorted; empty when it is gone.
std::vector<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), last; !error && it != last; it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return {names.begin(), names.end()};
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// ".upload-" + a version 4 UUID in canonical upper-case text + ".tmp".
bool isTemporaryName(const std::string& name) {
    const std::string prefix = ".upload-", suffix = ".tmp";
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return false;
    }
    const std::string uuid = name.substr(prefix.size(), 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        bool hexDigit = (uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'A' && uuid[i] <= 'F');
        if (dash ? uuid[i] != '-' : !hexDigit) {
            return false;
        }
    }
    return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

std::string systemText(int error) {
    return std::strerror(error);
}

// Each test gets its own small real file system, unmounted afterwards.
class FileStoreTest : public ::testing::Test {
protected:
    TmpfsMount disk{64 * mebibyte};
    const fs::path folder = disk.path();
};

TEST_F(FileStoreTest, uploadEndsKeptOnlyWhenWholeAndWithinTheLimit) {
    const std::size_t limit = 300'000; // more than one receive buffer
    struct Case {
        const char* label;
        std::string bytes;
        PeerEnd end;
        SaveOutcome expected;
        bool restUnread = false;
    };
    const std::vector<Case> cases = {
        {"exactlyMaxFileSizeIsKept", jpeg(limit), PeerEnd::closes, SaveOutcome::saved("IMG_0001.JPG", limit)},
        {"oneByteOverIsTooLarge", jpeg(limit + 1), PeerEnd::closes, SaveOutcome::notKept(true)},
        // Far more than the socket buffers hold: the store stops reading at the limit.
        {"farOverTheLimitIsNotReadToTheEnd", jpeg(16 * mebibyte), PeerEnd::closes, SaveOutcome::notKept(true),
         true},
        {"peerClosesInTheMiddleOfTheJpeg", jpeg(limit).substr(0, limit / 2), PeerEnd::closes,
         SaveOutcome::notKept(false)},
        {"emptyUpload", "", PeerEnd::closes, SaveOutcome::notKept(false)},
        {"peerStallsUntilTheReceiveTimesOut", jpeg(limit), PeerEnd::staysOpen, SaveOutcome::notKept(false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path place = folder / c.label;
        fs::create_directory(place);
        FileStore store(place, limit);

        bool allSent = false;
        SaveOutcome outcome = upload(store, "IMG_0001.JPG", c.bytes, c.end, &allSent);

        EXPECT_EQ(outcome, c.expected);
        if (c.restUnread) {
            EXPECT_FALSE(allSent) << "the store read on past the limit";
        }
        if (c.expected.kind == SaveOutcome::Kind::saved) {
            EXPECT_EQ(entries(place), std::vector<std::string>{"IMG_0001.JPG"});
            EXPECT_EQ(contentOf(place / "IMG_0001.JPG"), c.bytes);
            EXPECT_EQ(permissionsOf(place / "IMG_0001.JPG"), 0644u);
        } else {
            EXPECT_EQ(entries(place), std::vector<std::string>{}) << "neither a temporary nor a final file";
        }
    }
}

TEST_F(FileStoreTest, uploadInProgressIsOneHiddenTemporaryFileOfMode0600) {
    FileStore store(folder, 100 * mebibyte);
    const std::string bytes = jpeg(600'000);
    const std::size_t firstPart = 300'000;
    SocketPair pair;
    std::promise<void> resume;
    std::thread writer([&, resumed = resume.get_future()] {
        sendAll(pair.sender.get(), bytes.data(), firstPart);
        resumed.wait_for(10s);
        sendAll(pair.sender.get(), bytes.data() + firstPart, bytes.size() - firstPart);
        ::shutdown(pair.sender.get(), SHUT_WR);
    });
    auto saving = std::async(std::launch::async, [&] {
        return store.save(pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg);
    });

    // Wait, bounded, until the first part has reached the temporary file.
    std::vector<std::string> during;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline;) {
        during = entries(folder);
        std::error_code error;
        if (during.size() == 1 && fs::file_size(folder / during[0], error) == firstPart) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(during.size(), 1u);
    if (during.size() == 1) {
        EXPECT_TRUE(isTemporaryName(during[0])) << during[0];
        EXPECT_TRUE(fs::is_regular_file(folder / during[0]));
        EXPECT_EQ(permissionsOf(folder / during[0]), 0600u);
    }

    resume.set_value();
    SaveOutcome outcome = saving.get();
    writer.join();
    EXPECT_EQ(outcome, SaveOutcome::saved("IMG_0001.JPG", bytes.size()));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_EQ(permissionsOf(folder / "IMG_0001.JPG"), 0644u);
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), bytes);
}

TEST_F(FileStoreTest, sameNameUploadedThreeTimesGetsNumberedNamesAndReplacesNothing) {
    FileStore store(folder, 100 * mebibyte);
    const std::vector<std::string> expectedNames = {"IMG_0001.JPG", "IMG_0001-2.JPG", "IMG_0001-3.JPG"};
    for (unsigned i = 0; i < expectedNames.size(); ++i) {
        EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, i)), SaveOutcome::saved(expectedNames[i], 1000));
    }
    for (unsigned i = 0; i < expectedNames.size(); ++i) {
        EXPECT_EQ(contentOf(folder / expectedNames[i]), jpeg(1000, i)) << expectedNames[i];
    }
    EXPECT_EQ(entries(folder).size(), expectedNames.size());
}

TEST_F(FileStoreTest, numberGoesBeforeTheLastDotAndTheExtensionKeepsItsCase) {
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"IMG_0001.JPG", {}, "IMG_0001.JPG"},
        {"IMG_0001.JPG", {"IMG_0001.JPG"}, "IMG_0001-2.JPG"},
        {"img.JpG", {"img.JpG", "img-2.JpG"}, "img-3.JpG"},
        {"a.b.jpeg", {"a.b.jpeg"}, "a.b-2.jpeg"},
        {"photo", {"photo"}, "photo-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " with " + std::to_string(c.present.size()) + " taken");
        const fs::path place = folder / ("case" + std::to_string(&c - cases.data()));
        fs::create_directory(place);
        for (const std::string& taken : c.present) {
            writeFile(place / taken, "old " + taken);
        }
        const fs::path temporary = place / ".upload-test.tmp";
        writeFile(temporary, "new");

        EXPECT_EQ(FileStore(place, 1000).moveIntoPlace(temporary, c.name), c.expected);

        EXPECT_EQ(contentOf(place / c.expected), "new");
        EXPECT_FALSE(fs::exists(temporary));
        for (const std::string& taken : c.present) {
            EXPECT_EQ(contentOf(place / taken), "old " + taken) << "replaced";
        }
    }
}

TEST_F(FileStoreTest, lastOfTheNineThousandNineHundredNinetyNineNamesIsUsedThenEEXIST) {
    std::vector<std::string> taken = {"IMG_0001.JPG"};
    for (int i = 2; i < FileStore::maxNameAttempts; ++i) {
        taken.push_back("IMG_0001-" + std::to_string(i) + ".JPG");
    }
    for (const std::string& name : taken) {
        FileDescriptor created(
            ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_TRUE(created) << name << ": " << std::strerror(errno);
    }
    FileStore store(folder, 100 * mebibyte);

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000)), SaveOutcome::saved("IMG_0001-9999.JPG", 1000));
    taken.push_back("IMG_0001-9999.JPG");
    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 1)), SaveOutcome::failed(systemText(EEXIST)));

    std::vector<std::string> after = entries(folder);
    EXPECT_EQ(std::set<std::string>(after.begin(), after.end()),
              std::set<std::string>(taken.begin(), taken.end()))
        << "a temporary file was left";
    EXPECT_EQ(contentOf(folder / "IMG_0001-9999.JPG"), jpeg(1000));
    for (std::size_t i = 0; i + 1 < taken.size(); ++i) {
        ASSERT_EQ(fs::file_size(folder / taken[i]), 0u) << taken[i] << " was replaced";
    }
}

TEST(FileStoreFolderFault, uploadFailsWithTheSystemsTextAndLeavesNothing) {
    TmpfsMount parent(mebibyte);
    const fs::path removed = parent.path() / "removed";
    fs::create_directory(removed);
    fs::remove(removed);
    TmpfsMount readOnly(mebibyte);
    readOnly.remountReadOnly();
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
        EXPECT_EQ(store.listing(false, false), "");
        EXPECT_EQ(store.listing(true, false), "");
    }
}

TEST_F(FileStoreTest, eightSimultaneousUploadsOfOneNameAllKeptWhole) {
    constexpr unsigned uploads = 8;
    FileStore store(folder, 100 * mebibyte);
    std::vector<SaveOutcome> outcomes(uploads);
    std::latch start(uploads);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < uploads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            outcomes[i] = upload(store, "IMG_0001.JPG", jpeg(600'000, i));
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::set<std::string> names;
    for (unsigned i = 0; i < uploads; ++i) {
        SCOPED_TRACE("upload " + std::to_string(i));
        ASSERT_EQ(outcomes[i].kind, SaveOutcome::Kind::saved) << testing::PrintToString(outcomes[i]);
        names.insert(outcomes[i].savedName);
        EXPECT_EQ(contentOf(folder / outcomes[i].savedName), jpeg(600'000, i));
    }
    std::set<std::string> expected = {"IMG_0001.JPG"};
    for (unsigned n = 2; n <= uploads; ++n) {
        expected.insert("IMG_0001-" + std::to_string(n) + ".JPG");
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(entries(folder).size(), uploads) << "a temporary file was left";
}

int renameWithoutTheFlag(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

std::atomic<int> deniedRenames{0};

int renameDenied(const char*, const char*) {
    ++deniedRenames;
    errno = EACCES;
    return -1;
}

int statFileSystemFails(const char*, struct statvfs*) {
    errno = EIO;
    return -1;
}

TEST_F(FileStoreTest, fileSystemWithoutNoReplaceRenameLinksAndStillReplacesNothing) {
    const FileStoreCalls withoutFlag{&renameWithoutTheFlag, FileStoreCalls::system().statFileSystem,
                                     FileStoreCalls::system().sync};
    FileStore store(folder, 100 * mebibyte, withoutFlag);

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 1)), SaveOutcome::saved("IMG_0001.JPG", 1000));
    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000, 2)), SaveOutcome::saved("IMG_0001-2.JPG", 1000));

    EXPECT_EQ(entries(folder), (std::vector<std::string>{"IMG_0001-2.JPG", "IMG_0001.JPG"}));
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), jpeg(1000, 1));
    EXPECT_EQ(contentOf(folder / "IMG_0001-2.JPG"), jpeg(1000, 2));
    for (const char* name : {"IMG_0001.JPG", "IMG_0001-2.JPG"}) {
        EXPECT_EQ(permissionsOf(folder / name), 0644u);
    }

    // The move itself removes the temporary name once the link stands.
    const fs::path temporary = folder / ".upload-test.tmp";
    writeFile(temporary, "new");
    EXPECT_EQ(store.moveIntoPlace(temporary, "IMG_0001.JPG"), "IMG_0001-3.JPG");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(fs::hard_link_count(folder / "IMG_0001-3.JPG"), 1u);
    EXPECT_EQ(contentOf(folder / "IMG_0001.JPG"), jpeg(1000, 1));
}

TEST_F(FileStoreTest, renameFailingOtherwiseFailsAtOnceWithItsText) {
    const FileStoreCalls denied{&renameDenied, FileStoreCalls::system().statFileSystem,
                                FileStoreCalls::system().sync};
    FileStore store(folder, 100 * mebibyte, denied);
    deniedRenames = 0;

    EXPECT_EQ(upload(store, "IMG_0001.JPG", jpeg(1000)), SaveOutcome::failed(systemText(EACCES)));

    EXPECT_EQ(deniedRenames, 1);
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

TEST(FileStoreCapacity, isTheFreeSpaceOfTheFoldersVolume) {
    TmpfsMount disk(4 * mebibyte);
    FileStore store(disk.path(), 100 * mebibyte);
    const auto slack = static_cast<std::int64_t>(64 * kibibyte);

    std::optional<std::int64_t> empty = store.availableCapacity();
    ASSERT_TRUE(empty);
    EXPECT_LE(*empty, static_cast<std::int64_t>(4 * mebibyte));
    EXPECT_GE(*empty, static_cast<std::int64_t>(4 * mebibyte) - slack);

    writeFile(disk.path() / "IMG_0001.JPG", jpeg(mebibyte));
    std::optional<std::int64_t> afterOne = store.availableCapacity();
    ASSERT_TRUE(afterOne);
    EXPECT_LE(*afterOne, *empty - static_cast<std::int64_t>(mebibyte));
    EXPECT_GE(*afterOne, *empty - static_cast<std::int64_t>(mebibyte) - slack);
}

TEST(FileStoreCapacity, isUnknownWhenTheFileSystemCannotBeAsked) {
    TempDirectory place;
    const FileStoreCalls failing{FileStoreCalls::system().renameNoReplace, &statFileSystemFails,
                                 FileStoreCalls::system().sync};
    EXPECT_EQ(FileStore(place.path(), 1000, failing).availableCapacity(), std::nullopt);
    EXPECT_EQ(FileStore(place.path() / "removed", 1000).availableCapacity(), std::nullopt);
}

// Flushes that fail for one kind of descriptor: the received file or the folder.
std::atomic<int> folderSyncs{0};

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

TEST_F(FileStoreTest, failingFlushOfTheFileOrTheFolderIsAFailedWriteThatLeavesNothing) {
    struct Row {
        const char* what;
        int (*sync)(int);
    };
    for (const Row& row : {Row{"file", &syncFailingFor<S_IFREG>}, Row{"folder", &syncFailingFor<S_IFDIR>}}) {
        SCOPED_TRACE(row.what);
        const FileStoreCalls calls{FileStoreCalls::system().renameNoReplace,
                                   FileStoreCalls::system().statFileSystem, row.sync};
        EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, calls), "IMG_0001.JPG", jpeg(1000)),
                  SaveOutcome::failed(systemText(EIO)));
        EXPECT_EQ(entries(folder), std::vector<std::string>{});
    }
}

TEST_F(FileStoreTest, savedFileHasItsFolderFlushed) {
    const FileStoreCalls counting{FileStoreCalls::system().renameNoReplace,
                                  FileStoreCalls::system().statFileSystem, &syncFailingFor<S_IFSOCK>};
    folderSyncs = 0;
    EXPECT_EQ(upload(FileStore(folder, 100 * mebibyte, counting), "IMG_0001.JPG", jpeg(1000)),
              SaveOutcome::saved("IMG_0001.JPG", 1000));
    EXPECT_EQ(folderSyncs, 1);
}

TEST_F(FileStoreTest, dataEndedWhileStoppingIsNeverKept) {
    // A whole file, so that only the stop can keep it out of the folder.
    FileStore store(folder, 100 * mebibyte);
    SocketPair pair;
    const std::string bytes = jpeg(5000);
    ASSERT_TRUE(sendAll(pair.sender.get(), bytes));
    ::shutdown(pair.receiver.get(), SHUT_RD); // what a stop does to the data socket
    int asked = 0;
    EXPECT_EQ(store.save(pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg,
                         [&] {
                             ++asked;
                             return true;
                         }),
              SaveOutcome::notKept(false));
    EXPECT_GE(asked, 1);
    EXPECT_EQ(entries(folder), std::vector<std::string>{});
}

TEST_F(FileStoreTest, stopWhileAWholeUploadIsFlushedOrCheckedKeepsNothing) {
    // The data ends as the camera's does; the stop comes only afterwards,
    // while the file is flushed and checked, before it is placed.
    FileStore store(folder, 100 * mebibyte);
    SocketPair pair;
    ASSERT_TRUE(sendAll(pair.sender.get(), jpeg(5000)));
    ::shutdown(pair.sender.get(), SHUT_WR);
    int asked = 0;
    EXPECT_EQ(
        store.save(pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg, [&] { return ++asked > 1; }),
        SaveOutcome::notKept(false));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(entries(folder), std::vector<std::string>{}) << "kept although the server was stopping";
}

// The folder's drive unmounted before or while an upload comes in: nothing
// is kept, neither on the drive nor on the disk under its mount point, and
// the outcome names the drive, not the transfer.
TEST(FileStoreDrive, unmountedDriveKeepsNothingAnywhere) {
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
        FileStore store(folder, 100 * mebibyte, FolderDrive::of(folder));
        ASSERT_TRUE(store.drive);
        // A way onto the drive that outlives a lazy unmount, to see what is left there.
        FileDescriptor onDrive(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const fs::path detached = "/proc/self/fd/" + std::to_string(onDrive.get());
        if (c.unmountAtCall == 0) {
            onDrive.reset();
            drive.unmount(c.how);
        }

        SocketPair pair;
        ASSERT_TRUE(sendAll(pair.sender.get(), jpeg(5000)));
        ::shutdown(pair.sender.get(), SHUT_WR);
        int calls = 0;
        const SaveOutcome outcome =
            store.save(pair.receiver.get(), "IMG_0001.JPG", FileCheck::Format::jpeg, [&] {
                if (++calls == c.unmountAtCall) {
                    drive.unmount(c.how);
                }
                return false;
            });
        EXPECT_EQ(outcome, SaveOutcome::driveRemoved());
        EXPECT_EQ(entries(folder), std::vector<std::string>{}) << "written to the disk under the mount point";
        if (onDrive) {
            EXPECT_EQ(entries(detached), std::vector<std::string>{}) << "left on the detached drive";
        }
    }
}

int statFileSystemHuge(const char*, struct statvfs* out) {
    *out = {};
    out->f_bavail = std::numeric_limits<fsblkcnt_t>::max() / 2;
    out->f_frsize = 1 << 20;
    out->f_bsize = 1 << 20;
    return 0;
}

TEST(FileStoreCapacity, saturatesWhenTheFileSystemReportsHugeFigures) {
    TempDirectory place;
    const FileStoreCalls huge{FileStoreCalls::system().renameNoReplace, &statFileSystemHuge,
                              FileStoreCalls::system().sync};
    EXPECT_EQ(FileStore(place.path(), 1000, huge).availableCapacity(),
              std::numeric_limits<std::int64_t>::max());
}

TEST_F(FileStoreTest, listingShowsOnlyAcceptedPhotoNamesInCodePointOrder) {
    for (const char* name : {"a.jpg", "B.JPG", "c.nef", ".upload-X.tmp", "notes.txt"}) {
        writeFile(folder / name, "x");
    }
    FileStore store(folder, 1000);
    EXPECT_EQ(store.listing(true, false), "B.JPG\r\na.jpg\r\n");
    EXPECT_EQ(store.listing(true, true), "B.JPG\r\na.jpg\r\nc.nef\r\n");
}

TEST_F(FileStoreTest, listingSortsByTheComposedFormAndShowsNamesAsStored) {
    // By raw bytes the decomposed "e" + U+0301 would come first; composed it
    // is U+00E9, after "f" and after U+00E4.
    const std::string decomposedE = "e\xCC\x81.jpg";
    const std::string composedA = "\xC3\xA4.jpg";
    for (const std::string& name : {decomposedE, std::string("f.jpg"), composedA}) {
        writeFile(folder / name, "x");
    }
    EXPECT_EQ(FileStore(folder, 1000).listing(true, false),
              "f.jpg\r\n" + composedA + "\r\n" + decomposedE + "\r\n");
}

enum class Locale { unchanged, german };

// Sets a fixed time zone and, when asked, a non-English process locale for one
// test, and puts back the previous ones. German is compiled into a private
// folder when the system has not generated it; failing that, C.UTF-8 is used.
class ForeignLocaleAndZone {
public:
    ForeignLocaleAndZone(const char* zone, Locale locale) {
        if (const char* old = std::getenv("TZ")) {
            previousZone = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
        if (locale == Locale::unchanged) {
            return;
        }
        german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!german &&
            runCommand("localedef -i de_DE -f UTF-8 " + shellQuote((locales.path() / "de_DE.UTF-8").string()))
                    .status == 0) {
            ::setenv("LOCPATH", locales.path().c_str(), 1);
            german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
        if (!german) {
            std::setlocale(LC_ALL, "C.UTF-8");
        }
    }
    ~ForeignLocaleAndZone() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        if (previousZone) {
            ::setenv("TZ", previousZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // The process locale's own abbreviation of March.
    static std::string localMarch() {
        std::tm march{};
        march.tm_mon = 2;
        march.tm_mday = 1;
        char text[32] = {};
        std::strftime(text, sizeof text, "%b", &march);
        return text;
    }

    bool german = false;

private:
    TempDirectory locales{"pellicor-locale"};
    std::optional<std::string> previousZone;
};

std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

void setModified(const fs::path& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(FileStoreTest, listLinesUseEnglishMonthsAndLocalTimeWhateverTheLocale) {
    // Central European time with its summer time: UTC would be one or two hours off.
    ForeignLocaleAndZone foreign("CET-1CEST,M3.5.0,M10.5.0/3", Locale::german);
    if (foreign.german) {
        ASSERT_EQ(ForeignLocaleAndZone::localMarch(), "M\xC3\xA4r") << "the locale is not German";
    } else {
        std::cout << "note: no German locale could be made; running under C.UTF-8\n";
    }
    struct Case {
        std::string name;
        std::size_t size;
        std::time_t modified;
        std::string line;
    };
    const std::string prefix = "-rw-r--r--   1 ftp      ftp      ";
    const std::vector<Case> cases = {
        {"IMG_0001.JPG", 2048, localTime(2024, 1, 5, 14, 3), prefix + "2048 Jan 05 14:03 IMG_0001.JPG\r\n"},
        {"IMG_0002.JPG", 0, localTime(2023, 3, 9, 8, 7), prefix + "0 Mar 09 08:07 IMG_0002.JPG\r\n"},
        {"IMG_0003.JPG", 7, localTime(2022, 5, 21, 0, 0), prefix + "7 May 21 00:00 IMG_0003.JPG\r\n"},
        {"IMG_0004.JPG", 123456, localTime(2021, 10, 12, 23, 59),
         prefix + "123456 Oct 12 23:59 IMG_0004.JPG\r\n"},
        // The year is never shown, however old the file.
        {"IMG_0005.JPG", 1, localTime(1999, 12, 24, 18, 30), prefix + "1 Dec 24 18:30 IMG_0005.JPG\r\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        writeFile(folder / c.name, std::string(c.size, 'x'));
        setModified(folder / c.name, c.modified);
        expected += c.line;
    }
    EXPECT_EQ(FileStore(folder, 1000).listing(false, false), expected);
}

TEST_F(FileStoreTest, symbolicLinkIsListedWithItsOwnAttributes) {
    ForeignLocaleAndZone zone("UTC0", Locale::unchanged);
    writeFile(folder / "target.bin", std::string(5000, 'x'));
    setModified(folder / "target.bin", localTime(2024, 6, 1, 12, 0));
    fs::create_symlink("target.bin", folder / "link.jpg");
    fs::create_symlink("nowhere.jpg", folder / "dangling.jpg");
    for (const char* name : {"link.jpg", "dangling.jpg"}) {
        setModified(folder / name, localTime(2024, 2, 3, 4, 5));
    }
    const std::string prefix = "-rw-r--r--   1 ftp      ftp      ";
    EXPECT_EQ(FileStore(folder, 1000).listing(false, false),
              prefix + "11 Feb 03 04:05 dangling.jpg\r\n" + prefix + "10 Feb 03 04:05 link.jpg\r\n");
}

TEST_F(FileStoreTest, entryWhoseAttributesCannotBeReadShowsSizeZeroAndTheCurrentTime) {
    // A folder path just short of PATH_MAX: the folder can be read, but the
    // path of an entry in it is too long for lstat (ENAMETOOLONG).
    const std::size_t folderLength = 4000;
    fs::path deep = folder;
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (folderLength - deep.string().size() > 1) {
        // Each part costs its length and a slash.
        std::string part(std::min<std::size_t>(200, folderLength - deep.string().size() - 1), 'd');
        ASSERT_EQ(::mkdirat(directory.get(), part.c_str(), 0755), 0) << std::strerror(errno);
        directory.reset(::openat(directory.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(directory);
        deep /= part;
    }
    const std::string name = "IMG_" + std::string(150, 'x') + ".JPG";
    {
        FileDescriptor file(::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        ASSERT_EQ(::write(file.get(), "abcd", 4), 4);
    }
    auto now = [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%b %d %H:%M", &local);
        return std::string(text);
    };

    const std::string before = now();
    const std::string line = FileStore(deep, 1000).listing(false, false);
    const std::string after = now();

    const std::string prefix = "-rw-r--r--   1 ftp      ftp      0 ";
    const std::string end = " " + name + "\r\n";
    EXPECT_TRUE(line == prefix + before + end || line == prefix + after + end) << line;
}

} // namespace
