#include "app/ReceiverModel.h"

#include "app/ModelSupport.h"
#include "core/FolderDrive.h"
#include "core/NetworkInterfaces.h"
#include "core/SecureRandom.h"
#include "core/ServerError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

namespace Key {
constexpr auto interfaceName = "interface";
constexpr auto port = "port";
constexpr auto username = "username";
constexpr auto acceptRAW = "acceptRAW";
constexpr auto lockToFirstCamera = "lockToFirstCamera";
constexpr auto startOnLaunch = "startOnLaunch";
constexpr auto folderBookmark = "folderBookmark";
// Where passwords were kept before the credential store: read once, then moved.
constexpr auto legacyPassword = "password";
} // namespace Key

constexpr auto defaultUsername = "camera";

using ModelSupport::assign;
using ModelSupport::fromStd;
using ModelSupport::Overloaded;

QString driveRemovedText() {
    return ReceiverModel::tr("The folder’s drive was removed.");
}

} // namespace

// The link between the server's threads and the model. The callback posts
// only while the model is attached; the model detaches in its destructor,
// under the same lock, so no post can race with its destruction. Events
// already posted die with the model (Qt drops the queued calls of a
// destroyed context object).
struct ReceiverModel::EventHandOff {
    std::mutex lock;
    ReceiverModel* model = nullptr;
};

ReceiverModel::ReceiverModel(Platform platform, QObject* parent)
    : QObject(parent)
    , platform(std::move(platform))
    , handOff(std::make_shared<EventHandOff>()) {
    handOff->model = this;
    loadSettings();
    refreshInterfaces();
    // Each change is a task of its own on the main thread, never run inside
    // another model operation; queued calls die with the model.
    this->platform.networkMonitor->start([model = QPointer<ReceiverModel>(this)] {
        if (model) {
            QMetaObject::invokeMethod(
                model.data(), [model] { model->refreshInterfaces(); }, Qt::QueuedConnection);
        }
    });
    // Receiving waits for the password: it starts when the store answers.
    m_startWhenReady = m_startOnLaunch;
    readPassword();
}

ReceiverModel::~ReceiverModel() {
    {
        std::lock_guard guard(handOff->lock);
        handOff->model = nullptr;
    }
    // A model that goes leaves no server listening behind it.
    if (m_server) {
        m_server->stop();
    }
}

// ---- Settings

void ReceiverModel::loadSettings() {
    Preferences& preferences = *platform.preferences;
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
    const QVariant port = preferences.value(Key::port).value_or(QVariant());
    bool isNumber = false;
    m_port = port.toLongLong(&isNumber);
    if (!isNumber || m_port < lowestPort || m_port > highestPort) {
        // No server could listen on it as it stands: 0 would pick a port at random.
        logger.error("Stored port %s is not one of 1-65535; using %lld", qUtf8Printable(port.toString()),
                     static_cast<long long>(defaultPort));
        m_port = defaultPort;
    }
    auto username = preferences.value(Key::username);
    m_username = username ? username->toString() : QString::fromLatin1(defaultUsername);
    m_acceptRAW = preferences.value(Key::acceptRAW).value_or(QVariant()).toBool();
    m_lockToFirstCamera = preferences.value(Key::lockToFirstCamera).value_or(QVariant()).toBool();
    m_startOnLaunch = preferences.value(Key::startOnLaunch).value_or(QVariant()).toBool();
    m_folder = restoreFolder();
}

// ---- Password

void ReceiverModel::readPassword() {
    setPasswordState(PasswordState::reading);
    platform.credentials->readPassword(
        [model = QPointer<ReceiverModel>(this)](const CredentialStore::Read& read) {
            if (model) {
                model->m_activity.removeNotices(ReceiverActivity::Notice::Action::waitForUnlock);
                model->passwordRead(read);
            }
        },
        [model = QPointer<ReceiverModel>(this)] {
            if (model) {
                model->setPasswordState(PasswordState::waitingForUnlock);
                model->m_activity.showNotice(tr("The keyring waits to be unlocked. The camera password is "
                                                "read as soon as you unlock it."),
                                             ReceiverActivity::Notice::Action::waitForUnlock);
            }
        });
}

