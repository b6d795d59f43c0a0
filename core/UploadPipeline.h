#pragma once

#include "core/Connection.h"
#include "core/FileCheck.h"
#include "core/FileStore.h"
#include "core/SaveOutcome.h"
#include "core/UploadProgress.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class FileDescriptor;

// The way of one upload into the folder, in this order: the name (already
// accepted by FileCheck::formatForName) is taken; the bytes are received
// into a hidden temporary file (".upload-UUID.tmp", mode 0600) and handed to
// the disk as they come; the file is flushed; its content is checked
// (FileCheck::verifyFile); it is placed under a free name (FileStore); the
// folder is flushed. Only then is the upload `saved`; each other way it can
// end is a kind of SaveOutcome of its own, and nothing of it stays behind.
// Each session runs its uploads on its own thread; never throws.
class UploadPipeline {
public:
    static constexpr std::size_t receiveBufferSize = 262'144;
    // Received bytes handed to the disk at a time while an upload arrives.
    static constexpr std::int64_t writeBackStep = 1 << 20;

    // The store is kept by reference and must outlive the pipeline.
    explicit UploadPipeline(const FileStore& store)
        : store(store) {}

    // Reads the data connection until its end and stores the bytes under
    // `name` or a numbered variant of it. `stopping`, when given, is asked
    // once the data has ended and again just before the file is placed:
    // while it answers true nothing is kept, since the end of the data may be
    // the server's own shutdown of the socket rather than the camera's. With
    // a drive, `driveRemoved` when its file system is gone before the file is
    // in place, or when a write, flush or read-back fails because it went.
    // Neither closes nor shuts down the connection. `progress`, when given,
    // hears the byte count after every read.
    SaveOutcome receive(Connection& data, const std::string& name, FileCheck::Format format,
                        const std::function<bool()>& stopping = {}, UploadProgress* progress = nullptr) const;

private:
    struct Upload;

    // Once the drive is known to be there: the temporary file is made, the
    // upload goes through it, and its name goes in every case.
    SaveOutcome throughTemporaryFile(Upload& upload) const;
    // The stages in their order; each ends the upload when it fails.
    SaveOutcome receiveFlushCheckPlace(Upload& upload, FileDescriptor& file) const;
    // Reads, writes and writes back until the data ends as the camera ends
    // an upload (nothing, with the byte count in `total`), or how it ended.
    std::optional<SaveOutcome> receiveInto(Upload& upload, FileDescriptor& file, std::int64_t& total) const;
    // Mode 0644 and fsync of the received file; nothing when flushed.
    std::optional<SaveOutcome> flush(FileDescriptor& file) const;
    // Under a free name (FileStore::moveIntoPlace), then the folder flushed.
    SaveOutcome place(Upload& upload, std::int64_t size) const;

    const FileStore& store;
};
