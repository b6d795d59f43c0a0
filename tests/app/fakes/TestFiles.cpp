/*
 * Writes a test file, creating its folders first, and reports any failure as false.
 */
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>

bool writeTestFile(const QString& path, const QByteArray& content, QFile::Permissions permissions) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    QFile file(path);
    // A short write counts as a failure.
    bool written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    file.close();
    // Empty permissions leave the file's defaults untouched.
    return written && (permissions == QFile::Permissions{} || file.setPermissions(permissions));
}
