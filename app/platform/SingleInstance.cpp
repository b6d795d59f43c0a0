/*
 * Keeps one running copy per session through a bus name: claim() exports this object, then tries
 * to own serviceName. The first launch keeps both until it is destroyed. A later launch withdraws
 * its object and calls Activate on the owner with its desktop tokens, and the owner's Activate
 * slot turns that call into the activated signal.
 */
#include "app/platform/SingleInstance.h"

#include "core/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include <utility>

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // Only the first instance exported and owns anything; a later launch already withdrew its
    // object in claim().
    if (registered) {
        bus.unregisterService(QLatin1String(serviceName));
        bus.unregisterObject(QLatin1String(objectPath));
    }
}

SingleInstance::Claim SingleInstance::claim() {
    const Logger logger("app");
    if (!bus.isConnected()) {
        logger.error("No session bus: a second copy of the application would not be noticed");
        return Claim::noBus;
    }
    // The object is there before the name, so that a launch that sees the
    // name can always reach it.
    if (!bus.registerObject(QLatin1String(objectPath), this, QDBusConnection::ExportScriptableSlots)) {
        logger.error("Could not register %s on the session bus", objectPath);
        return Claim::noBus;
    }
    // DontQueueService makes a taken name answer at once instead of waiting in line for it, and
    // DontAllowReplacement keeps a later launch from taking it over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        QLatin1String(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered = true;
        return Claim::first;
    }
    // This process is not the owner, so the object must not stay exported on this connection.
    bus.unregisterObject(QLatin1String(objectPath));
    if (!reply.isValid()) {
        logger.error("Could not own %s on the session bus: %s", serviceName,
                     qUtf8Printable(reply.error().message()));
        // An invalid reply says nothing about another instance, so the launch runs unguarded, as
        // it does with no bus.
        return Claim::noBus;
    }

    QVariantMap platformData;
    // Only variables that are set and non-empty go in; a launch with neither sends an empty map.
    for (const auto& [key, variable] : {std::pair{"activation-token", "XDG_ACTIVATION_TOKEN"},
                                        std::pair{"desktop-startup-id", "DESKTOP_STARTUP_ID"}}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            platformData.insert(QLatin1String(key), value);
        }
    }
    QDBusMessage activate =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(serviceName), QStringLiteral("Activate"));
    activate.setArguments({platformData});
    // A blocking call. An error reply, or no answer within activateTimeoutMs, gives a message that
    // is not a ReplyMessage, so the result is failed.
    const QDBusMessage answer = bus.call(activate, QDBus::Block, activateTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        logger.error("Another instance runs but did not answer: %s", qUtf8Printable(answer.errorMessage()));
        return Claim::failed;
    }
    logger.info("Another instance runs: asked it to show itself");
    return Claim::activated;
}

void SingleInstance::Activate(const QVariantMap& platformData) {
    // A key the later launch left out reads as an empty string.
    Q_EMIT activated(platformData.value(QStringLiteral("activation-token")).toString(),
                     platformData.value(QStringLiteral("desktop-startup-id")).toString());
}
