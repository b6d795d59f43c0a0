#include "ComputerSetup.h"

#include "ReceiverModel.h"
#include "platform/NetworkManagerProfiles.h"
#include "platform/SystemFirewall.h"

#include <QDBusConnection>

namespace {

// Coalesces the bursts of network changes before asking again.
constexpr int settleMs = 150;

} // namespace

ComputerSetup::ComputerSetup(ReceiverModel& model, std::unique_ptr<NetworkProfiles> profiles,
                             std::unique_ptr<Firewall> firewall, QObject* parent)
    : QObject(parent)
    , model(model)
    , profiles(std::move(profiles))
    , firewallService(std::move(firewall)) {
    settle.setSingleShot(true);
    settle.setInterval(settleMs);
    connect(&settle, &QTimer::timeout, this, [this] {
        if (following && subject() != lastSubject) {
            refresh();
        }
    });
    for (auto signal : {&ReceiverModel::interfaceNameChanged, &ReceiverModel::portChanged,
                        &ReceiverModel::interfacesChanged}) {
        connect(&model, signal, &settle, qOverload<>(&QTimer::start));
    }
    // The panel's hint needs the firewall's answer whenever receiving starts.
    connect(&model, &ReceiverModel::statusChanged, this, [this] {
        if (this->model.status().kind == ReceiverModel::Status::Kind::running) {
            refresh();
        }
    });
}

// The adapters go first: no answer reaches a half-destroyed object.
ComputerSetup::~ComputerSetup() {
    profiles.reset();
    firewallService.reset();
}

std::unique_ptr<ComputerSetup> ComputerSetup::system(ReceiverModel& model) {
    return std::make_unique<ComputerSetup>(
        model, std::make_unique<NetworkManagerProfiles>(QDBusConnection::systemBus()),
        std::make_unique<SystemFirewall>(QDBusConnection::systemBus()));
}

Firewall::Ports ComputerSetup::ports() const {
    Firewall::Ports ports;
    ports.control = static_cast<int>(model.port());
    const ServerConfiguration::PortRange passive;
    ports.passiveLower = passive.lower;
    ports.passiveUpper = passive.upper;
    return ports;
}

std::optional<QString> ComputerSetup::ethernetPort() const {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    if (!selected || selected->kind != NetworkInterface::Kind::ethernet) {
        return std::nullopt;
    }
    return QString::fromStdString(selected->name);
}

std::optional<QString> ComputerSetup::wifiInterface() const {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    if (selected && selected->kind == NetworkInterface::Kind::wifi) {
        return QString::fromStdString(selected->name);
    }
    for (const NetworkInterface& listed : model.interfaces()) {
        if (listed.kind == NetworkInterface::Kind::wifi) {
            return QString::fromStdString(listed.name);
        }
    }
    return std::nullopt;
}

QString ComputerSetup::subject() const {
    return model.interfaceName().value_or(QString()) + QLatin1Char('|') + ethernetPort().value_or(QString()) +
           QLatin1Char('|') + QString::number(model.port()) + QLatin1Char('|') +
           wifiInterface().value_or(QString());
}

void ComputerSetup::refresh() {
    following = true;
    lastSubject = subject();
    const quint64 asked = ++generation;

    if (m_portSetup.kind != PortSetup::Kind::working) {
        if (const std::optional<QString> port = ethernetPort()) {
            profiles->inspect(*port, [this, asked](NetworkProfiles::Port found) {
                if (asked != generation || m_portSetup.kind == PortSetup::Kind::working) {
                    return;
                }
                PortSetup setup = m_portSetup;
                setup.kind = found.manageable ? PortSetup::Kind::ready : PortSetup::Kind::unavailable;
                setup.profileExists = found.profileExists;
                setPortSetup(setup);
            });
        } else {
            setPortSetup({});
        }
    }

    if (m_firewall.kind != FirewallCheck::Kind::working) {
        if (const std::optional<QString>& name = model.interfaceName()) {
            firewallService->inspect(*name, ports(), [this, asked](Firewall::State state) {
                if (asked != generation || m_firewall.kind == FirewallCheck::Kind::working) {
                    return;
                }
                FirewallCheck check;
                switch (state.kind) {
                case Firewall::State::Kind::none:
                    break;
                case Firewall::State::Kind::allows:
                    check.kind = FirewallCheck::Kind::allows;
                    break;
                case Firewall::State::Kind::blocks:
                    check.kind = FirewallCheck::Kind::blocks;
                    // A refusal stays in sight until the user tries again.
                    check.result =
                        m_firewall.kind == FirewallCheck::Kind::blocks ? m_firewall.result : QString();
                    break;
                case Firewall::State::Kind::ufw:
                    check.kind = FirewallCheck::Kind::ufw;
                    check.command = state.command;
                    break;
                case Firewall::State::Kind::unknown:
                    logger.error("Firewall: %s", qUtf8Printable(state.detail));
                    break;
                }
                setFirewall(check);
            });
        } else {
            setFirewall({});
        }
    }

    if (const std::optional<QString> wifi = wifiInterface()) {
        profiles->wifiNetwork(*wifi, [this, asked](std::optional<QString> network) {
            if (asked == generation) {
                setWifiNetwork(network);
            }
        });
    } else {
        setWifiNetwork(std::nullopt);
    }
}

