/*
 * Decides whether firewalld lets the camera's TCP ports in on an interface, and opens them.
 * inspect() asks the bus whether firewalld has an owner and falls back to ufw's files when it has
 * none. It then asks polkit about three actions, resolves the interface's zone, and reads that
 * zone's target and ports. allow() resolves the zone the same way and adds each port permanently,
 * then at runtime. Every firewalld call goes through call(), asynchronous with callTimeoutMs, and
 * each step passes the next one as its callback. Fan-out steps share counters through shared_ptr,
 * so the last answer reports.
 */
#include "app/platform/SystemFirewall.h"

#include "app/platform/AsyncCall.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.fedoraproject.FirewallD1");
const QString mainPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString zoneInterface = QStringLiteral("org.fedoraproject.FirewallD1.zone");
const QString configPath = QStringLiteral("/org/fedoraproject/FirewallD1/config");
const QString configInterface = QStringLiteral("org.fedoraproject.FirewallD1.config");
const QString configZoneInterface = QStringLiteral("org.fedoraproject.FirewallD1.config.zone");
const QString tcp = QStringLiteral("tcp");
const QString polkitService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString polkitPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString polkitInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

using Details = QMap<QString, QString>;

// Registers the a{ss} map type once per process, since a function-local static initializes only
// once. This lets Details be marshalled as polkit's details argument; the constructor runs it
// before any call.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Details>();
        return true;
    }();
    (void)registered;
}

// polkit's CheckAuthorization about this connection itself (the subject
// firewalld asks about), with no user interaction.
QDBusMessage checkAuthorization(const QDBusConnection& bus, const QString& action) {
    // The subject is polkit's structure of a kind and a map: "system-bus-name" with this
    // connection's unique name, the name firewalld sees as the caller.
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), bus.baseService()}};
    subject.endStructure();
    return AsyncCall::method(
        polkitService, polkitPath, polkitInterface, QStringLiteral("CheckAuthorization"),
        {QVariant::fromValue(subject), action, QVariant::fromValue(Details()), 0u, QString()});
}

struct Authorization {
    bool authorized = false;
    bool challenge = false; // allowed once the user authenticates
};

// polkit answers a structure of two booleans and a details map; only the booleans are read. A
// failed or empty reply gives nothing, which access() counts as not allowed.
std::optional<Authorization> authorizationOf(const QDBusMessage& reply) {
    if (AsyncCall::failed(reply) || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    Authorization result;
    const QDBusArgument answer = reply.arguments().constFirst().value<QDBusArgument>();
    answer.beginStructure();
    answer >> result.authorized >> result.challenge;
    answer.endStructure();
    return result;
}

bool isRefusal(const QDBusMessage& reply) {
    // A refusal is either firewalld's NOT_AUTHORIZED text or a bus error that outcomeOf classes as
    // notAuthorised.
    return SystemFirewall::outcomeOf(reply).failure == Firewall::Failure::notAuthorised;
}

// firewalld's port texts, as "2121" and "50000-50100".
QStringList portTexts(const Firewall::Ports& ports) {
    return {QString::number(ports.control),
            QStringLiteral("%1-%2").arg(ports.passiveLower).arg(ports.passiveUpper)};
}

// firewalld answers "ALREADY_ENABLED: ..." for a port that is open already.
bool alreadyEnabled(const QDBusMessage& reply) {
    return reply.errorMessage().startsWith(QLatin1String("ALREADY_ENABLED"));
}

} // namespace

SystemFirewall::SystemFirewall(QDBusConnection systemBus)
    : SystemFirewall(std::move(systemBus), UfwFiles{}) {}

SystemFirewall::SystemFirewall(QDBusConnection systemBus, UfwFiles ufw)
    : bus(std::move(systemBus))
    , ufw(std::move(ufw)) {
    registerTypes();
}

void SystemFirewall::call(const QString& path, const QString& interface, const QString& method,
                          const QVariantList& arguments, std::function<void(const QDBusMessage&)> done) {
    AsyncCall::call(bus, AsyncCall::method(service, path, interface, method, arguments), this, callTimeoutMs,
                    std::move(done));
}

