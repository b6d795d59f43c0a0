/*
 * Answers questions about the destination folder through the SystemCalls it was given: free room
 * from statvfs, an fsync of the folder itself, and a rename into it that never overwrites.
 */
#include "core/FileStore.h"

#include "core/FileDescriptor.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

std::optional<std::int64_t> FileStore::availableCapacity() const {
    struct statvfs status {};
    if (calls->statFileSystem(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // Some FUSE and network file systems report figures whose product passes
    // the range; it saturates rather than wrapping to a negative size.
    const std::uint64_t blocks = status.f_bavail;
    const std::uint64_t blockSize = status.f_frsize;
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The product is checked by division before it is formed. With a block size of 4096 and 2^52
    // free blocks, the product would reach 2^64, so the largest int64 is returned instead. A block
    // size of 0 skips the check and gives 0.
    if (blockSize != 0 && blocks > largest / blockSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(blocks * blockSize);
}

bool FileStore::syncFolder() const {
    // The folder is opened read-only just to have a descriptor to fsync; FileDescriptor closes it
    // on every return.
    FileDescriptor directory(calls->open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory) {
        return false;
    }
    return calls->sync(directory.get()) == 0;
}

std::optional<std::string> FileStore::moveIntoPlace(const std::filesystem::path& temporary,
                                                    const std::string& name) const {
    // The split is at the last dot: "a.b.jpg" tries "a.b-2.jpg" next, "photo" tries "photo-2", and
    // ".jpg" tries "-2.jpg".
    const std::size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);

    int lastError = EEXIST;
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        std::string candidate = name;
        if (attempt > 0) {
            candidate = base + "-" + std::to_string(attempt + 1);
            if (!extension.empty()) {
                candidate += "." + extension;
            }
        }
        const std::filesystem::path target = folder / candidate;
        if (calls->moveWithoutReplacing(temporary.c_str(), target.c_str()) == 0) {
            return candidate;
        }
        // errno is taken at once, since later calls may change it.
        lastError = errno;
        // Only a taken name moves on to the next number; any other error ends the search.
        if (lastError != EEXIST) {
            break;
        }
    }
    errno = lastError;
    return std::nullopt;
}
