#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

struct statvfs;

// The file-system calls through which the store and an upload's pipeline
// reach the disk, in one place, so that a test can make any of them fail
// without a failing file system. Each answers as the system call does: -1
// (or a negative count) with errno set on failure. `real()` holds the
// system's own; a test copies it and replaces the calls it wants to fail.
struct SystemCalls {
    // openat(2); AT_FDCWD as `directory` opens an absolute path.
    int (*open)(int directory, const char* path, int flags, mode_t mode);
    // write(2): may write less than asked.
    ssize_t (*write)(int descriptor, const void* data, std::size_t length);
    // fsync(2) of a received file or of a folder.
    int (*sync)(int descriptor);
    // sync_file_range(2) with SYNC_FILE_RANGE_WRITE: starts the write-back of
    // a range of a file without waiting for it.
    int (*writeBack)(int descriptor, off_t offset, off_t length);
    // rename(2) of absolute paths, replacing the target.
    int (*rename)(const char* from, const char* to);
    // renameat2(RENAME_NOREPLACE) of absolute paths.
    int (*renameNoReplace)(const char* from, const char* to);
    // link(2) of absolute paths, where the file system knows no RENAME_NOREPLACE.
    int (*link)(const char* from, const char* to);
    // statvfs(3) of a folder.
    int (*statFileSystem)(const char* path, struct statvfs* out);

    static const SystemCalls& real();

    // Writes the whole buffer through `write`, or returns false with errno
    // set. A short write sets no errno, so the rest is written again and the
    // failure reported is the one the next call names (ENOSPC on a full
    // disk), never a stale value; a file that takes no bytes twice running is
    // an I/O error.
    bool writeAll(int descriptor, const void* data, std::size_t length) const;

    // Renames without ever replacing an entry: renameNoReplace, or where the
    // file system does not know that flag (EINVAL: NFS, some FUSE file
    // systems), link then unlink of `from`, which is just as atomic. 0, or
    // -1 with errno set (EEXIST when `to` is taken).
    int moveWithoutReplacing(const char* from, const char* to) const;

    // The operating system's text for an error number; safe from any thread.
    static std::string errorText(int number);
};
