#pragma once

#include "app/platform/Firewall.h"
#include "app/platform/NetworkProfiles.h"

#include "core/Log.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class ReceiverModel;

// The computer's half of the camera set-up, for the guide and the panel:
// whether the chosen Ethernet port can be given the cable's address through
// the profile service and what happened when the user asked for it, whether
// the firewall lets the camera in (and opening it on request), and the name
// of the Wi-Fi network the computer is on.
//
// It only asks the services (reads) from the first refresh() on, and
// changes the system only in setUpPort(), removeProfile() and
// allowInFirewall(), each of which the user starts with a click; reading
// never makes the system ask the user for a password. Answers arrive later
// on the main thread; an answer about an interface or port that is no
// longer chosen is dropped.
//
// What a user who is not root meets is part of it: a firewall that only an
// administrator may read, another user's profile holding the port, a port
// that waits for its cable.
class ComputerSetup : public QObject {
    Q_OBJECT

public:
    struct PortSetup {
        enum class Kind {
            unavailable, // no profile service, or the chosen interface is not an Ethernet port it manages
            ready,       // the user may set the port up (and remove the profile where it exists)
            working,     // a change is under way
        };
        Kind kind = Kind::unavailable;
        bool profileExists = false;
        // Another user's profile is active on the port (its name): setting
        // the port up is not offered, it would fail.
        std::optional<QString> othersProfile;
        // The profile is on the port, which waits for its cable.
        bool waiting = false;
        QString result; // one line on what the last change did; empty before any
        bool failed = false;
        friend bool operator==(const PortSetup&, const PortSetup&) = default;
    };

    struct FirewallCheck {
        enum class Kind {
            none,
            allows,
            blocks,
            needsAdministrator, // firewalld runs; only an administrator may check or open it
            ufw,
            working,
        };
        Kind kind = Kind::none;
        QString command;     // ufw
        bool canAsk = false; // needsAdministrator: "Allow in Firewall" asks for the password
        QString result;      // what the last click did, in plain words
        bool failed = false; // the result is a refusal
        friend bool operator==(const FirewallCheck&, const FirewallCheck&) = default;
    };

    ComputerSetup(ReceiverModel& model, std::unique_ptr<NetworkProfiles> profiles,
                  std::unique_ptr<Firewall> firewall, QObject* parent = nullptr);
    ~ComputerSetup() override;

    const PortSetup& portSetup() const { return m_portSetup; }
    const FirewallCheck& firewall() const { return m_firewall; }
    const std::optional<QString>& wifiNetwork() const { return m_wifiNetwork; }

    // Asks the services about the chosen interface and port; from now on
    // follows their changes.
    void refresh();
    // A new look at it (the guide opened again): the lines on earlier clicks
    // go, and the services are asked again.
    void reopen();
    void setUpPort();
    void removeProfile();
    void allowInFirewall();

    // The firewall's ports for the model's port.
    Firewall::Ports ports() const;

Q_SIGNALS:
    void portSetupChanged();
    void firewallChanged();
    void wifiNetworkChanged();

private:
    // The chosen interface when it is an Ethernet port.
    std::optional<QString> ethernetPort() const;
    // The Wi-Fi interface to name the network of: the chosen one, else the first listed.
    std::optional<QString> wifiInterface() const;
    // What the next refresh asks about; a change of it asks again.
    QString subject() const;
    void setPortSetup(const PortSetup& setup);
    void setFirewall(const FirewallCheck& check);
    void setWifiNetwork(const std::optional<QString>& network);
    QString profileFailure(const NetworkProfiles::Outcome& outcome) const;
    QString firewallFailure(const Firewall::Outcome& outcome, FirewallCheck::Kind before) const;
    QString firewallOpened() const;

    ReceiverModel& model;
    std::unique_ptr<NetworkProfiles> profiles;
    std::unique_ptr<Firewall> firewallService;
    Logger logger{"app"};
    bool following = false;
    QString lastSubject;
    // Counts the questions asked: an answer to an older one is dropped.
    quint64 generation = 0;
    // Counts the port changes asked for: answers to an older one are dropped.
    quint64 portChange = 0;
    // The subject the firewall was opened for by the last click, while the
    // firewall itself cannot be read to confirm it.
    QString firewallOpenedFor;
    QTimer settle;
    PortSetup m_portSetup;
    FirewallCheck m_firewall;
    std::optional<QString> m_wifiNetwork;
};
