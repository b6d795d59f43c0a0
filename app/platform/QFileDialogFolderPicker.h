#pragma once

#include "app/platform/FolderPicker.h"

// The desktop's folder chooser through QFileDialog, which uses the desktop
// portal's where there is one. Modal: blocks until answered.
class QFileDialogFolderPicker : public FolderPicker {
public:
    // `prompt` labels the accept button, `message` is the window's title. It
    // opens at `current` where that is a folder, else at the user's
    // Pictures folder, else at the home folder.
    std::optional<QString> chooseFolder(const QString& prompt, const QString& message,
                                        const std::optional<QString>& current) override;
};
