#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

// What the folder looks like from the camera's side: the LIST and NLST
// texts of its photo files and the SIZE and MDTM values of one of them.
// Only names the server would itself accept are shown. Reads the folder
// each time; safe from any thread.
class FolderListing {
public:
    explicit FolderListing(std::filesystem::path folder)
        : folder(std::move(folder)) {}

    // The LIST (namesOnly false) or NLST text of the folder's photo files,
    // sorted by their composed form; empty when the folder cannot be read.
    std::string text(bool namesOnly, bool acceptRAW) const;

    // The SIZE value of the entry `name` (its own attributes: a symbolic link
    // is not followed), in bytes; nothing when it is not an accepted photo
    // name or cannot be read.
    std::optional<std::string> size(const std::string& name, bool acceptRAW) const;
    // The MDTM value of the entry: its modification time in UTC, YYYYMMDDHHMMSS.
    std::optional<std::string> modificationTime(const std::string& name, bool acceptRAW) const;

private:
    std::filesystem::path folder;
};
