#pragma once

#include "core/FileCheck.h"
#include "core/FileDescriptor.h"
#include "core/FolderDrive.h"
#include "core/SaveOutcome.h"
#include "core/UploadProgress.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

struct statvfs;

// The file-system calls the store makes where a test must be able to make
// them fail without a real failing file system. The defaults are the system's.
struct FileStoreCalls {
    // renameat2(RENAME_NOREPLACE) of absolute paths; -1 with errno on failure.
    int (*renameNoReplace)(const char* from, const char* to);
    // statvfs of the folder; -1 with errno on failure.
    int (*statFileSystem)(const char* path, struct statvfs* out);
    // fsync of the received file and, after the rename, of the folder; -1 with errno on failure.
    int (*sync)(int descriptor);

    static const FileStoreCalls& system();
};

// The destination folder as an FTP session sees it: receives an upload into a
// hidden temporary file and moves it into place only once it is flushed and
// checked, never replacing an existing file; tells the free space; lists the
// folder. A value, copied freely; each session calls its own on its own
// thread. Never throws.
class FileStore {
public:
    static constexpr std::size_t receiveBufferSize = 262'144;
    // Received bytes handed to the disk at a time while an upload arrives.
    static constexpr std::int64_t writeBackStep = 1 << 20;
    static constexpr int maxNameAttempts = 9'999;

    // `calls` is kept by reference and must outlive the store.
    FileStore(std::filesystem::path folder, std::int64_t maxFileSize,
              const FileStoreCalls& calls = FileStoreCalls::system())
        : folder(std::move(folder))
        , maxFileSize(maxFileSize)
        , calls(&calls) {}
    // With `drive`, the file system the folder was on: nothing is written
    // once it is gone or another stands in its place.
    FileStore(std::filesystem::path folder, std::int64_t maxFileSize, std::optional<FolderDrive> drive,
              const FileStoreCalls& calls = FileStoreCalls::system())
        : folder(std::move(folder))
        , maxFileSize(maxFileSize)
        , drive(std::move(drive))
        , calls(&calls) {}

    // The folder's path still leads to the drive it was on (always, without a drive).
    bool isFolderPresent() const { return !drive || drive->isPresent(); }

    // Free bytes for this user on the folder's volume, the largest value when
    // the volume reports more; nothing when unknown.
    std::optional<std::int64_t> availableCapacity() const;

    // Reads the connected data socket until the peer closes it and stores the
    // bytes under `name` (already accepted by FileCheck::formatForName) or a
    // numbered variant of it. The file and the folder are flushed before it
    // returns `saved`. `stopping`, when given, is asked once the data has
    // ended and again just before the rename: while it answers true nothing
    // is kept, since the end of the data may be the server's own shutdown of
    // the socket rather than the camera's. With a drive, `driveRemoved` when
    // its file system is gone before the file is in place, or when a write,
    // flush or read-back fails because it went. Neither closes nor shuts down
    // the socket.
    // `progress`, when given, hears the byte count after every receive.
    SaveOutcome save(int dataSocket, const std::string& name, FileCheck::Format format,
                     const std::function<bool()>& stopping = {}, UploadProgress* progress = nullptr) const;

    // The LIST (namesOnly false) or NLST text of the folder's photo files.
    std::string listing(bool namesOnly, bool acceptRAW) const;

    // Renames the temporary file to `name`, or name-2, name-3 ... name-9999
    // (the number goes before the last dot), whichever is free first; an
    // existing entry is never replaced. Nothing, with errno of the last failed
    // rename (EEXIST when all were taken), when none could be used.
    std::optional<std::string> moveIntoPlace(const std::filesystem::path& temporary,
                                             const std::string& name) const;

    std::filesystem::path folder;
    std::int64_t maxFileSize;
    std::optional<FolderDrive> drive;

private:
    // save() once the drive is known to be there: make the temporary file,
    // receive, flush, check, move; the temporary name goes in every case.
    SaveOutcome receiveIntoTemporary(int dataSocket, const std::string& name, FileCheck::Format format,
                                     const std::function<bool()>& stopping, UploadProgress* progress) const;
    // save() once the temporary file is open: receive, flush, check, move.
    SaveOutcome receiveInto(FileDescriptor& file, const std::filesystem::path& temporary, int dataSocket,
                            const std::string& name, FileCheck::Format format,
                            const std::function<bool()>& stopping, UploadProgress* progress) const;
    // fsync of the folder, so that the rename survives a power cut.
    bool syncFolder() const;

    const FileStoreCalls* calls;
};
