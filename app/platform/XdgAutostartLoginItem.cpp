/*
 * Keeps the app's login item as a desktop entry in the autostart folder under the user's config
 * directory. entryPath works out the location afresh on each call, and isEnabled parses the entry
 * with GLib's key file reader to check Hidden. setEnabled either deletes the entry, or creates the
 * folder and writes the text from entryText atomically. entryText names the program on its Exec
 * line through quotedExecArgument, which quotes it in two layers.
 */
#include "app/platform/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <glib.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The group whose Hidden key isEnabled reads.
constexpr const char* entryGroup = "Desktop Entry";

// Deleter for unique_ptr, so that the key file is freed on every return path of isEnabled.
struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// One argument of an Exec line: quoted whole, with the characters that stay
// special inside double quotes escaped, and '%' doubled so that it is no
// field code. The line is then escaped again as a desktop entry string.
QString quotedExecArgument(const QString& argument) {
    // First layer, the Exec quoting: an argument a$b becomes "a\$b".
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        } else if (c == u'%') {
            // A percent sign is doubled, so 50% becomes "50%%" and is not read as a field code.
            quoted += u'%';
        }
        quoted += c;
    }
    quoted += u'"';
    QString escaped;
    // Second layer, the string escaping: the backslash from the first layer is doubled, so "a\$b"
    // is written as "a\\$b". A reader of the entry undoes this layer first and then the quoting,
    // which gets back a$b. Quote characters pass through unchanged.
    for (QChar c : quoted) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString executable)
    : executable(std::move(executable)) {}

QString XdgAutostartLoginItem::entryPath() {
    // An unset, empty or relative XDG_CONFIG_HOME is ignored, as the base
    // directory rules say.
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // For example, XDG_CONFIG_HOME=conf falls back to ~/.config, the same as when the variable is
    // unset.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
        configHome = QDir::homePath() + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/autostart/org.pellicor.FTPServer.desktop");
}

bool XdgAutostartLoginItem::isEnabled() const {
    // GLib takes the file name as bytes in the local file name encoding, which encodeName
    // produces.
    QByteArray path = QFile::encodeName(entryPath());
    std::unique_ptr<GKeyFile, KeyFileFree> entry(g_key_file_new());
    // The error is not asked for, so any load failure takes the same path.
    if (!g_key_file_load_from_file(entry.get(), path.constData(), G_KEY_FILE_NONE, nullptr)) {
        // Not there, or not a key file at all: then only presence counts.
        return QFileInfo::exists(entryPath());
    }
    // A missing Hidden key, or one that is not a boolean, makes g_key_file_get_boolean return
    // false, so the entry counts as enabled.
    return !g_key_file_get_boolean(entry.get(), entryGroup, "Hidden", nullptr);
}

bool XdgAutostartLoginItem::setEnabled(bool enabled, QString* error) {
    const QString path = entryPath();
    if (!enabled) {
        // A missing file counts as success, so disabling twice returns true both times.
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
            if (error != nullptr) {
                *error = QStringLiteral("Cannot remove %1: %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            }
            return false;
        }
        return true;
    }

    std::error_code made;
    // Folders that already exist are not an error. Only a real failure sets `made`.
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString(),
                                        made);
    if (made) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot create %1: %2")
                         .arg(QFileInfo(path).absolutePath(), QString::fromStdString(made.message()));
        }
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any previous entry as it was.
    QSaveFile file(path);
    // The new text has no Hidden key, so writing over an entry that had Hidden=true enables it
    // again.
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText().toUtf8()) < 0 || !file.commit()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

QString XdgAutostartLoginItem::entryText() const {
    // An empty executable means the running program's path, read when the text is built.
    const QString program = executable.isEmpty() ? QCoreApplication::applicationFilePath() : executable;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Pellicor FTP Server\n"
                          "Exec=%1\n"
                          "Icon=org.pellicor.FTPServer\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExecArgument(program));
}
