#pragma once

#include "app/platform/SleepInhibitor.h"

#include <QDBusConnection>

// Keeps the computer from suspending through the desktop portal
// (org.freedesktop.portal.Inhibit, suspend only) on the session bus, and
// where no portal answers through logind's idle inhibitor lock on the system
// bus. The portal's request is closed, or logind's lock descriptor closed,
// when the token goes. Neither: no token and one error line in the log.
// Main thread only; each call waits at most `callTimeoutMs` for its answer.
class DesktopSleepInhibitor : public SleepInhibitor {
public:
    static constexpr int callTimeoutMs = 10000;

    DesktopSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus);

    std::unique_ptr<Token> inhibit(const QString& reason) override;

private:
    std::unique_ptr<Token> inhibitThroughPortal(const QString& reason, QString* failure);
    std::unique_ptr<Token> inhibitThroughLogind(const QString& reason, QString* failure);

    QDBusConnection sessionBus;
    QDBusConnection systemBus;
};