void ReceiverModel::passwordRead(const CredentialStore::Read& read) {
    using Kind = CredentialStore::Read::Kind;
    const auto legacy = [this]() -> QString {
        return platform.preferences->value(Key::legacyPassword).value_or(QVariant()).toString();
    };
    switch (read.kind) {
    case Kind::found:
        if (!read.password.isEmpty()) {
            // The keyring's password is the one the cameras were given, also
            // when another was set for this run while it could not be read.
            m_activity.removeNotices(ReceiverActivity::Notice::Action::retryPasswordRead);
            setPasswordState(PasswordState::known);
            adoptPassword(read.password);
            startIfAsked();
            return;
        }
        // An empty stored password is replaced, as a missing one is.
        [[fallthrough]];
    case Kind::noItem: {
        m_activity.removeNotices(ReceiverActivity::Notice::Action::retryPasswordRead);
        const bool chosen = !m_password.isEmpty(); // set by the user while the store was unknown
        setPasswordState(PasswordState::known);
        if (chosen) {
            writePassword(m_password);
        } else if (!legacy().isEmpty()) {
            adoptPassword(legacy());
            // Removed only once the credential store holds it: it may be the only copy.
            writePassword(m_password, [this](bool stored) {
                if (stored) {
                    platform.preferences->remove(Key::legacyPassword);
                }
            });
        } else {
            adoptPassword(makePassword());
            writePassword(m_password);
        }
        startIfAsked();
        return;
    }
    case Kind::locked:
    case Kind::failed:
        break;
    }
    // The item may exist: nothing is written over it. A password the user
    // chose (or an old one from the preferences) serves this run from memory.
    logger.error("Camera password not read from the keyring, the stored one is left alone: %s",
                 qUtf8Printable(read.reason));
    setPasswordState(PasswordState::unreadable);
    if (m_password.isEmpty() && !legacy().isEmpty()) {
        adoptPassword(legacy());
    }
    m_activity.showNotice(read.kind == Kind::locked
                              ? tr("The keyring is locked, so the camera password can’t be read. Unlock "
                                   "it and try again.")
                              : tr("The keyring didn’t answer, so the camera password can’t be read. Try "
                                   "again, or set a password in Settings for this session."),
                          ReceiverActivity::Notice::Action::retryPasswordRead);
    startIfAsked();
}

void ReceiverModel::retryPasswordRead() {
    if (m_passwordState == PasswordState::unreadable) {
        readPassword();
    }
}

void ReceiverModel::adoptPassword(const QString& password) {
    if (assign(m_password, password)) {
        Q_EMIT passwordChanged();
    }
}

void ReceiverModel::setPasswordState(PasswordState state) {
    if (assign(m_passwordState, state)) {
        Q_EMIT passwordStateChanged();
    }
}

void ReceiverModel::writePassword(const QString& password, std::function<void(bool)> stored) {
    if (m_writing) {
        m_nextWrite = PendingWrite{password, std::move(stored)};
        return;
    }
    m_writing = true;
    platform.credentials->writePassword(
        password, [model = QPointer<ReceiverModel>(this), stored = std::move(stored)](bool taken,
                                                                                      const QString& reason) {
            if (!model) {
                return;
            }
            model->m_writing = false;
            if (!taken && !model->m_writeFailureReported) {
                // The model keeps the password: it serves until the application quits.
                model->m_writeFailureReported = true;
                model->logger.error("Camera password not saved in the keyring, kept for this run only: %s",
                                    qUtf8Printable(reason));
                model->m_activity.addNotice(
                    tr("The camera password couldn’t be saved in the keyring; it works until "
                       "you quit."));
            }
            if (stored) {
                stored(taken);
            }
            model->writeNext();
        });
}

void ReceiverModel::writeNext() {
    if (m_nextWrite) {
        PendingWrite next = std::move(*m_nextWrite);
        m_nextWrite.reset();
        writePassword(next.password, std::move(next.stored));
    }
}

