#pragma once

#include "app/CameraCertificate.h" // FTPS
#include "app/ReceiverActivity.h"
#include "app/platform/Platform.h"

#include "core/FTPServer.h"
#include "core/Log.h"
#include "core/NetworkInterface.h"
#include "core/ServerEvent.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The application's one observable state: the settings and their
// persistence, starting and stopping the server, and the activity (what the
// server's events mean for the user), which it owns and feeds. Lives on the
// main thread; every member is used there only,
// except the callback eventCallback() returns, which any thread may call.
// Each stored property has a change signal that fires after a change; an
// assignment of an equal value is stored (and saved) without a signal.
// Failures of the desktop services are logged and otherwise ignored.
class ReceiverModel : public QObject {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { failed, stopped, running };
        Kind kind = Kind::stopped;
        QString message; // for failed: the text shown to the user
        static Status failed(QString message) { return {Kind::failed, std::move(message)}; }
        static Status stopped() { return {}; }
        static Status running() { return {Kind::running, {}}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    // What the model knows of the password in the credential store.
    enum class PasswordState {
        reading,          // the store has not answered yet: no password, receiving waits
        waitingForUnlock, // the keyring shows its unlock prompt: the read waits for the
                          // user's answer, for as long as it takes, then goes on as above
        known,            // the store answered: `password` is the stored one (or is being stored)
        unreadable,       // the store could not be read (locked, failed, no answer): the stored
                          // item is left alone, and `password` is empty until the user sets one,
                          // which then lives in memory for this run
    };

    using Clock = std::chrono::system_clock;

    static constexpr int passwordLength = 10;
    static constexpr qint64 defaultPort = 2121;
    static constexpr qint64 lowestPort = 1;
    static constexpr qint64 highestPort = 65535;
    static constexpr const char* passwordAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

    // Loads the settings, asks the credential store for the password, lists
    // the interfaces and starts watching the network. With "start receiving
    // when opened", receiving starts as soon as it can: at once, when the
    // password arrives or when the chosen interface comes up, until it has
    // started or the user has started or stopped it. Every service of the
    // platform must be present.
    explicit ReceiverModel(Platform platform, QObject* parent = nullptr);
    ~ReceiverModel() override;

    // Settings; each setter saves at once.
    const std::optional<QString>& interfaceName() const { return m_interfaceName; }
    void setInterfaceName(const std::optional<QString>& name);
    qint64 port() const { return m_port; }
    void setPort(qint64 port);
    // The port cameras reach: while receiving the one the server has bound,
    // otherwise the one the next start asks for.
    qint64 listeningPort() const;
    const QString& username() const { return m_username; }
    void setUsername(const QString& username);
    const QString& password() const { return m_password; }
    // Writes it to the credential store once the store's content is known;
    // before that, and after a failed read, it lives in memory for this run.
    void setPassword(const QString& password);
    PasswordState passwordState() const { return m_passwordState; }
    bool acceptRAW() const { return m_acceptRAW; }
    void setAcceptRAW(bool accept);
    bool lockToFirstCamera() const { return m_lockToFirstCamera; }
    void setLockToFirstCamera(bool lock);
    bool startOnLaunch() const { return m_startOnLaunch; }
    void setStartOnLaunch(bool start);
    const std::optional<QString>& folder() const { return m_folder; }

    // State.
    const Status& status() const { return m_status; }
    const std::vector<NetworkInterface>& interfaces() const { return m_interfaces; }
    const std::set<QString>& connectedClients() const { return m_connectedClients; }
    const std::optional<QString>& lockedClient() const { return m_lockedClient; }
    // Counters, recent files, arriving files, notices and blocked addresses.
    ReceiverActivity& activity() { return m_activity; }
    const ReceiverActivity& activity() const { return m_activity; }
    bool isReceiving() const { return m_server != nullptr; }
    // FTPS: the encryption setting and the camera certificate.
    CameraCertificate& cameraCertificate() { return m_cameraCertificate; }

    // Computed.
    std::optional<NetworkInterface> selectedInterface() const;
    bool canStart() const;
    std::optional<QString> mainApplicationURL() const;
    // The configuration start() would build from the settings now.
    std::optional<ServerConfiguration> configuration() const;

    static QString makePassword();

    // Operations.
    void chooseFolder();
    std::optional<QString> restoreFolder();
    void setLoginItem(bool enabled);
    bool isLoginItemEnabled() const;
    // The Receive switch: both end the start-when-opened wait.
    void start();
    void stop();
    // Reads the password again after a failed read (the keyring is
    // unlocked now, say); the notice that offers it goes when it succeeds.
    void retryPasswordRead();
    void refreshInterfaces();
    void revealFolder();
    // A received photo: opened with the desktop's viewer, or shown in the file manager.
    void openFile(const QString& file);
    void showFile(const QString& file);
    void openInMainApplication();
    bool canOpenNetworkSettings() const;
    void openNetworkSettings();
    void unblock(const QString& client);
    void serveNextCamera();
    void handle(const ServerEvent& event);
    // What start() hands the server: callable from any thread, returns at
    // once. It copies the event and queues it for handle() on the main
    // thread, in the order of the calls; once the model is gone it drops it.
    FTPServer::EventHandler eventCallback() const;

Q_SIGNALS:
    void interfaceNameChanged();
    void portChanged();
    void usernameChanged();
    void passwordChanged();
    void passwordStateChanged();
    void acceptRAWChanged();
    void lockToFirstCameraChanged();
    void startOnLaunchChanged();
    void folderChanged();
    void statusChanged();
    void interfacesChanged();
    void connectedClientsChanged();
    void lockedClientChanged();

private:
    struct EventHandOff;

    void loadSettings();
    void readPassword();
    void passwordRead(const CredentialStore::Read& read);
    void adoptPassword(const QString& password);
    void setPasswordState(PasswordState state);
    // Hands the password to the credential store, one write at a time: a
    // change during a write is written after it, the latest only.
    void writePassword(const QString& password, std::function<void(bool)> stored = {});
    void writeNext();
    void startReceiving();
    // Starts when "start receiving when opened" still waits and it can.
    void startIfAsked();
    // Stores a plain setting, writes it under its key at once (also when it
    // is unchanged) and signals only a change.
    template <typename T>
    void saveSetting(T& field, const T& value, const char* key, void (ReceiverModel::*changed)());
    void setFolder(const std::optional<QString>& folder);
    void setStatus(const Status& status);
    void setConnectedClients(std::set<QString> clients);
    void setLockedClient(const std::optional<QString>& client);
    // The server found the folder's drive gone: receiving stops and says so.
    void driveRemoved();

    Platform platform;
    ReceiverActivity m_activity{*platform.bootTimer};
    Logger logger{"app"};
    CameraCertificate m_cameraCertificate{*platform.preferences, CameraCertificate::defaultFolder()}; // FTPS
    std::shared_ptr<EventHandOff> handOff;

    std::optional<QString> m_interfaceName;
    qint64 m_port = defaultPort;
    QString m_username;
    QString m_password;
    PasswordState m_passwordState = PasswordState::reading;
    struct PendingWrite {
        QString password;
        std::function<void(bool)> stored;
    };
    bool m_writing = false;
    std::optional<PendingWrite> m_nextWrite;
    bool m_writeFailureReported = false;
    // "Start receiving when opened" still waits for its chance.
    bool m_startWhenReady = false;
    bool m_acceptRAW = true;
    bool m_lockToFirstCamera = true;
    bool m_startOnLaunch = false;
    std::optional<QString> m_folder;
    Status m_status;
    std::vector<NetworkInterface> m_interfaces;
    std::set<QString> m_connectedClients;
    std::optional<QString> m_lockedClient;
    std::shared_ptr<FTPServer> m_server;
    // Where the folder's drive was mounted when it was removed: receiving
    // starts again only once a file system is mounted there again.
    std::optional<std::filesystem::path> m_removedDriveMount;
    std::unique_ptr<SleepInhibitor::Token> m_sleepActivity;
};
