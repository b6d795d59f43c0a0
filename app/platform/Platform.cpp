#include "Platform.h"

#include "DesktopSleepInhibitor.h"
#include "FreedesktopWorkspace.h"
#include "NetlinkNetworkMonitor.h"
#include "QFileDialogFolderPicker.h"
#include "QSettingsPreferences.h"
#include "SecretServiceCredentialStore.h"
#include "TimerfdBootTimer.h"
#include "XdgAutostartLoginItem.h"

#include "NetworkInterfaces.h"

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
    platform.listInterfaces = [] {
        return NetworkInterfaces::list(false);
    };
    return platform;
}
