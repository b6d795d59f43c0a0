/*
 * Reads a small whole file into memory after checking its type and size, and writes one by
 * building it under a random hidden name in the same folder, flushing it, then renaming it onto
 * the target and flushing the folder. Opening goes through the SystemCalls object passed in, and
 * for write so do writing, flushing and renaming, so those calls can be replaced; every failure
 * comes back as an errno value.
 */
#include "core/AtomicFile.h"

#include "core/FileDescriptor.h"
#include "core/SystemCalls.h"
#include "core/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace AtomicFile {

Contents read(const std::filesystem::path& file, std::size_t limit, bool makePrivate,
              const SystemCalls& calls) {
    Contents contents;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, instead of
    // reading whatever it points to.
    FileDescriptor fd(calls.open(AT_FDCWD, file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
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
    // The size is checked before anything is allocated, so a file one byte over `limit` gets EFBIG
    // with nothing read; a limit of 0 accepts only empty files.
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) {
        contents.error = EFBIG;
        return contents;
    }
    // 077 covers the group and other bits: for 0644, 0644 & 077 is 044, so the file is made 0600
    // before its bytes are read.
    if (makePrivate && (status.st_mode & 077) != 0) {
        ::fchmod(fd.get(), 0600);
    }
    contents.bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < contents.bytes.size()) {
        ssize_t n = ::read(fd.get(), contents.bytes.data() + done, contents.bytes.size() - done);
        // A read interrupted by a signal is retried without counting anything.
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
    // Trims the buffer when the file shrank: a stat size of 100 followed by 60 bytes and then end
    // of file leaves 60 bytes.
    contents.bytes.resize(done);
    return contents;
}

int write(const std::filesystem::path& file, std::string_view bytes, mode_t mode, Replace replace,
          const SystemCalls& calls) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Made exclusively under a random name, 0600 from the start (the umask
    // only takes bits away).
    const std::string temporary =
        (folder / ("." + file.filename().string() + "." + Uuid::random().text() + ".tmp")).string();
    // O_EXCL makes a clash with an existing name fail with EEXIST rather than open that file.
    FileDescriptor fd(calls.open(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        return errno;
    }
    // Closes before unlinking, so no temporary file is left behind by any failure after it was
    // created.
    const auto fail = [&](int error) {
        fd.reset();
        ::unlink(temporary.c_str());
        return error;
    };
    if (!calls.writeAll(fd.get(), bytes.data(), bytes.size())) {
        return fail(errno);
    }
    if (calls.sync(fd.get()) != 0) {
        return fail(errno);
    }
    if (mode != 0600) {
        // A memory card's FAT has no modes; what it answers does not matter.
        ::fchmod(fd.get(), mode);
    }
    fd.reset();
    // With Replace::never an existing target makes the move fail, and the temporary file is
    // removed by fail.
    const int moved = replace == Replace::never ? calls.moveWithoutReplacing(temporary.c_str(), file.c_str())
                                                : calls.rename(temporary.c_str(), file.c_str());
    if (moved != 0) {
        return fail(errno);
    }
    // The new name is durable only once the folder is flushed.
    FileDescriptor directory(calls.open(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory) {
        return errno;
    }
    // Some file systems answer EINVAL to flushing a folder, which is taken as success. Failures
    // from here on return errno even though the target already holds the new bytes.
    if (calls.sync(directory.get()) != 0 && errno != EINVAL) {
        return errno;
    }
    return 0;
}

} // namespace AtomicFile
