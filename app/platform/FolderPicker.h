#pragma once

#include <QString>

#include <optional>

// Asks the user for a destination folder; blocks until answered.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // The chosen folder's absolute path, or nothing when cancelled. The
    // chooser opens at `current` (the folder chosen before) where it exists.
    virtual std::optional<QString> chooseFolder(const QString& prompt, const QString& message,
                                                const std::optional<QString>& current) = 0;
};