bool SystemFirewall::ufwActive() const {
    // ufw counts as active only when its program is executable and its configuration file can be
    // read; otherwise the answer is false.
    if (!QFileInfo(ufw.program).isExecutable()) {
        return false;
    }
    QFile file(ufw.configuration);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // Matches a line such as ENABLED=yes or ENABLED = "YES" anywhere in the file: the multiline
    // option makes ^ and $ hold per line, and case does not matter.
    const QRegularExpression enabled(QStringLiteral("^\\s*ENABLED\\s*=\\s*\"?yes\"?\\s*$"),
                                     QRegularExpression::CaseInsensitiveOption |
                                         QRegularExpression::MultilineOption);
    return enabled.match(QString::fromUtf8(file.readAll())).hasMatch();
}

QString SystemFirewall::ufwCommand(const QString& interface, const Ports& ports) {
    // For interface "wlan0" and ports 2121 and 50000 to 50100 this gives "sudo ufw allow in on
    // wlan0 proto tcp to any port 2121,50000:50100"; ufw writes a range with a colon.
    return QStringLiteral("sudo ufw allow in on %1 proto tcp to any port %2,%3:%4")
        .arg(interface)
        .arg(ports.control)
        .arg(ports.passiveLower)
        .arg(ports.passiveUpper);
}

