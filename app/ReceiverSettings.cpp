/*
 * Loads the user's settings from the preferences once, at construction, and writes each later
 * change back at once. Plain settings go through save(), which writes under its key even when
 * unchanged and signals only a difference. The interface name's key is removed when the name is
 * cleared, and cameraReceived only ever turns on. The folder is kept as a cleaned absolute path,
 * restored only while it still names a directory, and a folder picked this run serves at once even
 * when it cannot be saved.
 */
#include "app/ReceiverSettings.h"

#include "app/ModelSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>

namespace {

namespace Key {
constexpr auto interfaceName = "interface";
constexpr auto port = "port";
constexpr auto username = "username";
constexpr auto acceptRAW = "acceptRAW";
constexpr auto lockToFirstCamera = "lockToFirstCamera";
constexpr auto startOnLaunch = "startOnLaunch";
constexpr auto folderBookmark = "folderBookmark";
constexpr auto legacyPassword = "password";
constexpr auto cameraReceived = "cameraReceived";
} // namespace Key

constexpr auto defaultUsername = "camera";

using ModelSupport::assign;

} // namespace

ReceiverSettings::ReceiverSettings(Preferences& preferences, FolderPicker& folderPicker, QObject* parent)
    : QObject(parent)
    , preferences(preferences)
    , folderPicker(folderPicker) {
    load();
}

void ReceiverSettings::load() {
    firstRun = !preferences.hasStoredValues();
    preferences.registerDefaults({
        {Key::port, defaultPort},
        {Key::username, QString::fromLatin1(defaultUsername)},
        {Key::acceptRAW, true},
        {Key::lockToFirstCamera, true},
        {Key::startOnLaunch, false},
    });
    if (auto name = preferences.value(Key::interfaceName)) {
        m_interfaceName = name->toString();
    }
    // A missing value becomes an invalid QVariant, which fails the number check below like any
    // non-number does.
    const QVariant port = preferences.value(Key::port).value_or(QVariant());
    bool isNumber = false;
    m_port = port.toLongLong(&isNumber);
    // Example: a stored "70000" parses, but 70000 > 65535, so 2121 is used; "abc" fails isNumber
    // and ends the same way.
    if (!isNumber || m_port < lowestPort || m_port > highestPort) {
        // No server could listen on it as it stands: 0 would pick a port at random.
        logger.error("Stored port %s is not one of 1-65535; using %lld", qUtf8Printable(port.toString()),
                     static_cast<long long>(defaultPort));
        m_port = defaultPort;
    }
    auto username = preferences.value(Key::username);
    m_username = username ? username->toString() : QString::fromLatin1(defaultUsername);
    // An absent key gives an invalid QVariant, whose toBool() is false.
    m_acceptRAW = preferences.value(Key::acceptRAW).value_or(QVariant()).toBool();
    m_lockToFirstCamera = preferences.value(Key::lockToFirstCamera).value_or(QVariant()).toBool();
    m_startOnLaunch = preferences.value(Key::startOnLaunch).value_or(QVariant()).toBool();
    m_folder = restoreFolder();
    m_cameraReceived = preferences.value(Key::cameraReceived).value_or(QVariant()).toBool();
}

template <typename T>
void ReceiverSettings::save(T& field, const T& value, const char* key, void (ReceiverSettings::*changed)()) {
    // The field is written to the preferences whatever assign reports; only the signal depends on
    // a difference.
    bool differs = assign(field, value);
    preferences.setValue(QString::fromLatin1(key), QVariant::fromValue(field));
    if (differs) {
        Q_EMIT(this->*changed)();
    }
}

void ReceiverSettings::setInterfaceName(const std::optional<QString>& name) {
    bool changed = assign(m_interfaceName, name);
    // Clearing the name removes the key rather than storing an empty value.
    if (m_interfaceName) {
        preferences.setValue(Key::interfaceName, *m_interfaceName);
    } else {
        preferences.remove(Key::interfaceName);
    }
    if (changed) {
        Q_EMIT interfaceNameChanged();
    }
}

void ReceiverSettings::setPort(qint64 port) {
    save(m_port, port, Key::port, &ReceiverSettings::portChanged);
}

void ReceiverSettings::setUsername(const QString& username) {
    save(m_username, username, Key::username, &ReceiverSettings::usernameChanged);
}

void ReceiverSettings::setAcceptRAW(bool accept) {
    save(m_acceptRAW, accept, Key::acceptRAW, &ReceiverSettings::acceptRAWChanged);
}

void ReceiverSettings::setLockToFirstCamera(bool lock) {
    save(m_lockToFirstCamera, lock, Key::lockToFirstCamera, &ReceiverSettings::lockToFirstCameraChanged);
}

void ReceiverSettings::setStartOnLaunch(bool start) {
    save(m_startOnLaunch, start, Key::startOnLaunch, &ReceiverSettings::startOnLaunchChanged);
}

void ReceiverSettings::setCameraReceived() {
    // Once true, repeated deliveries neither write nor signal again.
    if (m_cameraReceived) {
        return;
    }
    m_cameraReceived = true;
    preferences.setValue(Key::cameraReceived, true);
    Q_EMIT cameraReceivedChanged();
}

QString ReceiverSettings::legacyPassword() const {
    return preferences.value(Key::legacyPassword).value_or(QVariant()).toString();
}

void ReceiverSettings::removeLegacyPassword() {
    preferences.remove(Key::legacyPassword);
}

// The folder is kept as its absolute path: it never goes stale, and there
// is no access to begin or end.
std::optional<QString> ReceiverSettings::restoreFolder() {
    auto saved = preferences.value(Key::folderBookmark);
    if (!saved) {
        return std::nullopt;
    }
    QString path = saved->toString();
    // Relative paths and paths that are no longer directories are refused, but the key is left
    // untouched.
    if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) {
        // The saved path stays: every launch tries it again until a folder is chosen.
        logger.error("Folder bookmark could not be resolved");
        return std::nullopt;
    }
    return path;
}

void ReceiverSettings::chooseFolder() {
    auto chosen =
        folderPicker.chooseFolder(tr("Choose"), tr("Photos from the camera go into this folder."), m_folder);
    // A cancelled dialog or an empty answer keeps the current folder.
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    // Set before the check below, so the chosen folder serves this run even if it cannot be saved.
    setFolder(*chosen);
    QFileInfo info(*chosen);
    if (!info.isAbsolute() || !info.isDir()) {
        // The folder serves this run; the next launch restores the saved one.
        logger.error("Bookmark not saved: %s", qUtf8Printable(tr("%1 is not a folder.").arg(*chosen)));
        return;
    }
    // Example: "/home/u/./Photos/" is stored as "/home/u/Photos".
    preferences.setValue(Key::folderBookmark, QDir::cleanPath(info.absoluteFilePath()));
}

void ReceiverSettings::setFolder(const std::optional<QString>& folder) {
    // Does not touch the preferences; only chooseFolder() writes the folder's key.
    if (assign(m_folder, folder)) {
        Q_EMIT folderChanged();
    }
}
