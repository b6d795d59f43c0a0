#pragma once

#include "app/platform/Firewall.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

// firewalld through its D-Bus API on the system bus, and where it does not
// run, ufw as its files show it (ufw itself answers only to root): active
// when its program is installed and its configuration says ENABLED=yes.
// firewalld is asked about the zone of the interface (the default zone when
// the interface is bound to none): it lets the camera in when the zone
// accepts everything (target ACCEPT) or has both ports open for TCP. Only
// that zone is changed, in the permanent configuration and in the running
// firewall. Main thread only.
//
// firewalld asks polkit about every call, and lets polkit ask the user for a
// password whatever the caller wants; most of what it knows is for
// administrators only. So before reading, polkit is asked (without asking
// the user) whether this process may read it; where it may not, the state
// is needsAdministrator and only a click on allow() makes the desktop ask.
// Without polkit, firewalld answers root only.
class SystemFirewall : public QObject, public Firewall {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 120000;

    struct UfwFiles {
        QString program = QStringLiteral("/usr/sbin/ufw");
        QString configuration = QStringLiteral("/etc/ufw/ufw.conf");
    };

    explicit SystemFirewall(QDBusConnection systemBus);
    SystemFirewall(QDBusConnection systemBus, UfwFiles ufw);

    void inspect(const QString& interface, const Ports& ports, std::function<void(State)> done) override;
    void allow(const QString& interface, const Ports& ports, std::function<void(Outcome)> done) override;

    bool ufwActive() const;
    // The one command that opens the ports on the interface under ufw.
    static QString ufwCommand(const QString& interface, const Ports& ports);
    static Outcome outcomeOf(const QDBusMessage& reply);

    // firewalld's polkit actions: reading its runtime state, reading its
    // configuration (zone settings, open ports), and changing either.
    static constexpr const char* infoAction = "org.fedoraproject.FirewallD1.info";
    static constexpr const char* configInfoAction = "org.fedoraproject.FirewallD1.config.info";
    static constexpr const char* configAction = "org.fedoraproject.FirewallD1.config";

private:
    struct Access {
        bool readable = false; // both info actions allowed as they stand
        bool canAsk = false;   // the change action allowed, or allowed after a password
    };

    // What polkit lets this process do with firewalld, asking nobody.
    void access(std::function<void(Access)> done);
    void readState(const QString& interface, const Ports& ports, bool canAsk,
                   std::function<void(State)> done);
    void call(const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> done);
    // The zone of the interface; nothing and the failed reply when firewalld
    // did not say.
    void zoneOf(const QString& interface, std::function<void(std::optional<QString>, QDBusMessage)> done);
    // Whether the zone has both ports open (tcp).
    void queryPorts(const QString& zone, const Ports& ports, std::function<void(State)> done);
    // Adds the ports one after the other, permanent then runtime, from `next` on.
    void addPorts(const QString& zone, const QString& permanentPath, QStringList ports, int next,
                  std::function<void(Outcome)> done);

    QDBusConnection bus;
    UfwFiles ufw;
};
