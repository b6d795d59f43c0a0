/*
 * Finds out whether a StatusNotifier host is up. start() checks a watcher already on the bus and
 * watches for one that appears later, each time hooking its host-registered signal to check().
 * check() reads the watcher's property and emits available the first time it is true.
 */
#include "app/platform/StatusNotifierTrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

StatusNotifierTrayHost::StatusNotifierTrayHost(QDBusConnection bus, QObject* parent)
    : TrayHostWatch(parent)
    , bus(std::move(bus)) {}

void StatusNotifierTrayHost::start() {
    if (!bus.isConnected()) {
        return;
    }
    auto* watcher =
        new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    // A watcher that registers later gets the same hookup and an immediate check as one already
    // present.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        bus.connect(watcherService, watcherPath, watcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(check()));
        check();
    });
    if (bus.interface()->isServiceRegistered(watcherService)) {
        bus.connect(watcherService, watcherPath, watcherService,
                    QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(check()));
        check();
    }
}

void StatusNotifierTrayHost::check() {
    // found latches, so available is emitted at most once however many signals arrive.
    if (found) {
        return;
    }
    QDBusInterface watcher(watcherService, watcherPath, watcherService, bus);
    if (watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool()) {
        found = true;
        Q_EMIT available();
    }
}
