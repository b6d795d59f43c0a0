#pragma once

#include "app/CameraCertificate.h"
#include "app/CameraPassword.h"
#include "app/ConnectionLog.h"
#include "app/ReceiverActivity.h"
#include "app/ReceiverSettings.h"
#include "app/Receiving.h"
#include "app/platform/Platform.h"

#include "core/FTPServer.h"
#include "core/Log.h"
#include "core/NetworkInterface.h"
#include "core/ServerEvent.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// The application's one observable state, the one the views read. It hands
// its jobs to rooms of their own and ties them together: the settings and
// their persistence (ReceiverSettings), the password and the keyring
// (CameraPassword), receiving and the network (Receiving), and what the
// server's events mean for the user (ReceiverActivity). Lives on the main
// thread; every member is used there only, except the callback
// eventCallback() returns, which any thread may call. Each stored property
// has a change signal that fires after a change; an assignment of an equal
// value is stored (and saved) without a signal. Failures of the desktop
// services are logged; where the user asked to show or open something, a
// notice says so too.
class ReceiverModel : public QObject {
    Q_OBJECT

public:
    using Status = Receiving::Status;
    using PasswordState = CameraPassword::State;

    // Loads the settings, asks the credential store for the password, lists
    // the interfaces and starts watching the network. With "start receiving
    // when opened", receiving starts as soon as it can: at once, when the
    // password arrives or when the chosen interface comes up, until it has
    // started or the user has started or stopped it. Every service of the
    // platform must be present.
    explicit ReceiverModel(Platform platform, QObject* parent = nullptr);
    ~ReceiverModel() override;

    // Settings; each setter saves at once.
    const std::optional<QString>& interfaceName() const { return settings.interfaceName(); }
    void setInterfaceName(const std::optional<QString>& name) { settings.setInterfaceName(name); }
    qint64 port() const { return settings.port(); }
    void setPort(qint64 port) { settings.setPort(port); }
    // The port cameras reach: while receiving the one the server has bound,
    // otherwise the one the next start asks for.
    qint64 listeningPort() const;
    const QString& username() const { return settings.username(); }
    void setUsername(const QString& username) { settings.setUsername(username); }
    const QString& password() const { return m_password.password(); }
    // Writes it to the credential store once the store's content is known;
    // before that, and after a failed read, it lives in memory for this run.
    void setPassword(const QString& password);
    PasswordState passwordState() const { return m_password.state(); }
    bool acceptRAW() const { return settings.acceptRAW(); }
    void setAcceptRAW(bool accept) { settings.setAcceptRAW(accept); }
    bool lockToFirstCamera() const { return settings.lockToFirstCamera(); }
    void setLockToFirstCamera(bool lock) { settings.setLockToFirstCamera(lock); }
    bool startOnLaunch() const { return settings.startOnLaunch(); }
    void setStartOnLaunch(bool start) { settings.setStartOnLaunch(start); }
    const std::optional<QString>& folder() const { return settings.folder(); }
    // Nothing was stored before this launch: the first time the user meets the application.
    bool isFirstRun() const { return settings.isFirstRun(); }
    // A camera has delivered a photo at some time, remembered across runs.
    bool cameraReceived() const { return settings.cameraReceived(); }

    // State.
    const Status& status() const { return receiving.status(); }
    const std::vector<NetworkInterface>& interfaces() const { return receiving.interfaces(); }
    // Cameras connected and locked, counters, recent files, arriving files,
    // notices and blocked addresses.
    ReceiverActivity& activity() { return m_activity; }
    const ReceiverActivity& activity() const { return m_activity; }
    // FTPS: the encryption setting and the camera certificate.
    CameraCertificate& cameraCertificate() { return m_cameraCertificate; }
    // Every camera's conversation, collected for as long as the application runs.
    ConnectionLog& connectionLog() { return m_connectionLog; }

    // What the chosen interface's link is like now.
    enum class Link {
        none,      // no interface chosen, or it is down or gone
        ready,     // listed with an address and a carrier
        cableOut,  // no carrier: a running server waits, and serves again once it is back
        noAddress, // plugged in without an IPv4 address: no start; a running server waits for one
    };

    // Computed.
    std::optional<NetworkInterface> selectedInterface() const;
    // The chosen interface as the system has it now: the listed one, or one
    // that the list leaves out for its missing cable or address.
    std::optional<NetworkInterface> chosenInterface() const;
    Link chosenLink() const;
    // A folder, a listed interface with an address, a user name and a password.
    bool canStart() const;
    std::optional<QString> mainApplicationURL() const;
    // The configuration start() would build from the settings now.
    std::optional<ServerConfiguration> configuration() const;

    // Operations.
    void chooseFolder() { settings.chooseFolder(); }
    void setLoginItem(bool enabled);
    bool isLoginItemEnabled() const;
    // The Receive switch: both end the start-when-opened wait.
    void start();
    void stop();
    // Reads the password again after a failed read (the keyring is
    // unlocked now, say); the notice that offers it goes when it succeeds.
    void retryPasswordRead() { m_password.retry(); }
    void refreshInterfaces();
    // Where the desktop cannot do it (no file manager, no viewer), a notice says so.
    void revealFolder();
    // A received photo: opened with the desktop's viewer, or shown in the file manager.
    void openFile(const QString& file);
    void showFile(const QString& file);
    void openInMainApplication();
    bool canOpenNetworkSettings() const;
    void openNetworkSettings();
    void unblock(const QString& client) { receiving.unblock(client); }
    void serveNextCamera() { receiving.serveNextCamera(); }
    void handle(const ServerEvent& event) { receiving.handle(event); }
    // What start() hands the server: callable from any thread, returns at
    // once. It copies the event and queues it for handle() on the main
    // thread, in the order of the calls; once the model is gone it drops it.
    FTPServer::EventHandler eventCallback() const { return receiving.eventCallback(); }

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
    void cameraReceivedChanged();
    void statusChanged();
    // The list, or the link of the chosen interface, changed.
    void interfacesChanged();

private:
    void startReceiving();
    // Starts when "start receiving when opened" still waits and it can.
    void startIfAsked();
    // Looks up the chosen interface when the list leaves it out; true when that changed.
    bool refreshUnlistedChoice();

    Platform platform;
    Logger logger{"app"};
    ReceiverActivity m_activity{*platform.bootTimer};
    ReceiverSettings settings{*platform.preferences, *platform.folderPicker};
    CameraPassword m_password{*platform.credentials, settings, m_activity};
    Receiving receiving{*platform.sleepInhibitor, *platform.networkMonitor, platform.listInterfaces,
                        m_activity};
    // The FTPS setting and the certificates of the camera's connection.
    CameraCertificate m_cameraCertificate{*platform.preferences, CameraCertificate::defaultFolder()};
    ConnectionLog m_connectionLog;
    // "Start receiving when opened" still waits for its chance.
    bool startWhenReady = false;
    // The chosen interface while the list leaves it out and it is up
    // without a carrier or an address.
    std::optional<NetworkInterface> unlistedChoice;
};
