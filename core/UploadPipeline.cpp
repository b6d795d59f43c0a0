#include "core/UploadPipeline.h"

#include "core/FileDescriptor.h"
#include "core/Uuid.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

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

} // namespace

struct UploadPipeline::Upload {
    Connection& data;
    const std::string& name;
    FileCheck::Format format;
    const std::function<bool()>& stopping;
    UploadProgress* progress;
    std::filesystem::path temporary;

    bool isStopping() const { return stopping && stopping(); }
};

SaveOutcome UploadPipeline::receive(Connection& data, const std::string& name, FileCheck::Format format,
                                    const std::function<bool()>& stopping, UploadProgress* progress) const {
    if (!store.isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    Upload upload{data, name, format, stopping, progress, {}};
    SaveOutcome outcome = throughTemporaryFile(upload);
    // A write, flush or read-back that failed because the file system went
    // (a drive pulled out, or unmounted lazily under the upload) is the
    // drive's removal, not a fault of the transfer.
    if (outcome.kind != SaveOutcome::Kind::saved && outcome.kind != SaveOutcome::Kind::driveRemoved &&
        !store.isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    return outcome;
}

SaveOutcome UploadPipeline::throughTemporaryFile(Upload& upload) const {
    const SystemCalls& calls = store.systemCalls();
    const std::string temporaryName = ".upload-" + Uuid::random().text() + ".tmp";
    upload.temporary = store.folder / temporaryName;
    // The folder as its path leads now: the temporary file is made and
    // removed in it, also when its file system is detached meanwhile.
    FileDescriptor directory(calls.open(AT_FDCWD, store.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory) {
        return SaveOutcome::failed(SystemCalls::errorText(errno));
    }
    FileDescriptor file(
        calls.open(directory.get(), temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file) {
        return SaveOutcome::failed(SystemCalls::errorText(errno));
    }
    SaveOutcome outcome = SaveOutcome::driveRemoved();
    // When the drive went between the check and the create, not one byte goes
    // to whatever disk now lies under the folder's path.
    if (!store.drive || store.drive->holds(file.get())) {
        outcome = receiveFlushCheckPlace(upload, file);
    }
    file.reset();
    // Whatever happened, the temporary name goes; after the rename it is
    // already gone and this changes nothing.
    ::unlinkat(directory.get(), temporaryName.c_str(), 0);
    return outcome;
}

SaveOutcome UploadPipeline::receiveFlushCheckPlace(Upload& upload, FileDescriptor& file) const {
    std::int64_t size = 0;
    if (std::optional<SaveOutcome> ended = receiveInto(upload, file, size)) {
        return *ended;
    }
    if (std::optional<SaveOutcome> ended = flush(file)) {
        return *ended;
    }
    file.reset();
    if (!FileCheck::verifyFile(upload.temporary, upload.format)) {
        return SaveOutcome::incomplete(SaveOutcome::Cut::content);
    }
    // A stop during the flush or the check: the camera gets no reply and
    // sends the file again, so it is not kept now.
    if (upload.isStopping()) {
        return SaveOutcome::incomplete();
    }
    return place(upload, size);
}

std::optional<SaveOutcome> UploadPipeline::receiveInto(Upload& upload, FileDescriptor& file,
                                                       std::int64_t& total) const {
    // One buffer per upload; the bytes go to the file as they arrive. Moving
    // them with splice instead (one copy fewer) or a 64 KiB buffer showed no
    // gain in speed or CPU time in bench/throughput.
    ReceiveBuffer buffer(receiveBufferSize);
    if (!buffer) {
        return SaveOutcome::failed(SystemCalls::errorText(errno));
    }
    total = 0;
    std::int64_t writtenBack = 0;
    for (;;) {
        const Connection::Read read = upload.data.read(buffer.data(), buffer.size());
        using Kind = Connection::Read::Kind;
        if (read.kind == Kind::timedOut || read.kind == Kind::failed) {
            // A connection error or the receive time limit.
            return SaveOutcome::incomplete();
        }
        if (read.kind == Kind::ended || read.kind == Kind::closed) {
            // The camera's end of data, or the server's shutdown of the
            // socket while stopping: only the first is a whole upload.
            if (upload.isStopping()) {
                return SaveOutcome::incomplete();
            }
            return std::nullopt;
        }
        const auto received = static_cast<std::int64_t>(read.size);
        // The chunk that would pass the limit is not written, and the rest of
        // the upload is not read.
        if (total + received > store.maxFileSize) {
            return SaveOutcome::tooLarge();
        }
        if (!store.systemCalls().writeAll(file.get(), buffer.data(), read.size)) {
            return SaveOutcome::failed(SystemCalls::errorText(errno));
        }
        total += received;
        if (upload.progress) {
            upload.progress->advance(total);
        }
        // Write-back of what has arrived, while the rest still arrives. On a
        // camera's link the disk takes the bytes faster than they come, so
        // at the last byte the fsync of the flush finds only the last step
        // unwritten and is left with the journal's commit and the disk's cache
        // flush. bench/link, 40 files of 25 MB, each 226 awaited: the wait
        // after the last byte went from 25.7 to 18.1 ms (those flushes alone:
        // 14.6 ms), and the speed from 0.940 to 0.988 of vsftpd + sync at
        // 1 Gbit/s, from 0.924 to 1.021 at 2.5 Gbit/s; on loopback, where the
        // disk is the slower side, bench/throughput moved within its noise.
        // Only started here, never waited for: a write-back failure is left
        // for the fsync to report (waiting here would consume it).
        if (total - writtenBack >= writeBackStep) {
            store.systemCalls().writeBack(file.get(), writtenBack, total - writtenBack);
            writtenBack = total;
        }
    }
}

std::optional<SaveOutcome> UploadPipeline::flush(FileDescriptor& file) const {
    ::fchmod(file.get(), 0644);
    if (store.systemCalls().sync(file.get()) != 0) {
        return SaveOutcome::failed(SystemCalls::errorText(errno));
    }
    return std::nullopt;
}

SaveOutcome UploadPipeline::place(Upload& upload, std::int64_t size) const {
    // The drive may have gone while the data came: unmounted lazily, it took
    // this file along, and the folder's path now leads elsewhere.
    if (!store.isFolderPresent()) {
        return SaveOutcome::driveRemoved();
    }
    std::optional<std::string> savedName = store.moveIntoPlace(upload.temporary, upload.name);
    if (!savedName) {
        return SaveOutcome::failed(SystemCalls::errorText(errno));
    }
    // The new entry is durable only once the folder is flushed; a file that
    // may vanish in a power cut is not reported as received.
    if (!store.syncFolder()) {
        const int error = errno;
        ::unlink((store.folder / *savedName).c_str());
        return SaveOutcome::failed(SystemCalls::errorText(error));
    }
    return SaveOutcome::saved(std::move(*savedName), size);
}
