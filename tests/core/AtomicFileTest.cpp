/*
 * Tests AtomicFile's writing and reading on a real temporary folder. A written file gets the mode
 * asked for whatever the umask, and an existing name is replaced only when allowed. A read reports
 * the system's error number for an absent, too large, linked or folder path, and a read that asks
 * for privacy narrows the file to 0600. A table of system calls made to fail one at a time checks
 * that each failure returns its own error, keeps the old contents and leaves no temporary file.
 */
#include "core/AtomicFile.h"

#include "FolderFixtures.h"
#include "TempDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// lstat reports a link's own mode rather than its target's, and the mask keeps only permission and
// special bits, so a regular file written with 0600 compares equal to 0600u.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Counts every entry, hidden ones included, so a count of 1 means the target alone and no
// temporary file beside it.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

TEST(AtomicFile, privateFileIs0600WhateverTheUmaskAndLeavesNoTemporary) {
    TempDirectory folder;
    // With a zero umask nothing is masked off, so a 0600 seen below comes from the mode passed to
    // write; the previous mask is restored before any expectation runs.
    const mode_t previous = ::umask(0);
    const int written =
        AtomicFile::write(folder.path() / "key.pem", "secret", 0600, AtomicFile::Replace::allowed);
    ::umask(previous);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(modeOf(folder.path() / "key.pem"), 0600u);
    EXPECT_EQ(entriesIn(folder.path()), 1u);
    EXPECT_EQ(AtomicFile::read(folder.path() / "key.pem", 100, false).bytes, "secret");
}

TEST(AtomicFile, replacesOnlyWhenAllowed) {
    TempDirectory folder;
    const fs::path file = folder.path() / "root.pem";
    ASSERT_EQ(AtomicFile::write(file, "first", 0600, AtomicFile::Replace::never), 0);
    EXPECT_EQ(AtomicFile::write(file, "second", 0600, AtomicFile::Replace::never), EEXIST);
    EXPECT_EQ(AtomicFile::read(file, 100, false).bytes, "first");
    // Replacing also applies the new mode, so the file that was 0600 ends up 0644.
    EXPECT_EQ(AtomicFile::write(file, "third", 0644, AtomicFile::Replace::allowed), 0);
    EXPECT_EQ(AtomicFile::read(file, 100, false).bytes, "third");
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(entriesIn(folder.path()), 1u) << "no temporary file is left";
}

TEST(AtomicFile, readTellsWhatIsWrong) {
    TempDirectory folder;
    const fs::path file = folder.path() / "key.pem";
    std::ofstream(file) << "0123456789";
    fs::permissions(file, fs::perms(0644));
    fs::create_symlink(file, folder.path() / "link.pem");

    EXPECT_EQ(AtomicFile::read(folder.path() / "absent.pem", 100, false).error, ENOENT);
    // The file holds 10 bytes, so a limit of 9 is exceeded; the read with a limit of exactly 10
    // below succeeds.
    EXPECT_EQ(AtomicFile::read(file, 9, false).error, EFBIG);
    EXPECT_EQ(AtomicFile::read(folder.path() / "link.pem", 100, false).error, ELOOP);
    EXPECT_EQ(AtomicFile::read(folder.path(), 100, false).error, EISDIR);
    AtomicFile::Contents contents = AtomicFile::read(file, 10, true);
    EXPECT_EQ(contents.error, 0);
    EXPECT_EQ(contents.bytes, "0123456789");
    EXPECT_EQ(modeOf(file), 0600u) << "a private file that others could read is made private";
}

TEST(AtomicFile, failureIsTheSystemsErrorAndLeavesNothing) {
    TempDirectory folder;
    const fs::path missing = folder.path() / "missing" / "key.pem";
    const int error = AtomicFile::write(missing, "secret", 0600, AtomicFile::Replace::allowed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(SystemCalls::errorText(error), "No such file or directory");
    EXPECT_EQ(entriesIn(folder.path()), 0u);
}

namespace {

// Each replacement fails the way a real call does, with -1 and errno set, and each sets a distinct
// errno, so the error a row expects shows which failure was passed on.
ssize_t writeFails(int, const void*, std::size_t) {
    errno = ENOSPC;
    return -1;
}
int syncFails(int) {
    errno = EIO;
    return -1;
}
int renameFails(const char*, const char*) {
    errno = EACCES;
    return -1;
}
int openFails(int, const char*, int, mode_t) {
    errno = EMFILE;
    return -1;
}
int renameWithoutTheFlag(const char*, const char*) {
    errno = EINVAL;
    return -1;
}

} // namespace

TEST(AtomicFile, failingCallLeavesTheOldFileAndNoTemporary) {
    using FolderFixtures::realCallsWith;
    struct Row {
        const char* what;
        SystemCalls calls;
        AtomicFile::Replace replace;
        int error;
    };
    const Row rows[] = {
        {"write", realCallsWith([](SystemCalls& c) { c.write = &writeFails; }), AtomicFile::Replace::allowed,
         ENOSPC},
        {"flush", realCallsWith([](SystemCalls& c) { c.sync = &syncFails; }), AtomicFile::Replace::allowed,
         EIO},
        {"create", realCallsWith([](SystemCalls& c) { c.open = &openFails; }), AtomicFile::Replace::allowed,
         EMFILE},
        {"rename", realCallsWith([](SystemCalls& c) { c.rename = &renameFails; }),
         AtomicFile::Replace::allowed, EACCES},
        {"rename without replacing", realCallsWith([](SystemCalls& c) { c.renameNoReplace = &renameFails; }),
         AtomicFile::Replace::never, EACCES},
        // Without RENAME_NOREPLACE the link that stands in for it finds the name taken.
        {"link", realCallsWith([](SystemCalls& c) { c.renameNoReplace = &renameWithoutTheFlag; }),
         AtomicFile::Replace::never, EEXIST},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new folder for each row keeps one row's leftovers out of the next row's count.
        TempDirectory folder;
        const fs::path file = folder.path() / "key.pem";
        std::ofstream(file) << "old";
        // The row's calls replace only one function each, so every other step of the write runs
        // for real.
        EXPECT_EQ(AtomicFile::write(file, "new", 0600, row.replace, row.calls), row.error);
        EXPECT_EQ(AtomicFile::read(file, 100, false).bytes, "old");
        EXPECT_EQ(entriesIn(folder.path()), 1u) << "a temporary file was left";
    }
}
