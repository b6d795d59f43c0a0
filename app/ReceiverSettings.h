#pragma once

#include "app/platform/FolderPicker.h"
#include "app/platform/Preferences.h"

#include "core/Log.h"

#include <QObject>
#include <QString>

#include <optional>

// The settings the user chooses and their persistence in the preferences:
// loaded once when made, each setter saving at once. Each property has a
// change signal that fires after a change; an assignment of an equal value
// is stored (and saved) without a signal. Lives on the main thread.
class ReceiverSettings : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 defaultPort = 2121;
    static constexpr qint64 lowestPort = 1;
    static constexpr qint64 highestPort = 65535;

    // `preferences` and `folderPicker` must outlive the settings.
    ReceiverSettings(Preferences& preferences, FolderPicker& folderPicker, QObject* parent = nullptr);

    const std::optional<QString>& interfaceName() const { return m_interfaceName; }
    void setInterfaceName(const std::optional<QString>& name);
    qint64 port() const { return m_port; }
    void setPort(qint64 port);
    const QString& username() const { return m_username; }
    void setUsername(const QString& username);
    bool acceptRAW() const { return m_acceptRAW; }
    void setAcceptRAW(bool accept);
    bool lockToFirstCamera() const { return m_lockToFirstCamera; }
    void setLockToFirstCamera(bool lock);
    bool startOnLaunch() const { return m_startOnLaunch; }
    void setStartOnLaunch(bool start);
    const std::optional<QString>& folder() const { return m_folder; }

    // The saved folder, when it still is one.
    std::optional<QString> restoreFolder();
    // Asks the user for a folder; a chosen one serves at once and is saved.
    void chooseFolder();

    // Nothing was stored before this launch: the user meets the application
    // for the first time.
    bool isFirstRun() const { return firstRun; }
    // A camera has delivered a photo, in this run or in an earlier one.
    bool cameraReceived() const { return m_cameraReceived; }
    // Remembers for good that a camera has delivered a photo.
    void setCameraReceived();

    // Where passwords were kept before the credential store: read once, then removed.
    QString legacyPassword() const;
    void removeLegacyPassword();

Q_SIGNALS:
    void interfaceNameChanged();
    void portChanged();
    void usernameChanged();
    void acceptRAWChanged();
    void lockToFirstCameraChanged();
    void startOnLaunchChanged();
    void folderChanged();
    void cameraReceivedChanged();

private:
    void load();
    // Stores a plain setting, writes it under its key at once (also when it
    // is unchanged) and signals only a change.
    template <typename T>
    void save(T& field, const T& value, const char* key, void (ReceiverSettings::*changed)());
    void setFolder(const std::optional<QString>& folder);

    Preferences& preferences;
    FolderPicker& folderPicker;
    Logger logger{"app"};
    std::optional<QString> m_interfaceName;
    qint64 m_port = defaultPort;
    QString m_username;
    bool m_acceptRAW = true;
    bool m_lockToFirstCamera = true;
    bool m_startOnLaunch = false;
    std::optional<QString> m_folder;
    bool firstRun = false;
    bool m_cameraReceived = false;
};
