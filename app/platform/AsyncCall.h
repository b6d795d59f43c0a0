#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QTimer>

#include <functional>

// One D-Bus call that never waits: `done` runs on the main loop with the
// reply or the error, unless `context` is gone by then (the watcher is its
// child and goes with it). The call never starts a service that is not
// running, and may ask the user through polkit where the service wants to.
namespace AsyncCall {

inline void call(const QDBusConnection& bus, QDBusMessage message, QObject* context, int timeoutMs,
                 std::function<void(const QDBusMessage&)> done) {
    if (!bus.isConnected()) {
        // No bus at all (a container, a bare session): the same answer, as late as a reply.
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done(QDBusMessage::createError(QDBusError::Disconnected,
                                           QStringLiteral("Not connected to the bus")));
        });
        return;
    }
    message.setAutoStartService(false);
    message.setInteractiveAuthorizationAllowed(true);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->reply());
    });
}

inline QDBusMessage method(const QString& service, const QString& path, const QString& interface,
                           const QString& name, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, name);
    message.setArguments(arguments);
    return message;
}

// org.freedesktop.DBus.Properties.Get of one property.
inline QDBusMessage property(const QString& service, const QString& path, const QString& interface,
                             const QString& name) {
    return method(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {interface, name});
}

inline bool failed(const QDBusMessage& reply) {
    return reply.type() != QDBusMessage::ReplyMessage;
}

// The first argument of a reply, unwrapped from its variant.
inline QVariant firstValue(const QDBusMessage& reply) {
    if (failed(reply) || reply.arguments().isEmpty()) {
        return {};
    }
    QVariant value = reply.arguments().constFirst();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// What a failed call means for the user, as every service's errors sort
// alike; a service's own errors are sorted by its adapter before these.
enum class ErrorKind {
    notAuthorised, // polkit or the service refused: the user may not, or did not confirm
    notRunning,    // no such service on the bus, or no bus at all
    noAnswer,      // the service did not answer in time
    other,
};

inline ErrorKind errorKind(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name.contains(QLatin1String("NotAuthorized")) || name.endsWith(QLatin1String("PermissionDenied")) ||
        name.endsWith(QLatin1String(".AccessDenied")) ||
        name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")) {
        return ErrorKind::notAuthorised;
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")) {
        return ErrorKind::notRunning;
    }
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        return ErrorKind::noAnswer;
    }
    return ErrorKind::other;
}

// The error's name and message, for the log.
inline QString errorText(const QDBusMessage& reply) {
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace AsyncCall
