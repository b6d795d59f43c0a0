/*
 * Implements NetworkProfiles over NetworkManager's D-Bus API as chains of asynchronous calls, each
 * made with callTimeoutMs as its timeout. inspect() and setUp() both go from the interface name to
 * the device path (device()), then to the application's and the hidden profiles (findProfiles()),
 * then to what is active on the device (activeOn()). setUp() then updates or adds the profile,
 * activates it and hands the accepted activation to a follower. The `change` counter, bumped by
 * stopFollowing() at the start of setUp() and remove(), lets a newer request silence the answers
 * of an older setUp(). remove() deletes every profile of ours, and wifiNetwork() reads the SSID
 * behind a device's active connection.
 */
#include "app/platform/NetworkManagerProfiles.h"

#include "app/platform/AsyncCall.h"
#include "app/platform/NetworkManagerActivation.h"
#include "app/platform/NetworkManagerNames.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using Settings = QMap<QString, QVariantMap>;

namespace {

using namespace NetworkManagerNames;

// A failed reply gives an empty map, so callers read every property as its default value: false, 0
// or empty.
QVariantMap propertiesOf(const QDBusMessage& reply) {
    return AsyncCall::failed(reply) ? QVariantMap() : qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

// Empty when the process's uid has no passwd entry; the constructor uses this only when no user
// was given.
QString loginName() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The static initialiser runs the registrations once per process, however many instances are
// built. QtDBus must know Settings and a list of maps to send a profile's settings and to read
// GetSettings replies.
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
    // A failed or empty reply gives an empty name, so that profile is not counted as ours.
    if (AsyncCall::failed(reply) || reply.arguments().isEmpty()) {
        return {};
    }
    const Settings settings = qdbus_cast<Settings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
}

// Called only after idOf() has matched, so the reply is known to have succeeded and to carry an
// argument.
QString uuidOf(const QDBusMessage& reply) {
    const Settings settings = qdbus_cast<Settings>(reply.arguments().constFirst());
    return settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();
}

} // namespace

// An empty `user` falls back to the login name of the process's uid. The types are registered
// here, before any call can marshal Settings.
NetworkManagerProfiles::NetworkManagerProfiles(QDBusConnection systemBus, QString user)
    : bus(std::move(systemBus))
    , user(user.isEmpty() ? loginName() : std::move(user)) {
    registerTypes();
}

// Every method call goes to NetworkManager's service with callTimeoutMs, long enough for a polkit
// prompt to be answered.
void NetworkManagerProfiles::call(const QString& path, const QString& interface, const QString& method,
                                  const QVariantList& arguments,
                                  std::function<void(const QDBusMessage&)> done) {
    AsyncCall::call(bus, AsyncCall::method(service, path, interface, method, arguments), this, callTimeoutMs,
                    std::move(done));
}

// Builds the complete settings, because Update replaces a profile as a whole. Example: interface
// eth0 and user u give interface-name eth0, permissions ["user:u:"], and one IPv4 address
// portAddress/portPrefix with never-default and ignore-auto-dns set.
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

// Success gives an empty outcome. Failures are sorted in order: first the other-user message text,
// then device errors by the end of their name, then AsyncCall's general kind. Anything else
// becomes Failure::other. Every failure keeps the error text as its detail.
NetworkProfiles::Outcome NetworkManagerProfiles::outcomeOf(const QDBusMessage& reply) {
    if (!AsyncCall::failed(reply)) {
        return {};
    }
    const QString name = reply.errorName();
    const QString detail = AsyncCall::errorText(reply);
    // The text NetworkManager gives when another user's private profile is active on the device.
    if (reply.errorMessage().startsWith(QLatin1String("Private connection already active on the device"))) {
        return {Failure::othersProfile, detail};
    }
    if (name.endsWith(QLatin1String("ConnectionNotAvailable")) ||
        name.endsWith(QLatin1String("UnknownDevice")) || name.endsWith(QLatin1String("DeviceNotAvailable"))) {
        return {Failure::deviceUnavailable, detail};
    }
    switch (AsyncCall::errorKind(reply)) {
    case AsyncCall::ErrorKind::notAuthorised:
        return {Failure::notAuthorised, detail};
    case AsyncCall::ErrorKind::notRunning:
        return {Failure::notRunning, detail};
    case AsyncCall::ErrorKind::noAnswer:
        return {Failure::noAnswer, detail};
    case AsyncCall::ErrorKind::other:
        break;
    }
    return {Failure::other, detail};
}

