#pragma once

#include "NetworkProfiles.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

// The profiles through NetworkManager's D-Bus API on the system bus. The
// application's profile is the one named NetworkProfiles::profileName: an
// Ethernet profile bound to the port by its name, IPv4 manual with
// 10.1.0.1/24, no gateway, never the default route, no DNS, IPv6 link-local
// only, and owned by `user` (connection.permissions), so that a user in an
// active desktop session changes it without an administrator password.
// Without NetworkManager running nothing is manageable and nothing is
// started. Main thread only.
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

private:
    using Found =
        std::function<void(std::optional<QList<std::pair<QDBusObjectPath, QString>>>, QDBusMessage)>;

    void call(const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments, std::function<void(const QDBusMessage&)> done);
    // Every profile named profileName with its uuid; nothing (and the
    // failed reply) when the list could not be read.
    void findProfiles(Found done);
    void device(const QString& interface,
                std::function<void(std::optional<QDBusObjectPath>, QDBusMessage)> done);

    QDBusConnection bus;
    QString user;
};