// ---- Settings

template <typename T>
void ReceiverModel::saveSetting(T& field, const T& value, const char* key, void (ReceiverModel::*changed)()) {
    bool differs = assign(field, value);
    platform.preferences->setValue(QString::fromLatin1(key), QVariant::fromValue(field));
    if (differs) {
        Q_EMIT(this->*changed)();
    }
}

void ReceiverModel::setInterfaceName(const std::optional<QString>& name) {
    bool changed = assign(m_interfaceName, name);
    if (m_interfaceName) {
        platform.preferences->setValue(Key::interfaceName, *m_interfaceName);
    } else {
        platform.preferences->remove(Key::interfaceName);
    }
    if (changed) {
        Q_EMIT interfaceNameChanged();
    }
}

void ReceiverModel::setPort(qint64 port) {
    saveSetting(m_port, port, Key::port, &ReceiverModel::portChanged);
}

void ReceiverModel::setUsername(const QString& username) {
    saveSetting(m_username, username, Key::username, &ReceiverModel::usernameChanged);
}

void ReceiverModel::setPassword(const QString& password) {
    bool changed = assign(m_password, password);
    // Only over what the store is known to hold; otherwise it lives in memory.
    if (m_passwordState == PasswordState::known) {
        writePassword(m_password);
    }
    if (changed) {
        Q_EMIT passwordChanged();
    }
    startIfAsked();
}

qint64 ReceiverModel::listeningPort() const {
    if (m_server) {
        return m_server->listeningPort();
    }
    auto next = configuration();
    return next ? next->port : std::clamp<qint64>(m_port, 0, highestPort);
}

void ReceiverModel::setAcceptRAW(bool accept) {
    saveSetting(m_acceptRAW, accept, Key::acceptRAW, &ReceiverModel::acceptRAWChanged);
}

void ReceiverModel::setLockToFirstCamera(bool lock) {
    saveSetting(m_lockToFirstCamera, lock, Key::lockToFirstCamera, &ReceiverModel::lockToFirstCameraChanged);
}

void ReceiverModel::setStartOnLaunch(bool start) {
    saveSetting(m_startOnLaunch, start, Key::startOnLaunch, &ReceiverModel::startOnLaunchChanged);
}

QString ReceiverModel::makePassword() {
    const auto alphabet = QLatin1String(passwordAlphabet);
    QString password;
    password.reserve(passwordLength);
    for (int i = 0; i < passwordLength; ++i) {
        password.append(alphabet[SecureRandom::uniform(static_cast<std::uint32_t>(alphabet.size()))]);
    }
    return password;
}

// ---- Folder

// The folder is kept as its absolute path: it never goes stale, and there
// is no access to begin or end.
std::optional<QString> ReceiverModel::restoreFolder() {
    auto saved = platform.preferences->value(Key::folderBookmark);
    if (!saved) {
        return std::nullopt;
    }
    QString path = saved->toString();
    if (!QDir::isAbsolutePath(path) || !QFileInfo(path).isDir()) {
        // The saved path stays: every launch tries it again until a folder is chosen.
        logger.error("Folder bookmark could not be resolved");
        return std::nullopt;
    }
    return path;
}

void ReceiverModel::chooseFolder() {
    auto chosen = platform.folderPicker->chooseFolder(
        tr("Choose"), tr("Photos from the camera go into this folder."), m_folder);
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    setFolder(*chosen);
    QFileInfo info(*chosen);
    if (!info.isAbsolute() || !info.isDir()) {
        // The folder serves this run; the next launch restores the saved one.
        logger.error("Bookmark not saved: %s", qUtf8Printable(tr("%1 is not a folder.").arg(*chosen)));
        return;
    }
    platform.preferences->setValue(Key::folderBookmark, QDir::cleanPath(info.absoluteFilePath()));
}

void ReceiverModel::setFolder(const std::optional<QString>& folder) {
    if (assign(m_folder, folder)) {
        m_removedDriveMount.reset();
        Q_EMIT folderChanged();
    }
}

