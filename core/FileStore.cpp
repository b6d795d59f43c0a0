#include "core/FileStore.h"

#include "core/MappedFile.h"
#include "core/Utf8Text.h"
#include "core/Uuid.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

constexpr FileStoreCalls systemCalls{&renameNoReplace, &::statvfs, &::fsync};

// The operating system's text for an error number (GNU strerror_r, which is
// safe from any thread and returns the text, not an error code).
std::string errorText(int number) {
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}

// Writes the whole buffer or fails with errno set. A short write() sets no
// errno, so the rest is written again and the failure reported is the one the
// next call names (ENOSPC on a full disk), never a stale value. A file that
// takes no bytes twice running is reported as an I/O error.
bool writeAll(int file, const std::uint8_t* data, std::size_t length) {
    bool stalled = false;
    while (length > 0) {
        ssize_t written = ::write(file, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            if (stalled) {
                errno = EIO;
                return false;
            }
            stalled = true;
            continue;
        }
        stalled = false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The receive buffer of one upload: a mapping of its own, given back to the
// system when the upload ends. Taken from the heap, a freed 256 KiB block
// stayed resident in the allocator arena of each session thread that had
// used one (glibc keeps up to eight arenas per processor, and gives nothing
// back until the free top of one exceeds twice the mmap threshold, which the
// first such free raises to this size): 2.8 MiB after a minute of `make soak`,
// 0.6 MiB without. The mapping costs an mmap and a munmap per upload and a
// page fault per page the upload reaches.
class ReceiveBuffer {
public:
    explicit ReceiveBuffer(std::size_t size)
        : address(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
        , length(size) {}
    ~ReceiveBuffer() {
        if (address != MAP_FAILED) {
            ::munmap(address, length);
        }
    }
    ReceiveBuffer(const ReceiveBuffer&) = delete;
    ReceiveBuffer& operator=(const ReceiveBuffer&) = delete;

    // False, with errno set, when the system gave no memory.
    explicit operator bool() const { return address != MAP_FAILED; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(address); }
    std::size_t size() const { return length; }

private:
    void* address;
    std::size_t length;
};

// Owns one open directory stream.
using Directory = std::unique_ptr<DIR, decltype([](DIR* stream) { ::closedir(stream); })>;

// English month abbreviations, whatever the process locale says.
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One LIST line. The entry's own attributes (a symbolic link is not
// followed); unreadable ones show as size 0 and the current time.
std::string listLine(const std::filesystem::path& folder, const std::string& name) {
    long long size = 0;
    std::time_t modified = std::time(nullptr);
    struct stat status {};
    if (::lstat((folder / name).c_str(), &status) == 0) {
        size = static_cast<long long>(status.st_size);
        modified = status.st_mtim.tv_sec;
    }
    struct tm local {};
    ::localtime_r(&modified, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%s %02d %02d:%02d",
                  monthNames[static_cast<std::size_t>(local.tm_mon) % 12], local.tm_mday, local.tm_hour,
                  local.tm_min);
    return "-rw-r--r--   1 ftp      ftp      " + std::to_string(size) + " " + date + " " + name + "\r\n";
}

} // namespace

const FileStoreCalls& FileStoreCalls::system() {
    return systemCalls;
}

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
    if (blockSize != 0 && blocks > largest / blockSize) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(blocks * blockSize);
}

SaveOutcome FileStore::save(int dataSocket, const std::string& name, FileCheck::Format format,
                            const std::function<bool()>& stopping, UploadProgress* progress) const {
    if (!isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    SaveOutcome outcome = receiveIntoTemporary(dataSocket, name, format, stopping, progress);
    // A write, flush or read-back that failed because the file system went
    // (a drive pulled out, or unmounted lazily under the upload) is the
    // drive's removal, not a fault of the transfer.
    if (outcome.kind != SaveOutcome::Kind::saved && outcome.kind != SaveOutcome::Kind::driveRemoved &&
        !isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    return outcome;
}

SaveOutcome FileStore::receiveIntoTemporary(int dataSocket, const std::string& name, FileCheck::Format format,
                                            const std::function<bool()>& stopping,
                                            UploadProgress* progress) const {
    const std::string temporaryName = ".upload-" + Uuid::random().text() + ".tmp";
    const std::filesystem::path temporary = folder / temporaryName;
    // The folder as its path leads now: the temporary file is made and
    // removed in it, also when its file system is detached meanwhile.
    FileDescriptor directory(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return SaveOutcome::failed(errorText(errno));
    }
    FileDescriptor file(
        ::openat(directory.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        return SaveOutcome::failed(errorText(errno));
    }
    SaveOutcome outcome = SaveOutcome::driveRemoved();
    // When the drive went between the check and the create, not one byte goes
    // to whatever disk now lies under the folder's path.
    if (!drive || drive->holds(file.get())) {
        outcome = receiveInto(file, temporary, dataSocket, name, format, stopping, progress);
    }
    file.reset();
    // Whatever happened, the temporary name goes; after the rename it is
    // already gone and this changes nothing.
    ::unlinkat(directory.get(), temporaryName.c_str(), 0);
    return outcome;
}

SaveOutcome FileStore::receiveInto(FileDescriptor& file, const std::filesystem::path& temporary,
                                   int dataSocket, const std::string& name, FileCheck::Format format,
                                   const std::function<bool()>& stopping, UploadProgress* progress) const {
    const auto isStopping = [&] {
        return stopping && stopping();
    };
    // One buffer per upload; the bytes go to the file as they arrive. Moving
    // them with splice instead (one copy fewer) or a 64 KiB buffer showed no
    // gain in speed or CPU time in bench/throughput.
    ReceiveBuffer buffer(receiveBufferSize);
    if (!buffer) {
        return SaveOutcome::failed(errorText(errno));
    }
    std::int64_t total = 0;
    std::int64_t writtenBack = 0;
    for (;;) {
        ssize_t received = ::recv(dataSocket, buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A connection error or the caller's receive time-out.
            return SaveOutcome::notKept(false);
        }
        if (received == 0) {
            // The camera's end of data, or the server's shutdown of the
            // socket while stopping: only the first is a whole upload.
            if (isStopping()) {
                return SaveOutcome::notKept(false);
            }
            break;
        }
        // The chunk that would pass the limit is not written, and the rest of
        // the upload is not read.
        if (total + received > maxFileSize) {
            return SaveOutcome::notKept(true);
        }
        if (!writeAll(file.get(), buffer.data(), static_cast<std::size_t>(received))) {
            return SaveOutcome::failed(errorText(errno));
        }
        total += received;
        if (progress) {
            progress->advance(total);
        }
        // Write-back of what has arrived, while the rest still arrives. On a
        // camera's link the disk takes the bytes faster than they come, so
        // at the last byte the fsync below finds only the last step unwritten
        // and is left with the journal's commit and the disk's cache flush.
        // bench/link, 40 files of 25 MB, each 226 awaited: the wait after the
        // last byte went from 25.7 to 18.1 ms (those flushes alone: 14.6 ms),
        // and the speed from 0.940 to 0.988 of vsftpd + sync at 1 Gbit/s,
        // from 0.924 to 1.021 at 2.5 Gbit/s; on loopback, where the disk is
        // the slower side, bench/throughput moved within its noise. Only
        // started here, never waited for: a write-back failure is left for
        // the fsync to report (waiting here would consume it).
        if (total - writtenBack >= writeBackStep) {
            ::sync_file_range(file.get(), writtenBack, total - writtenBack, SYNC_FILE_RANGE_WRITE);
            writtenBack = total;
        }
    }

    ::fchmod(file.get(), 0644);
    if (calls->sync(file.get()) != 0) {
        return SaveOutcome::failed(errorText(errno));
    }
    file.reset();

    {
        std::optional<MappedFile> mapped = MappedFile::open(temporary);
        if (!mapped || !FileCheck::verify(mapped->bytes(), format)) {
            return SaveOutcome::notKept(false);
        }
    }

    // A stop during the flush or the check: the camera gets no reply and
    // sends the file again, so it is not kept now.
    if (isStopping()) {
        return SaveOutcome::notKept(false);
    }
    // The drive may have gone while the data came: unmounted lazily, it took
    // this file along, and the folder's path now leads elsewhere.
    if (!isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    std::optional<std::string> savedName = moveIntoPlace(temporary, name);
    if (!savedName) {
        return SaveOutcome::failed(errorText(errno));
    }
    // The new entry is durable only once the folder is flushed; a file that
    // may vanish in a power cut is not reported as received.
    if (!syncFolder()) {
        const int error = errno;
        ::unlink((folder / *savedName).c_str());
        return SaveOutcome::failed(errorText(error));
    }
    return SaveOutcome::saved(std::move(*savedName), total);
}

bool FileStore::syncFolder() const {
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return false;
    }
    return calls->sync(directory.get()) == 0;
}

std::optional<std::string> FileStore::moveIntoPlace(const std::filesystem::path& temporary,
                                                    const std::string& name) const {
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
        if (calls->renameNoReplace(temporary.c_str(), target.c_str()) == 0) {
            return candidate;
        }
        lastError = errno;
        if (lastError == EINVAL) {
            // The file system does not know RENAME_NOREPLACE (NFS, some FUSE
            // file systems). A hard link is just as atomic and never replaces
            // an entry; the temporary name is removed once the link stands.
            if (::link(temporary.c_str(), target.c_str()) == 0) {
                ::unlink(temporary.c_str());
                return candidate;
            }
            lastError = errno;
        }
        if (lastError != EEXIST) {
            break;
        }
    }
    errno = lastError;
    return std::nullopt;
}

std::string FileStore::listing(bool namesOnly, bool acceptRAW) const {
    Directory directory(::opendir(folder.c_str()));
    if (!directory) {
        return {};
    }
    // (composed form, name as stored): sorted by the first, the second breaks
    // ties between two spellings of one name.
    std::vector<std::pair<std::string, std::string>> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (FileCheck::formatForName(name, acceptRAW)) {
            names.emplace_back(Utf8Text::composed(name), std::move(name));
        }
    }
    directory.reset();
    std::sort(names.begin(), names.end());

    // The local time zone is the one loaded when the session began (see
    // Confinement): tzset() here would look at /etc/localtime again, and in a
    // confined thread a changed zone could not be read, leaving the whole
    // process on UTC.
    std::string text;
    for (const auto& [key, name] : names) {
        text += namesOnly ? name + "\r\n" : listLine(folder, name);
    }
    return text;
}