// Resolves an interface name to a device path. Any reply whose first value is not an object path,
// a failure included, gives nullopt. The reply is passed on so that callers can classify the
// error.
void NetworkManagerProfiles::device(const QString& interface,
                                    std::function<void(std::optional<QDBusObjectPath>, QDBusMessage)> done) {
    // The manager's interface has the same name as the service.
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

// Lists all profiles, then reads each one's settings in parallel. A shared counter, set to the
// list size, counts the answers down, and done runs once, with the ListConnections reply, when the
// last answer arrives.
void NetworkManagerProfiles::findProfiles(Found done) {
    call(settingsPath, settingsInterface, QStringLiteral("ListConnections"), {},
         [this, done = std::move(done)](const QDBusMessage& reply) {
             if (AsyncCall::failed(reply) || reply.arguments().isEmpty()) {
                 done(std::nullopt, reply);
                 return;
             }
             const auto paths = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
             auto found = std::make_shared<Profiles>();
             auto waiting = std::make_shared<qsizetype>(paths.size());
             // An empty list answers at once, because with no GetSettings calls the countdown
             // would never reach zero.
             if (paths.isEmpty()) {
                 done(*found, reply);
                 return;
             }
             for (const QDBusObjectPath& path : paths) {
                 call(path.path(), connectionInterface, QStringLiteral("GetSettings"), {},
                      [path, found, waiting, done, reply](const QDBusMessage& settings) {
                          if (idOf(settings) == QLatin1String(profileName)) {
                              // `ours` fills in the order the answers arrive, not the list order,
                              // so the "first" profile that setUp() updates is the first one to
                              // answer.
                              found->ours.append({path, uuidOf(settings)});
                          } else if (outcomeOf(settings).failure == Failure::notAuthorised) {
                              // Another user's: listed, its settings hidden.
                              found->hidden.append(path.path());
                          }
                          // A profile that went away meanwhile is not ours to care about.
                          if (--*waiting == 0) {
                              done(*found, reply);
                          }
                      });
             }
         });
}

// Reads the carrier from the Wired properties, then the device's ActiveConnection path, then that
// connection's properties. A failed Wired read gives carrier false.
void NetworkManagerProfiles::activeOn(const QDBusObjectPath& device, std::function<void(Active)> done) {
    call(device.path(), propertiesInterface, QStringLiteral("GetAll"), {wiredInterface},
         [this, device, done = std::move(done)](const QDBusMessage& wired) {
             Active active;
             active.carrier = propertiesOf(wired).value(QStringLiteral("Carrier")).toBool();
             AsyncCall::call(
                 bus,
                 AsyncCall::property(service, device.path(), deviceInterface,
                                     QStringLiteral("ActiveConnection")),
                 this, callTimeoutMs, [this, active, done](const QDBusMessage& reply) mutable {
                     const QString path = AsyncCall::firstValue(reply).value<QDBusObjectPath>().path();
                     // With no active connection, or with its properties unreadable, path,
                     // connection and id stay empty and state stays 0, which matches no activating
                     // or activated state.
                     if (path.isEmpty() || path == QLatin1String("/")) {
                         done(active);
                         return;
                     }
                     call(path, propertiesInterface, QStringLiteral("GetAll"), {activeInterface},
                          [active, path, done](const QDBusMessage& reply) mutable {
                              const QVariantMap properties = propertiesOf(reply);
                              if (!properties.isEmpty()) {
                                  active.path = path;
                                  active.connection = properties.value(QStringLiteral("Connection"))
                                                          .value<QDBusObjectPath>()
                                                          .path();
                                  active.id = properties.value(QStringLiteral("Id")).toString();
                                  active.state = properties.value(QStringLiteral("State")).toUInt();
                              }
                              done(active);
                          });
                 });
         });
}

// A default Port is the answer for an unknown device, or for one that is neither Ethernet nor
// veth, or that is not managed.
void NetworkManagerProfiles::inspect(const QString& interface, std::function<void(Port)> done) {
    device(
        interface, [this, done = std::move(done)](std::optional<QDBusObjectPath> path, const QDBusMessage&) {
            if (!path) {
                done({});
                return;
            }
            call(path->path(), propertiesInterface, QStringLiteral("GetAll"), {deviceInterface},
                 [this, path, done](const QDBusMessage& reply) {
                     const QVariantMap properties = propertiesOf(reply);
                     const bool manageable =
                         (properties.value(QStringLiteral("DeviceType")).toUInt() == ethernetDeviceType ||
                          properties.value(QStringLiteral("DeviceType")).toUInt() == vethDeviceType) &&
                         properties.value(QStringLiteral("Managed")).toBool();
                     if (!manageable) {
                         done({});
                         return;
                     }
                     // A failed listing still goes on to activeOn(). `profiles` is then nullopt
                     // and every check on it reads false, so the port is reported manageable with
                     // no profile.
                     findProfiles([this, path, done](std::optional<Profiles> profiles, const QDBusMessage&) {
                         activeOn(*path, [profiles, done](const Active& active) {
                             Port port;
                             port.manageable = true;
                             port.profileExists = profiles && !profiles->ours.isEmpty();
                             if (profiles && profiles->hidden.contains(active.connection)) {
                                 port.othersProfile = active.id;
                             }
                             const bool ours =
                                 profiles && std::any_of(profiles->ours.cbegin(), profiles->ours.cend(),
                                                         [&](const auto& profile) {
                                                             return profile.first.path() == active.connection;
                                                         });
                             // Example: our profile in state 2 with a carrier reports active.
                             // State 2 without a carrier, or state 1, reports waiting. Any other
                             // state, or another profile on the port, leaves port.ours at its
                             // default.
                             if (ours && active.state == activatedState && active.carrier) {
                                 port.ours = Activation::active;
                             } else if (ours &&
                                        (active.state == activatingState || active.state == activatedState)) {
                                 port.ours = Activation::waiting;
                             }
                             done(port);
                         });
                     });
                 });
        });
}

void NetworkManagerProfiles::stopFollowing() {
    // Bumping `change` first makes any later answer of the earlier setUp(), the follower's final
    // one included, fail its asked == change test.
    ++change;
    // Later: this may run inside one of its own answers. Its answers from
    // now on are dropped by `change`.
    if (follower) {
        follower->deleteLater();
    }
}

// Each step stops at the first failure and reports it through `answer`. A setUp() overtaken by
// another setUp() or by remove() says nothing more.
void NetworkManagerProfiles::setUp(const QString& interface, std::function<void(Outcome)> progress) {
    stopFollowing();
    // `asked` is copied into every callback and compared with `change` only at the moment an
    // answer is given.
    const quint64 asked = change;
    // Answers of a later change's time are dropped.
    auto answer = [this, asked, progress = std::move(progress)](Outcome outcome) {
        if (asked == change) {
            progress(outcome);
        }
    };
    device(interface,
           [this, interface, answer](std::optional<QDBusObjectPath> device, const QDBusMessage& deviceReply) {
               // A missing device whose reply did not fail still needs a failure, so it is
               // reported as deviceUnavailable with "no device".
               if (!device) {
                   Outcome outcome = outcomeOf(deviceReply);
                   answer(outcome.failure ? outcome
                                          : Outcome{Failure::deviceUnavailable, QStringLiteral("no device")});
                   return;
               }
               findProfiles([this, interface, device, answer](std::optional<Profiles> profiles,
                                                              const QDBusMessage& listReply) {
                   // When the list cannot be read, nothing is added or activated; the listing's
                   // own failure is reported.
                   if (!profiles) {
                       answer(outcomeOf(listReply));
                       return;
                   }
                   activeOn(*device, [this, interface, device, profiles, answer](const Active& active) {
                       if (profiles->hidden.contains(active.connection)) {
                           // NetworkManager would refuse ours while another user's is active there.
                           answer({Failure::othersProfile, active.id});
                           return;
                       }
                       if (!profiles->ours.isEmpty()) {
                           // One profile of ours: update the first, never add a second.
                           const QDBusObjectPath path = profiles->ours.constFirst().first;
                           const QString uuid = profiles->ours.constFirst().second;
                           call(path.path(), connectionInterface, QStringLiteral("Update"),
                                {QVariant::fromValue(profileSettings(interface, uuid))},
                                [this, path, device, answer](const QDBusMessage& reply) {
                                    if (AsyncCall::failed(reply)) {
                                        answer(outcomeOf(reply));
                                    } else {
                                        activate(path, *device, false, answer);
                                    }
                                });
                           return;
                       }
                       // With no profile of ours yet, a fresh uuid is made. After AddConnection,
                       // activate() is told `created`, so that a refused activation deletes the
                       // new profile.
                       const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
                       call(settingsPath, settingsInterface, QStringLiteral("AddConnection"),
                            {QVariant::fromValue(profileSettings(interface, uuid))},
                            [this, device, answer](const QDBusMessage& reply) {
                                const QVariant path = AsyncCall::firstValue(reply);
                                // An AddConnection reply without an object path, a failure
                                // included, is reported through outcomeOf().
                                if (path.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
                                    answer(outcomeOf(reply));
                                } else {
                                    activate(path.value<QDBusObjectPath>(), *device, true, answer);
                                }
                            });
                   });
               });
           });
}

// Asks NetworkManager to activate the profile on the device, with "/" as the specific object. An
// accepted call returns the active connection's path, which goes to follow() with the caller's
// progress, already stamped by setUp().
void NetworkManagerProfiles::activate(const QDBusObjectPath& profile, const QDBusObjectPath& device,
                                      bool created, std::function<void(Outcome)> progress) {
    call(managerPath, service, QStringLiteral("ActivateConnection"),
         {QVariant::fromValue(profile), QVariant::fromValue(device),
          QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))},
         [this, profile, device, created, progress](const QDBusMessage& reply) {
             const QVariant active = AsyncCall::firstValue(reply);
             if (active.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
                 follow(active.value<QDBusObjectPath>().path(), device, progress);
                 return;
             }
             // Reports a refusal. A profile that was just added is deleted first, and the refusal
             // is reported after Delete answers, whatever its result.
             auto answer = [this, profile, created, progress](const Outcome& refused) {
                 if (!created) {
                     progress(refused);
                     return;
                 }
                 // A profile added for nothing is taken away again.
                 call(profile.path(), connectionInterface, QStringLiteral("Delete"), {},
                      [refused, progress](const QDBusMessage&) { progress(refused); });
             };
             // Only an othersProfile refusal needs another read. Its detail is replaced by the
             // name of the profile active on the device, which is empty if none is found.
             const Outcome refused = outcomeOf(reply);
             if (refused.failure != Failure::othersProfile) {
                 answer(refused);
                 return;
             }
             // Say whose: the name of the profile that holds the port.
             activeOn(device, [refused, answer](const Active& active) {
                 answer({Failure::othersProfile, active.id});
             });
         });
}

