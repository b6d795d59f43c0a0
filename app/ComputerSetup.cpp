/*
 * Checks and changes three parts of the computer's setup through the NetworkProfiles and Firewall
 * adapters, whose answers come by callback: the Ethernet port's network profile, the firewall for
 * the receiving ports, and the Wi-Fi network. refresh() asks all three and tags the request with a
 * generation number, so only the newest answers are applied. Model changes restart a short timer
 * that calls refresh() once, only after a first refresh and only if the subject changed. Actions
 * mark their part as working, which refresh() leaves alone until the action's callback writes a
 * result and refreshes again.
 */
#include "app/ComputerSetup.h"

#include "app/ReceiverModel.h"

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
    // Each model change restarts the single-shot timer, so a burst of changes within 150 ms leads
    // to at most one refresh.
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
        // Each status change that leaves the model running triggers a refresh directly, bypassing
        // the timer and the subject check.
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

Firewall::Ports ComputerSetup::ports() const {
    Firewall::Ports ports;
    ports.control = static_cast<int>(model.port());
    // The passive ports are the default range's bounds, not values read from the model.
    const ServerConfiguration::PortRange passive;
    ports.passiveLower = passive.lower;
    ports.passiveUpper = passive.upper;
    return ports;
}

std::optional<QString> ComputerSetup::ethernetPort() const {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    // Only a selected wired interface has a port to set up; Wi-Fi or no selection gives none.
    if (!selected || selected->kind != NetworkInterface::Kind::ethernet) {
        return std::nullopt;
    }
    return QString::fromStdString(selected->name);
}

std::optional<QString> ComputerSetup::wifiInterface() const {
    const std::optional<NetworkInterface> selected = model.selectedInterface();
    // The selected interface wins when it is Wi-Fi. Otherwise the first Wi-Fi interface listed is
    // used, so a network can be named even while receiving on another interface.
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
    // The key the timer compares: interface name, Ethernet port, control port and Wi-Fi interface
    // joined with bars, as "eth0|eth0|2121|wlan0". A change in any one means asking again.
    return model.interfaceName().value_or(QString()) + QLatin1Char('|') + ethernetPort().value_or(QString()) +
           QLatin1Char('|') + QString::number(model.port()) + QLatin1Char('|') +
           wifiInterface().value_or(QString());
}

