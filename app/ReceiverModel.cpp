#include "app/ReceiverModel.h"

#include "app/ModelSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

using ModelSupport::fromStd;

ReceiverModel::ReceiverModel(Platform platform, QObject* parent)
    : QObject(parent)
    , platform(std::move(platform)) {
    // The rooms' changes are the model's: the views read the model only.
    connect(&settings, &ReceiverSettings::interfaceNameChanged, this, [this] {
        refreshUnlistedChoice();
        Q_EMIT interfaceNameChanged();
    });
    connect(&settings, &ReceiverSettings::portChanged, this, &ReceiverModel::portChanged);
    connect(&settings, &ReceiverSettings::usernameChanged, this, &ReceiverModel::usernameChanged);
    connect(&settings, &ReceiverSettings::acceptRAWChanged, this, &ReceiverModel::acceptRAWChanged);
    connect(&settings, &ReceiverSettings::lockToFirstCameraChanged, this,
            &ReceiverModel::lockToFirstCameraChanged);
    connect(&settings, &ReceiverSettings::startOnLaunchChanged, this, &ReceiverModel::startOnLaunchChanged);
    connect(&settings, &ReceiverSettings::folderChanged, this, [this] {
        receiving.forgetRemovedDrive();
        Q_EMIT folderChanged();
    });
    connect(&settings, &ReceiverSettings::cameraReceivedChanged, this, &ReceiverModel::cameraReceivedChanged);
    // The first photo that arrives is remembered: the camera is set up.
    connect(&m_activity, &ReceiverActivity::receivedCountChanged, this, [this] {
        if (m_activity.receivedCount() > 0) {
            settings.setCameraReceived();
        }
    });
    connect(&m_password, &CameraPassword::passwordChanged, this, &ReceiverModel::passwordChanged);
    connect(&m_password, &CameraPassword::stateChanged, this, &ReceiverModel::passwordStateChanged);
    // Receiving waits for the password: it starts when the store answers.
    connect(&m_password, &CameraPassword::answered, this, &ReceiverModel::startIfAsked);
    connect(&receiving, &Receiving::statusChanged, this, &ReceiverModel::statusChanged);
    connect(&receiving, &Receiving::interfacesChanged, this, &ReceiverModel::interfacesChanged);
    receiving.setTranscriptSink(m_connectionLog.sink());

    refreshInterfaces();
    // Each change is a task of its own on the main thread, never run inside
    // another model operation; queued calls die with the model.
    receiving.watchNetwork([this] { refreshInterfaces(); });
    startWhenReady = settings.startOnLaunch();
    m_password.read();
}

// The rooms go in the reverse order of their making: receiving first, which
// leaves no server listening behind it.
ReceiverModel::~ReceiverModel() = default;

void ReceiverModel::setPassword(const QString& password) {
    m_password.set(password);
    startIfAsked();
}

