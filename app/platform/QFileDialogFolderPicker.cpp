/*
 * Asks the user for a folder through a modal, directories-only QFileDialog and returns its path,
 * or nothing when the user cancels. The dialog's starting folder falls back step by step. For
 * example, a `current` of a removed drive's folder fails the isDir test, so it opens at Pictures,
 * or at home when that folder is unknown or missing.
 */
#include "app/platform/QFileDialogFolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString startFolder(const std::optional<QString>& current) {
    // Never the working directory, which means nothing to someone who
    // started the program from a menu.
    if (current && QFileInfo(*current).isDir()) {
        return *current;
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // An empty string means Qt found no Pictures location. A location that was never created is
    // skipped too.
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        return pictures;
    }
    return QDir::homePath();
}

} // namespace

std::optional<QString> QFileDialogFolderPicker::chooseFolder(const QString& prompt, const QString& message,
                                                             const std::optional<QString>& current) {
    // A null parent makes the dialog its own top-level window.
    QFileDialog dialog(nullptr, message, startFolder(current));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    // Directory mode selects a single folder, so the first entry is the whole answer.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
