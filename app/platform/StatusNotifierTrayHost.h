#pragma once

#include "app/platform/TrayHostWatch.h"

#include <QDBusConnection>

// The StatusNotifier watcher on the session bus (org.kde.StatusNotifierWatcher):
// a host is there when the watcher says IsStatusNotifierHostRegistered, or
// announces StatusNotifierHostRegistered, including a watcher that appears
// later. Without a session bus there is never a host.
class StatusNotifierTrayHost : public TrayHostWatch {
    Q_OBJECT

public:
    explicit StatusNotifierTrayHost(QDBusConnection bus, QObject* parent = nullptr);

    bool isAvailable() const override { return found; }
    void start() override;

private Q_SLOTS:
    void check();

private:
    QDBusConnection bus;
    bool found = false;
};