qint64 ReceiverModel::listeningPort() const {
    if (auto bound = receiving.listeningPort()) {
        return *bound;
    }
    auto next = configuration();
    return next ? next->port : std::clamp<qint64>(settings.port(), 0, ReceiverSettings::highestPort);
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
    if (!settings.interfaceName()) {
        return std::nullopt;
    }
    auto name = settings.interfaceName()->toStdString();
    const auto& interfaces = receiving.interfaces();
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const NetworkInterface& candidate) { return candidate.name == name; });
    if (found == interfaces.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<NetworkInterface> ReceiverModel::chosenInterface() const {
    if (auto selected = selectedInterface()) {
        return selected;
    }
    return unlistedChoice;
}

ReceiverModel::Link ReceiverModel::chosenLink() const {
    const std::optional<NetworkInterface> chosen = chosenInterface();
    if (!chosen) {
        return Link::none;
    }
    if (!chosen->carrier) {
        return Link::cableOut;
    }
    return chosen->addresses.empty() ? Link::noAddress : Link::ready;
}

bool ReceiverModel::canStart() const {
    const std::optional<NetworkInterface> selected = selectedInterface();
    return settings.folder() && selected && !selected->addresses.empty() && !password().isEmpty() &&
           !settings.username().isEmpty();
}

std::optional<QString> ReceiverModel::mainApplicationURL() const {
    return platform.workspace->mainApplication();
}

std::optional<ServerConfiguration> ReceiverModel::configuration() const {
    auto selected = selectedInterface();
    if (!settings.folder() || !selected) {
        return std::nullopt;
    }
    auto port =
        static_cast<std::uint16_t>(std::clamp<qint64>(settings.port(), 0, ReceiverSettings::highestPort));
    return ServerConfiguration(selected->name, port,
                               std::filesystem::path(QFile::encodeName(*settings.folder()).toStdString()),
                               settings.username().toStdString(), password().toStdString(),
                               settings.acceptRAW(), settings.lockToFirstCamera());
}

void ReceiverModel::start() {
    startWhenReady = false;
    startReceiving();
}

void ReceiverModel::startIfAsked() {
    if (startWhenReady && settings.startOnLaunch() && status().kind != Status::Kind::running && canStart()) {
        startReceiving();
        startWhenReady = status().kind != Status::Kind::running;
    }
}

void ReceiverModel::startReceiving() {
    if (status().kind == Status::Kind::running) {
        return;
    }
    auto config = configuration();
    // Never with a password nobody chose (the keyring has not answered),
    // nor on a port without an address, which no camera could reach.
    if (!config || password().isEmpty() || selectedInterface()->addresses.empty()) {
        return;
    }
    // FTPS: certificates issued as needed.
    config->ftps = m_cameraCertificate.settingFor(config->interfaceName);
    receiving.start(std::move(*config));
}

void ReceiverModel::stop() {
    startWhenReady = false;
    receiving.stop();
}

void ReceiverModel::refreshInterfaces() {
    receiving.refreshInterfaces();
    if (!settings.interfaceName()) {
        // The first one a camera can reach now; else the first one listed,
        // whose address is still to come.
        const auto& interfaces = receiving.interfaces();
        auto first = std::find_if(interfaces.begin(), interfaces.end(),
                                  [](const NetworkInterface& listed) { return !listed.addresses.empty(); });
        if (first == interfaces.end()) {
            first = interfaces.begin();
        }
        settings.setInterfaceName(first == interfaces.end() ? std::nullopt
                                                            : std::optional<QString>(fromStd(first->name)));
    }
    if (refreshUnlistedChoice()) {
        Q_EMIT interfacesChanged();
    }
    // The chosen interface may just have come up.
    startIfAsked();
}

bool ReceiverModel::refreshUnlistedChoice() {
    std::optional<NetworkInterface> found;
    if (settings.interfaceName() && !selectedInterface() && platform.findInterface) {
        found = platform.findInterface(settings.interfaceName()->toStdString());
        // Up with a cable and an address, yet not listed: not one for a camera.
        if (found && found->carrier && !found->addresses.empty()) {
            found.reset();
        }
    }
    return ModelSupport::assign(unlistedChoice, std::move(found));
}

// ---- The desktop

void ReceiverModel::revealFolder() {
    if (settings.folder()) {
        platform.workspace->revealFolder(*settings.folder(), [this](const auto& failure) {
            if (failure) {
                m_activity.addNotice(failure->kind == Workspace::Failure::Kind::noApplication
                                         ? tr("Folder not shown: no file manager is installed.")
                                         : tr("Folder not shown: %1").arg(failure->message));
            }
        });
    }
}

// The desktop's failures to show or open a photo, said in the panel: the
// click would otherwise seem to do nothing.
void ReceiverModel::openFile(const QString& file) {
    platform.workspace->openFile(file, [this, name = QFileInfo(file).fileName()](const auto& failure) {
        if (failure) {
            m_activity.addNotice(
                failure->kind == Workspace::Failure::Kind::noApplication
                    ? tr("%1 not opened: no application for this kind of file is installed.").arg(name)
                    : tr("%1 not opened: %2").arg(name, failure->message));
        }
    });
}

void ReceiverModel::showFile(const QString& file) {
    platform.workspace->showFile(file, [this, name = QFileInfo(file).fileName()](const auto& failure) {
        if (failure) {
            m_activity.addNotice(failure->kind == Workspace::Failure::Kind::noApplication
                                     ? tr("%1 not shown: no file manager is installed.").arg(name)
                                     : tr("%1 not shown: %2").arg(name, failure->message));
        }
    });
}

void ReceiverModel::openInMainApplication() {
    if (settings.folder() && mainApplicationURL()) {
        platform.workspace->openInMainApplication(*settings.folder());
    }
}

bool ReceiverModel::canOpenNetworkSettings() const {
    return platform.workspace->hasNetworkSettings();
}

void ReceiverModel::openNetworkSettings() {
    platform.workspace->openNetworkSettings();
}