Firewall::Outcome SystemFirewall::outcomeOf(const QDBusMessage& reply) {
    // A successful reply gives the default Outcome, with no failure.
    if (!AsyncCall::failed(reply)) {
        return {};
    }
    const QString detail = AsyncCall::errorText(reply);
    // firewalld reports its own refusals in the error text, so that text is checked before the
    // generic bus error kinds.
    if (reply.errorMessage().startsWith(QLatin1String("NOT_AUTHORIZED"))) {
        return {Failure::notAuthorised, detail};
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

void SystemFirewall::zoneOf(const QString& interface,
                            std::function<void(std::optional<QString>, QDBusMessage)> done) {
    call(mainPath, zoneInterface, QStringLiteral("getZoneOfInterface"), {interface},
         [this, done = std::move(done)](const QDBusMessage& reply) {
             if (AsyncCall::failed(reply)) {
                 done(std::nullopt, reply);
                 return;
             }
             // firewalld answers an empty name, not a failure, for an interface bound to no zone.
             const QString zone = AsyncCall::firstValue(reply).toString();
             if (!zone.isEmpty()) {
                 done(zone, reply);
                 return;
             }
             // An interface bound to no zone is in the default zone.
             call(mainPath, service, QStringLiteral("getDefaultZone"), {}, [done](const QDBusMessage& reply) {
                 const QString zone = AsyncCall::firstValue(reply).toString();
                 // A failed default-zone reply reads as an empty name, so the caller gets nothing
                 // together with that failed reply.
                 done(zone.isEmpty() ? std::nullopt : std::optional(zone), reply);
             });
         });
}

void SystemFirewall::access(std::function<void(Access)> done) {
    const QStringList actions{QString::fromLatin1(infoAction), QString::fromLatin1(configInfoAction),
                              QString::fromLatin1(configAction)};
    // The three polkit checks run at once. Answers are stored by index (0 info, 1 config info, 2
    // config) while waiting counts down, so whichever reply arrives last computes the result.
    auto answers = std::make_shared<std::vector<std::optional<Authorization>>>(actions.size());
    auto waiting = std::make_shared<qsizetype>(actions.size());
    auto polkitMissing = std::make_shared<bool>(false);
    for (qsizetype index = 0; index < actions.size(); ++index) {
        AsyncCall::call(bus, checkAuthorization(bus, actions.at(index)), this, callTimeoutMs,
                        [answers, waiting, polkitMissing, index, done](const QDBusMessage& reply) {
                            (*answers)[index] = authorizationOf(reply);
                            // One reply saying polkit does not run is enough to switch the whole
                            // answer to the root check.
                            if (outcomeOf(reply).failure == Failure::notRunning) {
                                *polkitMissing = true;
                            }
                            if (--*waiting != 0) {
                                return;
                            }
                            if (*polkitMissing) {
                                // firewalld then answers root only.
                                const bool root = ::geteuid() == 0;
                                done({root, root});
                                return;
                            }
                            const auto allowed = [&](qsizetype at) {
                                return (*answers)[at] && (*answers)[at]->authorized;
                            };
                            // A challenge on the change action means the desktop can ask for a
                            // password, which is enough for canAsk. For example, info and config
                            // info authorized and config only a challenge give {true, true}.
                            const bool askable = (*answers)[2] && (*answers)[2]->challenge;
                            done({allowed(0) && allowed(1), allowed(2) || askable});
                        });
    }
}

void SystemFirewall::inspect(const QString& interface, const Ports& ports, std::function<void(State)> done) {
    // Whether firewalld runs at all: its name has an owner.
    AsyncCall::call(
        bus,
        AsyncCall::method(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service}),
        this, callTimeoutMs, [this, interface, ports, done = std::move(done)](const QDBusMessage& reply) {
            // A failed NameHasOwner counts as firewalld not running. The state then keeps its
            // default kind, unless ufw is active, in which case it carries the command to run.
            if (AsyncCall::failed(reply) || !AsyncCall::firstValue(reply).toBool()) {
                State state;
                if (ufwActive()) {
                    state.kind = State::Kind::ufw;
                    state.command = ufwCommand(interface, ports);
                }
                done(state);
                return;
            }
            access([this, interface, ports, done](Access access) {
                // Without both read actions nothing is read from firewalld, so inspect() itself
                // never leads to a password prompt.
                if (!access.readable) {
                    State state;
                    state.kind = State::Kind::needsAdministrator;
                    state.canAsk = access.canAsk;
                    done(state);
                    return;
                }
                readState(interface, ports, access.canAsk, done);
            });
        });
}

void SystemFirewall::readState(const QString& interface, const Ports& ports, bool canAsk,
                               std::function<void(State)> done) {
    // A refusal all the same (a lockdown, a rule polkit changed meanwhile)
    // is no answer about the ports.
    auto refused = [canAsk](const QDBusMessage& reply) {
        State state;
        if (isRefusal(reply)) {
            state.kind = State::Kind::needsAdministrator;
            state.canAsk = canAsk;
        } else {
            state.kind = State::Kind::unknown;
            state.detail = AsyncCall::errorText(reply);
        }
        return state;
    };
    zoneOf(interface, [this, ports, canAsk, done = std::move(done), refused](std::optional<QString> zone,
                                                                             const QDBusMessage& reply) {
        // A missing zone comes with the failed reply that explains it, which refused() turns into
        // needsAdministrator or into unknown with its error text.
        if (!zone) {
            done(refused(reply));
            return;
        }
        // A zone whose target is ACCEPT (firewalld's "trusted") lets everything in.
        call(mainPath, zoneInterface, QStringLiteral("getZoneSettings2"), {*zone},
             [this, zone, ports, canAsk, done, refused](const QDBusMessage& reply) {
                 // Only a refusal stops here. Any other failure leaves the settings empty, so the
                 // target is not ACCEPT and the ports are queried all the same.
                 if (AsyncCall::failed(reply) && isRefusal(reply)) {
                     done(refused(reply));
                     return;
                 }
                 const QVariantMap settings = AsyncCall::failed(reply)
                                                  ? QVariantMap()
                                                  : qdbus_cast<QVariantMap>(reply.arguments().value(0));
                 if (settings.value(QStringLiteral("target")).toString() == QLatin1String("ACCEPT")) {
                     // A zone that accepts everything needs no port query.
                     done({State::Kind::allows, false, *zone, {}, {}});
                 } else {
                     queryPorts(*zone, ports, [done, canAsk](State state) {
                         // canAsk only has meaning for a state that needs an administrator, so it
                         // is cleared for every other kind.
                         state.canAsk = state.kind == State::Kind::needsAdministrator && canAsk;
                         done(state);
                     });
                 }
             });
    });
}

void SystemFirewall::queryPorts(const QString& zone, const Ports& ports, std::function<void(State)> done) {
    const QStringList texts = portTexts(ports);
    // Both port queries run at once. The state starts as allows and only moves toward worse kinds
    // (needsAdministrator over unknown, unknown over blocks, blocks over allows), so the order the
    // answers arrive in does not matter.
    auto waiting = std::make_shared<qsizetype>(texts.size());
    auto state = std::make_shared<State>(State{State::Kind::allows, false, zone, {}, {}});
    for (const QString& port : texts) {
        call(mainPath, zoneInterface, QStringLiteral("queryPort"), {zone, port, tcp},
             [waiting, state, done](const QDBusMessage& reply) {
                 if (AsyncCall::failed(reply) && isRefusal(reply)) {
                     state->kind = State::Kind::needsAdministrator;
                 } else if (AsyncCall::failed(reply)) {
                     // Only the first failure's text is kept as detail, and a refusal already seen
                     // is not downgraded.
                     if (state->kind != State::Kind::unknown &&
                         state->kind != State::Kind::needsAdministrator) {
                         state->kind = State::Kind::unknown;
                         state->detail = AsyncCall::errorText(reply);
                     }
                 } else if (!AsyncCall::firstValue(reply).toBool() && state->kind == State::Kind::allows) {
                     state->kind = State::Kind::blocks;
                 }
                 // The last answer to arrive hands over the merged state.
                 if (--*waiting == 0) {
                     done(*state);
                 }
             });
    }
}

void SystemFirewall::allow(const QString& interface, const Ports& ports, std::function<void(Outcome)> done) {
    zoneOf(interface,
           [this, ports, done = std::move(done)](std::optional<QString> zone, const QDBusMessage& reply) {
               if (!zone) {
                   done(outcomeOf(reply));
                   return;
               }
               // The permanent configuration addresses a zone by object path, which getZoneByName
               // supplies.
               call(configPath, configInterface, QStringLiteral("getZoneByName"), {*zone},
                    [this, zone, ports, done](const QDBusMessage& reply) {
                        const QVariant path = AsyncCall::firstValue(reply);
                        // A reply that carries no object path, failed or not, ends here with the
                        // outcome of that reply.
                        if (path.metaType() != QMetaType::fromType<QDBusObjectPath>()) {
                            done(outcomeOf(reply));
                            return;
                        }
                        addPorts(*zone, path.value<QDBusObjectPath>().path(), portTexts(ports), 0, done);
                    });
           });
}

void SystemFirewall::addPorts(const QString& zone, const QString& permanentPath, QStringList ports, int next,
                              std::function<void(Outcome)> done) {
    // Steps 0..n-1 open the ports in the permanent configuration, n..2n-1 now:
    // a refusal of the configuration (its own polkit action) leaves nothing half done.
    const int count = static_cast<int>(ports.size());
    // With the two port texts, count is 2: steps 0 and 1 add them to the permanent zone, steps 2
    // and 3 add them to the running zone through next % count, and step 4 reports success.
    if (next == 2 * count) {
        done({});
        return;
    }
    const QString port = ports.at(next % count);
    auto then = [this, zone, permanentPath, ports, next, done](const QDBusMessage& reply) {
        // A port already open is not a failure, so a repeated allow() runs through. Any other
        // failure stops the chain and reports that step's outcome.
        if (AsyncCall::failed(reply) && !alreadyEnabled(reply)) {
            done(outcomeOf(reply));
            return;
        }
        addPorts(zone, permanentPath, ports, next + 1, done);
    };
    if (next < count) {
        // The permanent zone object takes only the port and protocol; the runtime call names the
        // zone as well.
        call(permanentPath, configZoneInterface, QStringLiteral("addPort"), {port, tcp}, then);
    } else {
        call(mainPath, zoneInterface, QStringLiteral("addPort"), {zone, port, tcp, 0}, then);
    }
}
