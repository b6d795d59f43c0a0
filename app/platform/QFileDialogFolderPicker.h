#pragma once

#include "FolderPicker.h"

// The desktop's folder chooser through QFileDialog, which uses the desktop
// portal's where there is one. Modal: blocks until answered.
class QFileDialogFolderPicker : public FolderPicker {
public:
    // `prompt` labels the accept button, `message` is the window's title.
    std::optional<QString> chooseFolder(const QString& prompt, const QString& message) override;
};
