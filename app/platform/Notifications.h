#pragma once

#include <QList>
#include <QObject>
#include <QString>

// The desktop's notifications, one at a time: a new one replaces the one
// still on screen. A click on one of its actions comes back as
// actionInvoked with the action's key; the notification's body itself
// counts as the action "default". Main thread only.
class Notifications : public QObject {
    Q_OBJECT

public:
    struct Action {
        QString key;
        QString label;
    };

    using QObject::QObject;

    // `body` goes with the actions; `bodyWithoutActions` (when given) where
    // the desktop shows no actions.
    virtual void notify(const QString& summary, const QString& body, const QList<Action>& actions,
                        const QString& bodyWithoutActions = QString()) = 0;
    // Takes the notification off the screen, if one is shown or on its way.
    virtual void withdraw() = 0;

Q_SIGNALS:
    void actionInvoked(const QString& key);
};
