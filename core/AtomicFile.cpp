#include "core/AtomicFile.h"

#include "core/FileDescriptor.h"
#include "core/SystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace AtomicFile {

namespace {

// Writes everything or fails with errno set; a short write() sets no errno,
// so the rest is written again and the failure is the one the next call names.
int writeAll(const SystemCalls& calls, int file, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = calls.write(file, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

// Renames without ever replacing: renameat2(RENAME_NOREPLACE), or where the
// file system refuses that flag, link() then unlink(), which is as atomic.
int renameNoReplace(const SystemCalls& calls, const char* from, const char* to) {
    if (calls.renameNoReplace(from, to) == 0) {
        return 0;
    }
    if (errno != EINVAL) {
        return errno;
    }
    if (calls.link(from, to) != 0) {
        return errno;
    }
    ::unlink(from);
    return 0;
}

} // namespace

Contents read(const std::filesystem::path& file, std::size_t limit, bool makePrivate) {
    Contents contents;
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        contents.error = errno;
        return contents;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        contents.error = errno;
        return contents;
    }
    if (!S_ISREG(status.st_mode)) {
        contents.error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return contents;
    }
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) {
        contents.error = EFBIG;
        return contents;
    }
    if (makePrivate && (status.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < contents.bytes.size()) {
        ssize_t n = ::read(fd.get(), contents.bytes.data() + done, contents.bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            contents.error = errno;
            contents.bytes.clear();
            return contents;
        }
        if (n == 0) {
            break; // shrank meanwhile: what is there is what the parser sees
        }
        done += static_cast<std::size_t>(n);
    }
    contents.bytes.resize(done);
    return contents;
}

int write(const std::filesystem::path& file, std::string_view bytes, mode_t mode, Replace replace,
          const SystemCalls& calls) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // mkostemp makes the file with mode 0600 whatever the umask.
    std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return errno;
    }
    const auto fail = [&](int error) {
        fd.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    if (int error = writeAll(calls, fd.get(), bytes)) {
        return fail(error);
    }
    if (calls.sync(fd.get()) != 0) {
        return fail(errno);
    }
    if (mode != 0600) {
        // A memory card's FAT has no modes; what it answers does not matter.
        ::fchmod(fd.get(), mode);
    }
    fd.reset();
    if (replace == Replace::never) {
        if (int error = renameNoReplace(calls, temporary.c_str(), file.c_str())) {
            return fail(error);
        }
    } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return fail(errno);
    }
    // The new name is durable only once the folder is flushed.
    FileDescriptor directory(calls.open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory) {
        return errno;
    }
    if (calls.sync(directory.get()) != 0 && errno != EINVAL) {
        return errno;
    }
    return 0;
}

std::string errorText(int number) {
    return SystemCalls::errorText(number);
}

} // namespace AtomicFile
