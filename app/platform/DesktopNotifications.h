#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. The application shows one notification at a time: a new one replaces
// the one still on screen. A click on one of its actions comes back as
// actionInvoked with the action's key; the notification's body itself counts
// as the action "default". Never waits: the call is sent and its answer
// (the notification's id) read when it comes. Without a notification server
// the failure is logged. Main thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.freedesktop.Notifications";
    static constexpr const char* objectPath = "/org/freedesktop/Notifications";

    struct Action {
        QString key;
        QString label;
    };

    explicit DesktopNotifications(QDBusConnection bus, QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body, const QList<Action>& actions);
    // Takes the notification off the screen, if one is shown.
    void withdraw();

Q_SIGNALS:
    void actionInvoked(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection bus;
    // The server's id of the notification on screen; 0 when none.
    uint shownId = 0;
    // Replies still owed; a later notification waits for nothing.
    QObject pendingCalls;
};
