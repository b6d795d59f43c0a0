#pragma once

#include "core/FolderDrive.h"
#include "core/SystemCalls.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// The destination folder: where an upload is placed under a name that never
// replaces an existing file, whether it is still on its drive, and how much
// room it has. An upload's way into it is UploadPipeline's; what the camera
// sees of it is FolderListing's. A value, copied freely; each session uses
// its own on its own thread. Never throws.
class FileStore {
public:
    static constexpr int maxNameAttempts = 9'999;

    // `calls` is kept by reference and must outlive the store.
    FileStore(std::filesystem::path folder, std::int64_t maxFileSize,
              const SystemCalls& calls = SystemCalls::real())
        : folder(std::move(folder))
        , maxFileSize(maxFileSize)
        , calls(&calls) {}
    // With `drive`, the file system the folder was on: nothing is written
    // once it is gone or another stands in its place.
    FileStore(std::filesystem::path folder, std::int64_t maxFileSize, std::optional<FolderDrive> drive,
              const SystemCalls& calls = SystemCalls::real())
        : folder(std::move(folder))
        , maxFileSize(maxFileSize)
        , drive(std::move(drive))
        , calls(&calls) {}

    // The folder's path still leads to the drive it was on (always, without a drive).
    bool isFolderPresent() const { return !drive || drive->isPresent(); }

    // Free bytes for this user on the folder's volume, the largest value when
    // the volume reports more; nothing when unknown.
    std::optional<std::int64_t> availableCapacity() const;

    // Renames the temporary file to `name`, or name-2, name-3 ... name-9999
    // (the number goes before the last dot), whichever is free first; an
    // existing entry is never replaced. Nothing, with errno of the last failed
    // rename (EEXIST when all were taken), when none could be used.
    std::optional<std::string> moveIntoPlace(const std::filesystem::path& temporary,
                                             const std::string& name) const;

    // fsync of the folder, so that a rename in it survives a power cut;
    // false with errno set when it fails.
    bool syncFolder() const;

    // The calls through which the folder is reached.
    const SystemCalls& systemCalls() const { return *calls; }

    std::filesystem::path folder;
    // The size an upload may reach.
    std::int64_t maxFileSize;
    std::optional<FolderDrive> drive;

private:
    const SystemCalls* calls;
};
