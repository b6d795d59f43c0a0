#pragma once

#include "app/platform/NetworkProfiles.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

// The profiles through NetworkManager's D-Bus API on the system bus. The
// application's profile is the one named NetworkProfiles::profileName: an
// Ethernet profile bound to the port by its name, IPv4 manual with
// 10.1.0.1/24, no gateway, never the default route, no DNS, IPv6 link-local
// only, and owned by `user` (connection.permissions), so that a user in an
// active desktop session changes it without an administrator password.
// Without NetworkManager running nothing is manageable and nothing is
// started. Main thread only.
//
// Activating can take a while: NetworkManager accepts it on a port without
// a cable and finishes once the cable is in. setUp() follows the active
// connection's state (its StateChanged signal) and the port's carrier (the
// Wired device's Carrier property) until the port has its address and a
// cable, or activating fails.
class NetworkManagerProfiles : public QObject, public NetworkProfiles {
    Q_OBJECT

public:
    // A call may wait on a polkit prompt: the user answers in this time.
    static constexpr int callTimeoutMs = 120000;

    // `user`: the login name the profile belongs to; the process's own by default.
    explicit NetworkManagerProfiles(QDBusConnection systemBus, QString user = {});

    void inspect(const QString& interface, std::function<void(Port)> done) override;
    void setUp(const QString& interface, std::function<void(Outcome)> done) override;
    void remove(std::function<void(Outcome)> done) override;
    void wifiNetwork(const QString& interface, std::function<void(std::optional<QString>)> done) override;

    // The complete settings of the profile for `interface`; `uuid` keeps an
    // existing profile's identity.
    QMap<QString, QVariantMap> profileSettings(const QString& interface, const QString& uuid) const;
    static Outcome outcomeOf(const QDBusMessage& reply);
    // The words for an active connection's NMActiveConnectionStateReason.
    static QString reasonText(uint reason);

private:
    struct Profiles {
        QList<std::pair<QDBusObjectPath, QString>> ours; // path, uuid
        QStringList hidden;                              // paths whose settings this user may not read
    };
    using Found = std::function<void(std::optional<Profiles>, QDBusMessage)>;
    // What is active on a device.
    struct Active {
        QString path;       // the active connection, empty when none
        QString connection; // its profile
        QString id;         // its profile's name
        uint state = 0;     // NMActiveConnectionState
        bool carrier = false;
    };

    void call(const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> done);
    // Every profile named profileName with its uuid; nothing (and the
    // failed reply) when the list could not be read.
    void findProfiles(Found done);
    void device(const QString& interface,
                std::function<void(std::optional<QDBusObjectPath>, QDBusMessage)> done);
    void activeOn(const QDBusObjectPath& device, std::function<void(Active)> done);
    void activate(const QDBusObjectPath& profile, const QDBusObjectPath& device, bool created,
                  std::function<void(Outcome)> progress);
    // Follows an accepted activation until it is done or fails.
    void follow(const QString& active, const QDBusObjectPath& device, std::function<void(Outcome)> progress);
    // Ends the following of the last setUp(): its answers stop.
    void stopFollowing();

    QDBusConnection bus;
    QString user;
    // Counts setUp() and remove(): answers of an older setUp() are dropped.
    quint64 change = 0;
    QPointer<QObject> follower;
};