// Replaces any earlier follower, using deleteLater as stopFollowing() does. The new follower is a
// child of this object and reports straight to `progress`.
void NetworkManagerProfiles::follow(const QString& active, const QDBusObjectPath& device,
                                    std::function<void(Outcome)> progress) {
    if (follower) {
        follower->deleteLater();
    }
    follower = followActivation(bus, active, device.path(), std::move(progress), this);
}

// Unlisted reasons, including 0, which is used when no reason is known, fall back to the default
// words.
QString NetworkManagerProfiles::reasonText(uint reason) {
    // NMActiveConnectionStateReason, in words.
    switch (reason) {
    case 2:
        return tr("it was disconnected");
    case 3:
        return tr("the port was disconnected");
    case 5:
        return tr("the address could not be set on the port");
    case 6:
    case 7:
        return tr("it took too long");
    case 11:
        return tr("the profile was deleted");
    case 13:
    case 14:
        return tr("the port went away");
    default:
        return tr("it stopped without saying why");
    }
}

// Stops the answers of the last setUp(), then deletes every profile of ours in parallel, counting
// down as findProfiles() does. Having no profile of ours is a success with nothing removed.
void NetworkManagerProfiles::remove(std::function<void(Outcome)> done) {
    stopFollowing();
    findProfiles(
        [this, done = std::move(done)](std::optional<Profiles> profiles, const QDBusMessage& listReply) {
            if (!profiles) {
                done(outcomeOf(listReply));
                return;
            }
            if (profiles->ours.isEmpty()) {
                done({});
                return;
            }
            auto waiting = std::make_shared<qsizetype>(profiles->ours.size());
            auto outcome = std::make_shared<Outcome>();
            for (const auto& profile : profiles->ours) {
                call(profile.first.path(), connectionInterface, QStringLiteral("Delete"), {},
                     [waiting, outcome, done](const QDBusMessage& reply) {
                         // The first failure sets the outcome's failure and detail, while later
                         // successes keep raising `removed`, so one result reports both. Later
                         // failures are not recorded.
                         if (!AsyncCall::failed(reply)) {
                             ++outcome->removed;
                         } else if (!outcome->failure) {
                             // Kept across the assignment because outcomeOf() returns a new
                             // outcome whose removed count is back at its default.
                             const int removed = outcome->removed;
                             *outcome = outcomeOf(reply);
                             outcome->removed = removed;
                         }
                         if (--*waiting == 0) {
                             done(*outcome);
                         }
                     });
            }
        });
}

// Goes from the device to its ActiveConnection, to that connection's SpecificObject (the access
// point) and to the point's Ssid. A missing link at any step gives nullopt.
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
                                // An empty SSID also gives nullopt; otherwise its bytes are read
                                // as UTF-8.
                                const QByteArray ssid = AsyncCall::firstValue(reply).toByteArray();
                                done(ssid.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(ssid)));
                            });
                    });
            });
    });
}
