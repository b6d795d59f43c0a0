#pragma once

#include <cstdint>
#include <string>

// The result of storing one upload. Every failure is a value.
struct SaveOutcome {
    enum class Kind {
        saved,        // the file is in the folder under savedName
        failed,       // a file operation failed; message is strerror(errno)
        notKept,      // nothing kept: tooLarge, or a failed connection, read-back or content check
        driveRemoved, // nothing kept: the folder's file system is gone, or another stands in its place
    };

    Kind kind = Kind::notKept;
    std::string savedName;
    std::int64_t size = 0;
    std::string message;
    bool tooLarge = false;

    static SaveOutcome saved(std::string savedName, std::int64_t size) {
        return {Kind::saved, std::move(savedName), size, {}, false};
    }
    static SaveOutcome failed(std::string message) {
        return {Kind::failed, {}, 0, std::move(message), false};
    }
    static SaveOutcome notKept(bool tooLarge) { return {Kind::notKept, {}, 0, {}, tooLarge}; }
    static SaveOutcome driveRemoved() { return {Kind::driveRemoved, {}, 0, {}, false}; }

    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};