void ComputerSetup::refresh() {
    following = true;
    lastSubject = subject();
    // Each callback started here compares its captured number with generation. A later refresh
    // bumps it, so answers to an older request are dropped.
    const quint64 asked = ++generation;

    // A part marked working belongs to an action in progress and is not read meanwhile; that
    // action's callback refreshes when done.
    if (m_portSetup.kind != PortSetup::Kind::working) {
        if (const std::optional<QString> port = ethernetPort()) {
            profiles->inspect(*port, [this, asked](NetworkProfiles::Port found) {
                if (asked != generation || m_portSetup.kind == PortSetup::Kind::working) {
                    return;
                }
                // Starts from the current state, so the last action's result and failed flag
                // survive the re-read.
                PortSetup setup = m_portSetup;
                setup.kind = found.manageable ? PortSetup::Kind::ready : PortSetup::Kind::unavailable;
                setup.profileExists = found.profileExists;
                setup.othersProfile = found.othersProfile;
                setup.waiting = found.ours == NetworkProfiles::Activation::waiting;
                if (setup.waiting && !setup.failed) {
                    // The cable went out after "Done": the waiting line says it now.
                    setup.result.clear();
                }
                setPortSetup(setup);
            });
        } else {
            // With no Ethernet port selected, the port section returns to its default state.
            setPortSetup({});
        }
    }

    if (m_firewall.kind != FirewallCheck::Kind::working) {
        if (const std::optional<QString>& name = model.interfaceName()) {
            firewallService->inspect(*name, ports(), [this, asked](Firewall::State state) {
                if (asked != generation || m_firewall.kind == FirewallCheck::Kind::working) {
                    return;
                }
                // A fresh check starts at its defaults, so none and unknown both drop any earlier
                // result; only the blocking kinds may carry one over.
                FirewallCheck check;
                switch (state.kind) {
                case Firewall::State::Kind::none:
                    break;
                case Firewall::State::Kind::allows:
                    check.kind = FirewallCheck::Kind::allows;
                    break;
                case Firewall::State::Kind::blocks:
                case Firewall::State::Kind::needsAdministrator:
                    check.kind = state.kind == Firewall::State::Kind::blocks
                                     ? FirewallCheck::Kind::blocks
                                     : FirewallCheck::Kind::needsAdministrator;
                    check.canAsk = state.canAsk;
                    // A refusal stays in sight until the user tries again.
                    if (m_firewall.kind == check.kind && m_firewall.failed) {
                        check.result = m_firewall.result;
                        check.failed = true;
                    } else if (check.kind == FirewallCheck::Kind::needsAdministrator &&
                               firewallOpenedFor == lastSubject) {
                        // Opened by the click, and not readable to confirm it.
                        check.result = firewallOpened();
                    }
                    break;
                case Firewall::State::Kind::ufw:
                    check.kind = FirewallCheck::Kind::ufw;
                    check.command = state.command;
                    break;
                case Firewall::State::Kind::unknown:
                    // An unknown state is logged but shown as the default, empty check.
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
        // The Wi-Fi network has no working state to guard it; only the generation decides whether
        // its answer is used.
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
    // Nothing starts unless the last read found the port manageable and held by no other user's
    // profile.
    if (!port || m_portSetup.kind != PortSetup::Kind::ready || m_portSetup.othersProfile) {
        return;
    }
    PortSetup working = m_portSetup;
    working.kind = PortSetup::Kind::working;
    working.result.clear();
    working.failed = false;
    setPortSetup(working);
    // portChange, separate from generation, lets only the latest port action's callback apply.
    // removeProfile bumps it too, so a setup answer arriving after a removal started is dropped.
    const quint64 asked = ++portChange;
    profiles->setUp(*port, [this, port, asked](NetworkProfiles::Outcome outcome) {
        if (asked != portChange) {
            return;
        }
        PortSetup done = m_portSetup;
        // Back to ready whatever the outcome, so the next refresh reads the port again; a failure
        // lives in result with failed set.
        done.kind = PortSetup::Kind::ready;
        done.failed = outcome.failure.has_value();
        done.waiting = outcome.waiting;
        if (outcome.failure) {
            logger.error("Network profile for %s: %s", qUtf8Printable(*port), qUtf8Printable(outcome.detail));
            done.result = profileFailure(outcome);
        } else if (outcome.waiting) {
            logger.info("Network profile set up on %s, waiting for the cable", qUtf8Printable(*port));
            done.profileExists = true;
            done.result.clear();
        } else {
            logger.info("Network profile active on %s", qUtf8Printable(*port));
            done.profileExists = true;
            done.result = tr("Done: this port now has the address %1.")
                              .arg(QString::fromLatin1(NetworkProfiles::portAddress));
        }
        setPortSetup(done);
        // Refreshing after writing the outcome re-reads the port in its new state.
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
    ++portChange;
    // This callback compares no counter: its outcome is applied whenever it arrives.
    profiles->remove([this](NetworkProfiles::Outcome outcome) {
        PortSetup done = m_portSetup;
        done.kind = PortSetup::Kind::ready;
        done.failed = outcome.failure.has_value();
        // Any removed profile clears profileExists and waiting. Nothing removed without a failure
        // also counts as gone, while a failure with nothing removed leaves the flags as they were.
        if (outcome.removed > 0) {
            logger.info("Network profile removed");
            done.profileExists = false;
            done.waiting = false;
        }
        if (outcome.failure) {
            logger.error("Network profile not removed: %s", qUtf8Printable(outcome.detail));
            done.result = profileFailure(outcome);
        } else if (outcome.removed == 0) {
            done.profileExists = false;
            done.result = tr("Nothing of yours to remove: this computer has no camera profile of yours.");
        } else if (done.othersProfile) {
            done.result =
                tr("Removed your camera profile. Another user’s profile “%1” still holds this port.")
                    .arg(*done.othersProfile);
        } else {
            done.result = tr("Removed: the port no longer has the camera’s address.");
        }
        setPortSetup(done);
        refresh();
    });
}

void ComputerSetup::allowInFirewall() {
    const std::optional<QString> name = model.interfaceName();
    const FirewallCheck before = m_firewall;
    // Offered only for a blocking firewall, or for one needing an administrator when the adapter
    // can ask; otherwise the call does nothing.
    const bool offered = before.kind == FirewallCheck::Kind::blocks ||
                         (before.kind == FirewallCheck::Kind::needsAdministrator && before.canAsk);
    if (!name || !offered) {
        return;
    }
    // Marked working so refresh() leaves the firewall check alone until the answer comes.
    setFirewall({FirewallCheck::Kind::working, {}, false, {}, false});
    const Firewall::Ports asked = ports();
    const QString subjectAsked = subject();
    firewallService->allow(
        *name, asked, [this, name, asked, before, subjectAsked](Firewall::Outcome outcome) {
            // The answer is laid over the check as it was before the click, not over the working
            // state.
            FirewallCheck done = before;
            if (outcome.failure) {
                logger.error("Firewall not opened on %s: %s", qUtf8Printable(*name),
                             qUtf8Printable(outcome.detail));
                done.result = firewallFailure(outcome, before.kind);
                done.failed = true;
            } else {
                logger.info("Firewall opened on %s for TCP ports %d and %d-%d", qUtf8Printable(*name),
                            asked.control, asked.passiveLower, asked.passiveUpper);
                // Remembering the subject lets a later needsAdministrator reading still show the
                // success line while the interface and ports are unchanged.
                firewallOpenedFor = subjectAsked;
                // Shown as it was until the firewall is read again.
                done.result.clear();
                done.failed = false;
            }
            setFirewall(done);
            refresh();
        });
}

// Clears the results and failures of idle parts and reads everything again; a part being worked on
// keeps its state.
void ComputerSetup::reopen() {
    if (m_portSetup.kind != PortSetup::Kind::working) {
        PortSetup setup = m_portSetup;
        setup.result.clear();
        setup.failed = false;
        setPortSetup(setup);
    }
    if (m_firewall.kind != FirewallCheck::Kind::working) {
        FirewallCheck check = m_firewall;
        check.result.clear();
        check.failed = false;
        setFirewall(check);
        // Once forgotten, a later needsAdministrator reading no longer claims the firewall was
        // opened.
        firewallOpenedFor.clear();
    }
    refresh();
}

QString ComputerSetup::firewallOpened() const {
    const Firewall::Ports opened = ports();
    // The control port in this text comes from listeningPort(), while ports() uses port().
    return tr("Done: TCP ports %1–%2 and %3 are now open in the firewall.")
        .arg(opened.passiveLower)
        .arg(opened.passiveUpper)
        .arg(model.listeningPort());
}

QString ComputerSetup::profileFailure(const NetworkProfiles::Outcome& outcome) const {
    using Failure = NetworkProfiles::Failure;
    // Called only with an outcome that holds a failure: it is dereferenced without a check.
    switch (*outcome.failure) {
    case Failure::notAuthorised:
        return tr("NetworkManager refused: you are not allowed to change this port’s settings.");
    case Failure::deviceUnavailable:
        return tr(
            "NetworkManager cannot use this port now: the device is unavailable. Is the cable plugged in?");
    case Failure::othersProfile:
        // The holding profile's name is quoted when the adapter gives one.
        return outcome.detail.isEmpty()
                   ? tr("Another user’s network profile holds this port: only that user or an administrator "
                        "can change it.")
                   : tr("Another user’s network profile “%1” holds this port: only that user or an "
                        "administrator can change it.")
                         .arg(outcome.detail);
    case Failure::activationFailed:
        return tr("NetworkManager could not set up the port: %1.").arg(outcome.detail);
    case Failure::notRunning:
        return tr("NetworkManager is not running.");
    case Failure::noAnswer:
        return tr("NetworkManager did not answer.");
    case Failure::other:
        return tr("NetworkManager refused: %1").arg(outcome.detail);
    }
    return {};
}

QString ComputerSetup::firewallFailure(const Firewall::Outcome& outcome, FirewallCheck::Kind before) const {
    using Failure = Firewall::Failure;
    switch (*outcome.failure) {
    case Failure::notAuthorised:
        // The same refusal reads differently by what was shown before. After needsAdministrator it
        // speaks of the administrator's password; otherwise it speaks of the user's lack of
        // rights.
        return before == FirewallCheck::Kind::needsAdministrator
                   ? tr("Not opened: the firewall opens only with an administrator’s password.")
                   : tr("The firewall refused: you are not allowed to change it.");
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
    // Emits only on a real change, so refreshes that find nothing new send no signal.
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
