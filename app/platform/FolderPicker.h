#pragma once

#include <QString>

#include <optional>

// Asks the user for a destination folder; blocks until answered.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // The chosen folder's absolute path, or nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& prompt, const QString& message) = 0;
};
