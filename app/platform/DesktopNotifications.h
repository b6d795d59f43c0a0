#pragma once

#include "app/platform/Notifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. The application shows one notification at a time: a new one replaces
// the one still on screen. Actions are offered only where the server says
// it shows them (GetCapabilities names "actions"); elsewhere the
// notification carries the text that says in words what to do instead. A
// click on one of its actions comes back as actionInvoked with the action's
// key; the notification's body itself counts as the action "default". Never
// waits: the calls are sent and their answers (the capabilities, then the
// notification's id) read when they come. Without a notification server the
// failure is logged. Main thread only.
class DesktopNotifications : public Notifications {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    // `body` goes with the actions; `bodyWithoutActions` (when given) where
    // the server shows no actions.
    void notify(const QString& summary, const QString& body, const QList<Action>& actions,
                const QString& bodyWithoutActions = QString()) override;
    // Takes the notification off the screen, if one is shown or on its way.
    void withdraw() override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    void send(const QString& summary, const QString& body, const QList<Action>& actions);
    void close(uint id);

    QDBusConnection bus;
    // The server's id of the notification on screen; 0 when none.
    uint shownId = 0;
    // Counts withdrawals, so that a notification still on its way when it
    // was withdrawn is not shown (or is closed as soon as its id is known).
    quint64 withdrawals = 0;
    // Replies still owed; a later notification waits for nothing.
    QObject pendingCalls;
};