// ---- Login item

void ReceiverModel::setLoginItem(bool enabled) {
    QString error;
    if (!platform.loginItem->setEnabled(enabled, &error)) {
        logger.error("Login item: %s", qUtf8Printable(error));
    }
}

bool ReceiverModel::isLoginItemEnabled() const {
    return platform.loginItem->isEnabled();
}

// ---- Receiving

std::optional<NetworkInterface> ReceiverModel::selectedInterface() const {
    if (!m_interfaceName) {
        return std::nullopt;
    }
    auto name = m_interfaceName->toStdString();
    auto found = std::find_if(m_interfaces.begin(), m_interfaces.end(),
                              [&](const NetworkInterface& candidate) { return candidate.name == name; });
    if (found == m_interfaces.end()) {
        return std::nullopt;
    }
    return *found;
}

bool ReceiverModel::canStart() const {
    return m_folder && selectedInterface() && !m_password.isEmpty() && !m_username.isEmpty();
}

std::optional<QString> ReceiverModel::mainApplicationURL() const {
    return platform.workspace->mainApplication();
}

std::optional<ServerConfiguration> ReceiverModel::configuration() const {
    auto selected = selectedInterface();
    if (!m_folder || !selected) {
        return std::nullopt;
    }
    auto port = static_cast<std::uint16_t>(std::clamp<qint64>(m_port, 0, highestPort));
    return ServerConfiguration(
        selected->name, port, std::filesystem::path(QFile::encodeName(*m_folder).toStdString()),
        m_username.toStdString(), m_password.toStdString(), m_acceptRAW, m_lockToFirstCamera);
}

void ReceiverModel::start() {
    m_startWhenReady = false;
    startReceiving();
}

void ReceiverModel::startIfAsked() {
    if (m_startWhenReady && m_startOnLaunch && m_status.kind != Status::Kind::running && canStart()) {
        startReceiving();
        m_startWhenReady = m_status.kind != Status::Kind::running;
    }
}

void ReceiverModel::startReceiving() {
    if (m_status.kind == Status::Kind::running) {
        return;
    }
    auto config = configuration();
    // Never with a password nobody chose (the keyring has not answered).
    if (!config || m_password.isEmpty()) {
        return;
    }
    config->ftps =
        m_cameraCertificate.settingFor(config->interfaceName); // FTPS: certificates issued as needed
    // With its drive gone, the folder's path may lead to the disk under the
    // mount point: never there.
    if (m_removedDriveMount) {
        if (!FolderDrive::isMountPoint(*m_removedDriveMount)) {
            setStatus(Status::failed(driveRemovedText()));
            return;
        }
        m_removedDriveMount.reset();
    }
    auto server = FTPServer::create(std::move(*config), eventCallback());
    try {
        server->start();
    } catch (const ServerError& error) {
        switch (error.kind()) {
        case ServerError::Kind::interfaceNotFound:
            setStatus(Status::failed(tr("The network isn’t available.")));
            return;
        case ServerError::Kind::portInUse:
            setStatus(Status::failed(tr("Port %1 is in use.").arg(error.port())));
            return;
        case ServerError::Kind::folderNotWritable:
            setStatus(Status::failed(tr("The folder can’t be written to.")));
            return;
        }
        setStatus(Status::failed(tr("The network isn’t available.")));
        return;
    } catch (const std::exception&) {
        // Anything else (no thread could be made) reads as the network.
        setStatus(Status::failed(tr("The network isn’t available.")));
        return;
    }
    m_server = std::move(server);
    setStatus(Status::running());
    setConnectedClients({});
    setLockedClient(std::nullopt);
    m_sleepActivity = platform.sleepInhibitor->inhibit(tr("Receiving photos"));
    m_server->checkFreeSpace();
}

void ReceiverModel::stop() {
    m_startWhenReady = false;
    if (m_server) {
        m_server->stop();
    }
    m_server.reset();
    m_sleepActivity.reset();
    setStatus(Status::stopped());
    setConnectedClients({});
    setLockedClient(std::nullopt);
    m_activity.clearBlocked();
    m_activity.clearArrivals();
    m_activity.removeNotices(ReceiverActivity::Notice::Action::freeSpace);
}

