/*
 * Fills the SystemCalls table with the system's own calls, three of them through small wrappers
 * that supply fixed arguments. The two helpers work through the table's own entries, so a test's
 * copy with a failing entry also makes writeAll and moveWithoutReplacing fail.
 */
#include "core/SystemCalls.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int openAt(int directory, const char* path, int flags, mode_t mode) {
    return ::openat(directory, path, flags, mode);
}

int writeBack(int descriptor, off_t offset, off_t length) {
    return ::sync_file_range(descriptor, offset, length, SYNC_FILE_RANGE_WRITE);
}

int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The order must follow the member order of SystemCalls: open, write, sync, writeBack, rename,
// renameNoReplace, link, statFileSystem.
constexpr SystemCalls realCalls{&openAt,   &::write,         &::fsync, &writeBack,
                                &::rename, &renameNoReplace, &::link,  &::statvfs};

} // namespace

const SystemCalls& SystemCalls::real() {
    return realCalls;
}

bool SystemCalls::writeAll(int descriptor, const void* data, std::size_t length) const {
    const auto* bytes = static_cast<const char*>(data);
    bool stalled = false;
    while (length > 0) {
        const ssize_t written = write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A zero count is tried once more, and two in a row end with EIO, so the loop cannot spin
        // forever on a file that takes nothing.
        if (written == 0) {
            if (stalled) {
                errno = EIO;
                return false;
            }
            stalled = true;
            continue;
        }
        stalled = false;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

int SystemCalls::moveWithoutReplacing(const char* from, const char* to) const {
    if (renameNoReplace(from, to) == 0) {
        return 0;
    }
    // Only EINVAL, an unknown flag, falls back; link then fails with EEXIST when `to` exists, so
    // the no-replace rule still holds.
    if (errno != EINVAL) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    // The link stands: the temporary name goes.
    ::unlink(from);
    return 0;
}

std::string SystemCalls::errorText(int number) {
    // GNU strerror_r, which returns the text, not an error code.
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}
