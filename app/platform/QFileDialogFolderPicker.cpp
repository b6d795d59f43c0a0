#include "QFileDialogFolderPicker.h"

#include <QFileDialog>

std::optional<QString> QFileDialogFolderPicker::chooseFolder(const QString& prompt, const QString& message) {
    QFileDialog dialog(nullptr, message);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}
