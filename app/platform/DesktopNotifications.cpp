/*
 * Shows one desktop notification at a time over the session bus. notify() first asks the server's
 * capabilities, then send() issues Notify and stores the returned id in shownId, which withdraw()
 * and the bus signals compare against. Every pending reply captures the withdrawals counter and
 * checks it on arrival, so a withdraw() between a call and its answer drops or closes what that
 * answer brings. Pending watchers are children of pendingCalls, so they go with this object.
 */
#include "app/platform/DesktopNotifications.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject* parent)
    : Notifications(parent)
    , bus(std::move(bus)) {
    // Without a connection nothing is subscribed and the slots never run; notify() then only logs.
    if (this->bus.isConnected()) {
        this->bus.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(serviceName),
                          QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        this->bus.connect(QLatin1String(serviceName), QLatin1String(objectPath), QLatin1String(serviceName),
                          QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    }
}

void DesktopNotifications::notify(const QString& summary, const QString& body, const QList<Action>& actions,
                                  const QString& bodyWithoutActions) {
    if (!bus.isConnected()) {
        Logger("app").error("Notification not shown, no session bus: %s", qUtf8Printable(summary));
        return;
    }
    // The server may show no buttons at all: ask first what it shows.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(serviceName), QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &pendingCalls);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, actions, bodyWithoutActions,
             asked = withdrawals](QDBusPendingCallWatcher* done) {
                // Deferred because the watcher is still emitting finished; deleting it at once
                // would destroy the sender inside its own signal.
                done->deleteLater();
                if (asked != withdrawals) {
                    return;
                }
                const QDBusPendingReply<QStringList> reply = *done;
                // A server that cannot say (an error) is taken to show none.
                if (!reply.isError() && reply.value().contains(QLatin1String("actions"))) {
                    send(summary, body, actions);
                } else {
                    send(summary, bodyWithoutActions.isNull() ? body : bodyWithoutActions, {});
                }
            });
}

void DesktopNotifications::send(const QString& summary, const QString& body, const QList<Action>& actions) {
    QStringList actionList;
    for (const Action& action : actions) {
        // The actions array is flat, key then label for each action, so two actions give four
        // strings.
        actionList << action.key << action.label;
    }
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("org.pellicor.FTPServer")},
    };
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(serviceName), QStringLiteral("Notify"));
    // Arguments in Notify's order: app name, replaces id, icon, summary, body, actions, hints,
    // expire timeout. Passing shownId makes the server replace the notification on screen, and 0
    // asks for a new one; -1 leaves the timeout to the server.
    call << QCoreApplication::translate("DesktopNotifications", "Pellicor FTP Server") << shownId
         << QStringLiteral("org.pellicor.FTPServer") << summary << body << actionList << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &pendingCalls);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, asked = withdrawals](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) {
                    Logger("app").error("Notification not shown (%s): %s", qUtf8Printable(summary),
                                        qUtf8Printable(reply.error().message()));
                    return;
                }
                // For example, notify() captures 0 and withdraw() raises the counter to 1 before
                // the id comes back, so 0 != 1 and the fresh id is closed instead of stored.
                if (asked != withdrawals) {
                    // Withdrawn while it was on its way.
                    close(reply.value());
                    return;
                }
                shownId = reply.value();
            });
}

void DesktopNotifications::withdraw() {
    ++withdrawals;
    // The counter is raised before this check, so calls still in flight are cancelled even when
    // nothing is on screen yet.
    if (shownId == 0 || !bus.isConnected()) {
        return;
    }
    close(shownId);
    shownId = 0;
}

void DesktopNotifications::close(uint id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(serviceName), QStringLiteral("CloseNotification"));
    call << id;
    bus.send(call);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& key) {
    // The signal comes for every application's notifications, so only the id this object shows
    // counts; 0 is excluded because it means none is shown.
    if (id != 0 && id == shownId) {
        Q_EMIT actionInvoked(key);
    }
}

void DesktopNotifications::onClosed(uint id, uint) {
    // Forgetting a closed id keeps the next Notify from asking to replace it; the close reason is
    // not used.
    if (id == shownId) {
        shownId = 0;
    }
}
