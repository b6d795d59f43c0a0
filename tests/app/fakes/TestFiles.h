#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Writes a small file for a test (a script, a desktop entry), making its
// folder first; false when anything fails.
bool writeTestFile(const QString& path, const QByteArray& content, QFile::Permissions permissions = {});