void ReceiverModel::driveRemoved() {
    // A late report of a server stopped since is not about this one.
    if (!m_server || !m_server->hasLostTheDrive()) {
        return;
    }
    const std::optional<FolderDrive>& drive = m_server->folderDrive();
    m_removedDriveMount = drive ? std::optional(drive->mountPoint()) : std::nullopt;
    stop();
    setStatus(Status::failed(driveRemovedText()));
}

void ReceiverModel::refreshInterfaces() {
    auto listed = platform.listInterfaces ? platform.listInterfaces() : NetworkInterfaces::list(false);
    if (assign(m_interfaces, std::move(listed))) {
        Q_EMIT interfacesChanged();
    }
    if (!m_interfaceName) {
        setInterfaceName(m_interfaces.empty() ? std::nullopt
                                              : std::optional<QString>(fromStd(m_interfaces.front().name)));
    }
    // The chosen interface may just have come up.
    startIfAsked();
}

void ReceiverModel::revealFolder() {
    if (m_folder) {
        platform.workspace->revealFolder(*m_folder);
    }
}

void ReceiverModel::openFile(const QString& file) {
    platform.workspace->openFile(file);
}

void ReceiverModel::showFile(const QString& file) {
    platform.workspace->showFile(file);
}

void ReceiverModel::openInMainApplication() {
    if (m_folder && mainApplicationURL()) {
        platform.workspace->openInMainApplication(*m_folder);
    }
}

bool ReceiverModel::canOpenNetworkSettings() const {
    return platform.workspace->hasNetworkSettings();
}

void ReceiverModel::openNetworkSettings() {
    platform.workspace->openNetworkSettings();
}

void ReceiverModel::unblock(const QString& client) {
    if (m_server) {
        m_server->unblock(client.toStdString());
    }
    m_activity.unblock(client);
}

void ReceiverModel::serveNextCamera() {
    if (m_server) {
        m_server->releaseLockedClient();
    }
    setLockedClient(std::nullopt);
}

void ReceiverModel::setStatus(const Status& status) {
    if (assign(m_status, status)) {
        Q_EMIT statusChanged();
    }
}

void ReceiverModel::setConnectedClients(std::set<QString> clients) {
    if (assign(m_connectedClients, std::move(clients))) {
        Q_EMIT connectedClientsChanged();
    }
}

void ReceiverModel::setLockedClient(const std::optional<QString>& client) {
    if (assign(m_lockedClient, client)) {
        Q_EMIT lockedClientChanged();
    }
}

// ---- Server events

FTPServer::EventHandler ReceiverModel::eventCallback() const {
    return [handOff = handOff](const ServerEvent& event) {
        std::lock_guard guard(handOff->lock);
        if (ReceiverModel* model = handOff->model) {
            QMetaObject::invokeMethod(
                model, [model, event] { model->handle(event); }, Qt::QueuedConnection);
        }
    };
}

void ReceiverModel::handle(const ServerEvent& event) {
    std::visit(Overloaded{
                   [this](const ServerEvent::Connected& connected) {
                       if (m_connectedClients.insert(fromStd(connected.client)).second) {
                           Q_EMIT connectedClientsChanged();
                       }
                   },
                   [this](const ServerEvent::Locked& locked) { setLockedClient(fromStd(locked.client)); },
                   [this](const ServerEvent::Disconnected& disconnected) {
                       if (m_connectedClients.erase(fromStd(disconnected.client)) > 0) {
                           Q_EMIT connectedClientsChanged();
                       }
                   },
                   [this](const ServerEvent::DriveRemoved&) { driveRemoved(); },
                   [](const auto&) {},
               },
               event.value);
    // The free space matters while receiving; a late report of a stopped server is stale.
    if (std::holds_alternative<ServerEvent::FreeSpace>(event.value) && !m_server) {
        return;
    }
    m_activity.handle(event);
}
