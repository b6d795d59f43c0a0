#include "NetworkManagerProfiles.h"

#include "AsyncCall.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QUuid>

#include <memory>
#include <pwd.h>
#include <unistd.h>

using Settings = QMap<QString, QVariantMap>;

namespace {

const QString service = QStringLiteral("org.freedesktop.NetworkManager");
const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString settingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString connectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
constexpr uint ethernetDeviceType = 1;

QString loginName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Settings>();
        qDBusRegisterMetaType<QList<QVariantMap>>();
        return true;
    }();
    (void)registered;
}

// The profile's name from a GetSettings reply.
QString idOf(const QDBusMessage& reply) {
    if (AsyncCall::failed(reply) || reply.arguments().isEmpty()) {
        return {};
    }
    const Settings settings = qdbus_cast<Settings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
}

QString uuidOf(const QDBusMessage& reply) {
    const Settings settings = qdbus_cast<Settings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();
}

} // namespace

NetworkManagerProfiles::NetworkManagerProfiles(QDBusConnection systemBus, QString user)
    : bus(std::move(systemBus))
    , user(user.isEmpty() ? loginName() : std::move(user)) {
    registerTypes();
}

void NetworkManagerProfiles::call(const QString& path, const QString& interface, const QString& method,
                                  const QVariantList& arguments,
                                  std::function<void(const QDBusMessage&)> done) {
    AsyncCall::call(bus, AsyncCall::method(service, path, interface, method, arguments), this, callTimeoutMs,
                    std::move(done));
}

Settings NetworkManagerProfiles::profileSettings(const QString& interface, const QString& uuid) const {
    const QVariantMap address{{QStringLiteral("address"), QString::fromLatin1(portAddress)},
                              {QStringLiteral("prefix"), QVariant::fromValue(uint(portPrefix))}};
    Settings settings;
    settings.insert(QStringLiteral("connection"),
                    {{QStringLiteral("id"), QString::fromLatin1(profileName)},
                     {QStringLiteral("uuid"), uuid},
                     {QStringLiteral("type"), QStringLiteral("802-3-ethernet")},
                     {QStringLiteral("interface-name"), interface},
                     {QStringLiteral("permissions"), QStringList{QStringLiteral("user:%1:").arg(user)}}});
    settings.insert(QStringLiteral("802-3-ethernet"), QVariantMap());
    settings.insert(QStringLiteral("ipv4"),
                    {{QStringLiteral("method"), QStringLiteral("manual")},
                     {QStringLiteral("address-data"), QVariant::fromValue(QList<QVariantMap>{address})},
                     {QStringLiteral("never-default"), true},
                     {QStringLiteral("ignore-auto-dns"), true}});
    settings.insert(QStringLiteral("ipv6"), {{QStringLiteral("method"), QStringLiteral("link-local")}});
    return settings;
}

NetworkProfiles::Outcome NetworkManagerProfiles::outcomeOf(const QDBusMessage& reply) {
    if (!AsyncCall::failed(reply)) {
        return {};
    }
    const QString name = reply.errorName();
    const QString detail = name + QStringLiteral(": ") + reply.errorMessage();
    if (name.endsWith(QLatin1String("PermissionDenied")) || name.endsWith(QLatin1String("NotAuthorized")) ||
        name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
        return {Failure::notAuthorised, detail};
    }
    if (name.endsWith(QLatin1String("ConnectionNotAvailable")) ||
        name.endsWith(QLatin1String("UnknownDevice")) || name.endsWith(QLatin1String("DeviceNotAvailable"))) {
        return {Failure::deviceUnavailable, detail};
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return {Failure::notRunning, detail};
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        return {Failure::noAnswer, detail};
    }
    return {Failure::other, detail};
}

void NetworkManagerProfiles::device(const QString& interface,
                                    std::function<void(std::optional<QDBusObjectPath>, QDBusMessage)> done) {
    call(managerPath, service, QStringLiteral("GetDeviceByIpIface"), {interface},
         [done = std::move(done)](const QDBusMessage& reply) {
             const QVariant path = AsyncCall::firstValue(reply);
             if (path.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
                 done(std::nullopt, reply);
             } else {
                 done(path.value<QDBusObjectPath>(), reply);
             }
         });
}

void NetworkManagerProfiles::findProfiles(Found done) {
    call(settingsPath, settingsInterface, QStringLiteral("ListConnections"), {},
         [this, done = std::move(done)](const QDBusMessage& reply) {
             if (AsyncCall::failed(reply) || reply.arguments().isEmpty()) {
                 done(std::nullopt, reply);
                 return;
             }
             const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
             using Result = QList<std::pair<QDBusObjectPath, QString>>;
             auto found = std::make_shared<Result>();
             auto waiting = std::make_shared<qsizetype>(paths.size());
             if (paths.isEmpty()) {
                 done(*found, reply);
                 return;
             }
             for (const QDBusObjectPath& path : paths) {
                 call(path.path(), connectionInterface, QStringLiteral("GetSettings"), {},
                      [path, found, waiting, done, reply](const QDBusMessage& settings) {
                          // A profile that went away meanwhile is not ours to care about.
                          if (idOf(settings) == QLatin1String(profileName)) {
                              found->append({path, uuidOf(settings)});
                          }
                          if (--*waiting == 0) {
                              done(*found, reply);
                          }
                      });
             }
         });
}

