/*
 * Builds the real desktop adapters. system() fills one Platform value with the services the
 * receiver model owns. The static factories each make one adapter on the system or session bus,
 * for callers that hold it apart from that value. Every call constructs a new object, so two calls
 * give two independent adapters.
 */
#include "app/platform/Platform.h"

#include "app/platform/DesktopNotifications.h"
#include "app/platform/DesktopSleepInhibitor.h"
#include "app/platform/FreedesktopWorkspace.h"
#include "app/platform/NetlinkNetworkMonitor.h"
#include "app/platform/NetworkManagerProfiles.h"
#include "app/platform/QFileDialogFolderPicker.h"
#include "app/platform/QSettingsPreferences.h"
#include "app/platform/SecretServiceCredentialStore.h"
#include "app/platform/StatusNotifierTrayHost.h"
#include "app/platform/SystemFirewall.h"
#include "app/platform/TimerfdBootTimer.h"
#include "app/platform/XdgAutostartLoginItem.h"

#include "core/NetworkInterfaces.h"

Platform Platform::system() {
    Platform platform;
    platform.preferences = std::make_unique<QSettingsPreferences>();
    platform.credentials = std::make_unique<SecretServiceCredentialStore>();
    platform.folderPicker = std::make_unique<QFileDialogFolderPicker>();
    platform.loginItem = std::make_unique<XdgAutostartLoginItem>();
    platform.sleepInhibitor =
        std::make_unique<DesktopSleepInhibitor>(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    platform.networkMonitor = std::make_unique<NetlinkNetworkMonitor>();
    platform.workspace = std::make_unique<FreedesktopWorkspace>(QDBusConnection::sessionBus());
    platform.bootTimer = std::make_unique<TimerfdBootTimer>();
    // These are held as functions rather than called directly, so a Platform put together
    // otherwise can answer with its own interface list and lookup.
    platform.listInterfaces = [] {
        return NetworkInterfaces::list(false);
    };
    platform.findInterface = [](const std::string& name) {
        return NetworkInterfaces::find(name);
    };
    // Platform holds unique_ptr members and so can only be moved; the caller receives the single
    // owner of each adapter.
    return platform;
}

// The caller owns the result; nothing here keeps it or shares it with the Platform value from
// system().
std::unique_ptr<NetworkProfiles> Platform::networkProfiles() {
    return std::make_unique<NetworkManagerProfiles>(QDBusConnection::systemBus());
}

std::unique_ptr<Firewall> Platform::firewall() {
    return std::make_unique<SystemFirewall>(QDBusConnection::systemBus());
}

// This adapter and the tray watch below use the session bus, where the desktop's own services
// live.
std::unique_ptr<Notifications> Platform::notifications() {
    return std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus());
}

std::unique_ptr<TrayHostWatch> Platform::trayHostWatch() {
    return std::make_unique<StatusNotifierTrayHost>(QDBusConnection::sessionBus());
}
