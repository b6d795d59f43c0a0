#include "DesktopNotifications.h"

#include "Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus(std::move(bus)) {
    if (this->bus.isConnected()) {
        this->bus.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(serviceName),
                          QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        this->bus.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(serviceName),
                          QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    }
}

void DesktopNotifications::notify(const QString& summary, const QString& body, const QList<Action>& actions) {
    if (!bus.isConnected()) {
        Logger("app").error("Notification not shown, no session bus: %s", qUtf8Printable(summary));
        return;
    }
    QStringList actionList;
    for (const Action& action : actions) {
        actionList << action.key << action.label;
    }
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.pellicor.FTPServer")},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(serviceName), QStringLiteral("Notify"));
    call << QCoreApplication::translate("DesktopNotifications", "Pellicor FTP Server") << shownId
         << QStringLiteral("org.pellicor.FTPServer") << summary << body << actionList << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &pendingCalls);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    Logger("app").error("Notification not shown (%s): %s", qUtf8Printable(summary),
                                        qUtf8Printable(reply.error().message()));
                    return;
                }
                shownId = reply.value();
            });
}

void DesktopNotifications::withdraw() {
    if (shownId == 0 || !bus.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(serviceName), QStringLiteral("CloseNotification"));
    call << shownId;
    bus.send(call);
    shownId = 0;
}

void DesktopNotifications::onActionInvoked(uint id, const QString& key) {
    if (id != 0 && id == shownId) {
        Q_EMIT actionInvoked(key);
    }
}

void DesktopNotifications::onClosed(uint id, uint) {
    if (id == shownId) {
        shownId = 0;
    }
}