void NetworkManagerProfiles::inspect(const QString& interface, std::function<void(Port)> done) {
    device(interface,
           [this, done = std::move(done)](std::optional<QDBusObjectPath> path, const QDBusMessage&) {
               if (!path) {
                   done({});
                   return;
               }
               call(path->path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                    {deviceInterface}, [this, done](const QDBusMessage& reply) {
                        const QVariantMap properties =
                            AsyncCall::failed(reply) ? QVariantMap()
                                                     : qdbus_cast<QVariantMap>(reply.arguments().value(0));
                        const bool manageable =
                            properties.value(QStringLiteral("DeviceType")).toUInt() == ethernetDeviceType &&
                            properties.value(QStringLiteral("Managed")).toBool();
                        if (!manageable) {
                            done({});
                            return;
                        }
                        findProfiles([done](auto profiles, const QDBusMessage&) {
                            done({true, profiles && !profiles->isEmpty()});
                        });
                    });
           });
}

void NetworkManagerProfiles::setUp(const QString& interface, std::function<void(Outcome)> done) {
    device(interface, [this, interface, done = std::move(done)](std::optional<QDBusObjectPath> device,
                                                                const QDBusMessage& deviceReply) {
        if (!device) {
            Outcome outcome = outcomeOf(deviceReply);
            done(outcome.failure ? outcome
                                 : Outcome{Failure::deviceUnavailable, QStringLiteral("no device")});
            return;
        }
        findProfiles([this, interface, device, done](auto profiles, const QDBusMessage& listReply) {
            if (!profiles) {
                done(outcomeOf(listReply));
                return;
            }
            const auto activate = [this, device, done](const QDBusObjectPath& profile) {
                call(managerPath, service, QStringLiteral("ActivateConnection"),
                     {QVariant::fromValue(profile), QVariant::fromValue(*device),
                      QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))},
                     [done](const QDBusMessage& reply) { done(outcomeOf(reply)); });
            };
            if (!profiles->isEmpty()) {
                // One profile of ours: update the first, never add a second.
                const QDBusObjectPath path = profiles->constFirst().first;
                const QString uuid = profiles->constFirst().second;
                call(path.path(), connectionInterface, QStringLiteral("Update"),
                     {QVariant::fromValue(profileSettings(interface, uuid))},
                     [activate, path, done](const QDBusMessage& reply) {
                         if (AsyncCall::failed(reply)) {
                             done(outcomeOf(reply));
                         } else {
                             activate(path);
                         }
                     });
                return;
            }
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            call(settingsPath, settingsInterface, QStringLiteral("AddConnection"),
                 {QVariant::fromValue(profileSettings(interface, uuid))},
                 [activate, done](const QDBusMessage& reply) {
                     const QVariant path = AsyncCall::firstValue(reply);
                     if (path.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
                         done(outcomeOf(reply));
                     } else {
                         activate(path.value<QDBusObjectPath>());
                     }
                 });
        });
    });
}

void NetworkManagerProfiles::remove(std::function<void(Outcome)> done) {
    findProfiles([this, done = std::move(done)](auto profiles, const QDBusMessage& listReply) {
        if (!profiles) {
            done(outcomeOf(listReply));
            return;
        }
        if (profiles->isEmpty()) {
            done({});
            return;
        }
        auto waiting = std::make_shared<qsizetype>(profiles->size());
        auto outcome = std::make_shared<Outcome>();
        for (const auto& profile : *profiles) {
            call(profile.first.path(), connectionInterface, QStringLiteral("Delete"), {},
                 [waiting, outcome, done](const QDBusMessage& reply) {
                     if (AsyncCall::failed(reply) && !outcome->failure) {
                         *outcome = outcomeOf(reply);
                     }
                     if (--*waiting == 0) {
                         done(*outcome);
                     }
                 });
        }
    });
}

void NetworkManagerProfiles::wifiNetwork(const QString& interface,
                                         std::function<void(std::optional<QString>)> done) {
    device(interface, [this, done = std::move(done)](std::optional<QDBusObjectPath> device,
                                                     const QDBusMessage&) {
        if (!device) {
            done(std::nullopt);
            return;
        }
        // The device's active connection names the access point it is on.
        AsyncCall::call(
            bus,
            AsyncCall::property(service, device->path(), deviceInterface, QStringLiteral("ActiveConnection")),
            this, callTimeoutMs, [this, done](const QDBusMessage& reply) {
                const auto active = AsyncCall::firstValue(reply).value<QDBusObjectPath>();
                if (active.path().isEmpty() || active.path() == QLatin1String("/")) {
                    done(std::nullopt);
                    return;
                }
                AsyncCall::call(
                    bus,
                    AsyncCall::property(service, active.path(),
                                        QStringLiteral("org.freedesktop.NetworkManager.Connection.Active"),
                                        QStringLiteral("SpecificObject")),
                    this, callTimeoutMs, [this, done](const QDBusMessage& reply) {
                        const auto point = AsyncCall::firstValue(reply).value<QDBusObjectPath>();
                        if (point.path().isEmpty() || point.path() == QLatin1String("/")) {
                            done(std::nullopt);
                            return;
                        }
                        AsyncCall::call(
                            bus,
                            AsyncCall::property(service, point.path(),
                                                QStringLiteral("org.freedesktop.NetworkManager.AccessPoint"),
                                                QStringLiteral("Ssid")),
                            this, callTimeoutMs, [done](const QDBusMessage& reply) {
                                const QByteArray ssid = AsyncCall::firstValue(reply).toByteArray();
                                done(ssid.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(ssid)));
                            });
                    });
            });
    });
}