void ComputerSetup::setUpPort() {
    const std::optional<QString> port = ethernetPort();
    if (!port || m_portSetup.kind != PortSetup::Kind::ready) {
        return;
    }
    PortSetup working = m_portSetup;
    working.kind = PortSetup::Kind::working;
    setPortSetup(working);
    profiles->setUp(*port, [this, port](NetworkProfiles::Outcome outcome) {
        PortSetup done = m_portSetup;
        done.kind = PortSetup::Kind::ready;
        done.failed = outcome.failure.has_value();
        if (outcome.failure) {
            logger.error("Network profile for %s: %s", qUtf8Printable(*port), qUtf8Printable(outcome.detail));
            done.result = profileFailure(outcome);
        } else {
            logger.info("Network profile set up on %s", qUtf8Printable(*port));
            done.profileExists = true;
            done.result = tr("Done: this port now has the address %1.")
                              .arg(QString::fromLatin1(NetworkProfiles::portAddress));
        }
        setPortSetup(done);
        refresh();
    });
}

void ComputerSetup::removeProfile() {
    if (m_portSetup.kind != PortSetup::Kind::ready || !m_portSetup.profileExists) {
        return;
    }
    PortSetup working = m_portSetup;
    working.kind = PortSetup::Kind::working;
    setPortSetup(working);
    profiles->remove([this](NetworkProfiles::Outcome outcome) {
        PortSetup done = m_portSetup;
        done.kind = PortSetup::Kind::ready;
        done.failed = outcome.failure.has_value();
        if (outcome.failure) {
            logger.error("Network profile not removed: %s", qUtf8Printable(outcome.detail));
            done.result = profileFailure(outcome);
        } else {
            logger.info("Network profile removed");
            done.profileExists = false;
            done.result = tr("Removed: the port no longer has the camera’s address.");
        }
        setPortSetup(done);
        refresh();
    });
}

void ComputerSetup::allowInFirewall() {
    const std::optional<QString> name = model.interfaceName();
    if (!name || m_firewall.kind != FirewallCheck::Kind::blocks) {
        return;
    }
    setFirewall({FirewallCheck::Kind::working, {}, {}});
    const Firewall::Ports asked = ports();
    firewallService->allow(*name, asked, [this, name, asked](Firewall::Outcome outcome) {
        if (outcome.failure) {
            logger.error("Firewall not opened on %s: %s", qUtf8Printable(*name),
                         qUtf8Printable(outcome.detail));
            setFirewall({FirewallCheck::Kind::blocks, {}, firewallFailure(outcome)});
        } else {
            logger.info("Firewall opened on %s for TCP ports %d and %d-%d", qUtf8Printable(*name),
                        asked.control, asked.passiveLower, asked.passiveUpper);
            // Shown as it is until firewalld confirms it.
            setFirewall({FirewallCheck::Kind::blocks, {}, {}});
        }
        refresh();
    });
}

QString ComputerSetup::profileFailure(const NetworkProfiles::Outcome& outcome) const {
    using Failure = NetworkProfiles::Failure;
    switch (*outcome.failure) {
    case Failure::notAuthorised:
        return tr("NetworkManager refused: you are not allowed to change this port’s settings.");
    case Failure::deviceUnavailable:
        return tr(
            "NetworkManager cannot use this port now: the device is unavailable. Is the cable plugged in?");
    case Failure::notRunning:
        return tr("NetworkManager is not running.");
    case Failure::noAnswer:
        return tr("NetworkManager did not answer.");
    case Failure::other:
        return tr("NetworkManager refused: %1").arg(outcome.detail);
    }
    return {};
}

QString ComputerSetup::firewallFailure(const Firewall::Outcome& outcome) const {
    using Failure = Firewall::Failure;
    switch (*outcome.failure) {
    case Failure::notAuthorised:
        return tr("The firewall refused: you are not allowed to change it.");
    case Failure::notRunning:
        return tr("The firewall is not running any more.");
    case Failure::noAnswer:
        return tr("The firewall did not answer.");
    case Failure::other:
        return tr("The firewall refused: %1").arg(outcome.detail);
    }
    return {};
}

void ComputerSetup::setPortSetup(const PortSetup& setup) {
    if (setup != m_portSetup) {
        m_portSetup = setup;
        Q_EMIT portSetupChanged();
    }
}

void ComputerSetup::setFirewall(const FirewallCheck& check) {
    if (check != m_firewall) {
        m_firewall = check;
        Q_EMIT firewallChanged();
    }
}

void ComputerSetup::setWifiNetwork(const std::optional<QString>& network) {
    if (network != m_wifiNetwork) {
        m_wifiNetwork = network;
        Q_EMIT wifiNetworkChanged();
    }
}
