#pragma once

#include "core/FTPReplies.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// How one upload ended. Every way has its own kind, and each kind its own
// final reply to the camera (reply()); every failure is a value.
struct SaveOutcome {
    enum class Kind {
        saved,        // the file is in the folder under savedName
        failed,       // a file operation failed; message is strerror(errno)
        tooLarge,     // nothing kept: the upload passed the largest file size
        incomplete,   // nothing kept: the connection failed, timed out or was stopped, or the content is cut
        driveRemoved, // nothing kept: the folder's file system is gone, or another stands in its place
    };

    // For incomplete: where the upload fell short. Said in the connection
    // log only; the camera gets the same reply either way.
    enum class Cut {
        transfer, // the connection failed, timed out or was stopped
        content,  // the data ended as an upload ends, but the file is not a whole photo
    };

    Kind kind = Kind::incomplete;
    std::string savedName;
    std::int64_t size = 0;
    std::string message;
    Cut cut = Cut::transfer;

    static SaveOutcome saved(std::string savedName, std::int64_t size) {
        return {Kind::saved, std::move(savedName), size, {}, Cut::transfer};
    }
    static SaveOutcome failed(std::string message) {
        return {Kind::failed, {}, 0, std::move(message), Cut::transfer};
    }
    static SaveOutcome tooLarge() { return {Kind::tooLarge, {}, 0, {}, Cut::transfer}; }
    static SaveOutcome incomplete(Cut cut = Cut::transfer) { return {Kind::incomplete, {}, 0, {}, cut}; }
    static SaveOutcome driveRemoved() { return {Kind::driveRemoved, {}, 0, {}, Cut::transfer}; }

    // The final reply on the control connection.
    static constexpr FTPReplies::Text reply(Kind kind) {
        switch (kind) {
        case Kind::saved:
            return FTPReplies::transferComplete;
        case Kind::failed:
            return FTPReplies::couldNotSave;
        case Kind::tooLarge:
            return FTPReplies::fileTooLarge;
        case Kind::incomplete:
            return FTPReplies::fileIncomplete;
        case Kind::driveRemoved:
            return FTPReplies::folderGoneNotKept;
        }
        return FTPReplies::couldNotSave;
    }
    FTPReplies::Text reply() const { return reply(kind); }

    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};
