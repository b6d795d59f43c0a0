#pragma once

#include "app/platform/BootTimer.h"
#include "app/platform/CredentialStore.h"
#include "app/platform/Firewall.h"
#include "app/platform/FolderPicker.h"
#include "app/platform/LoginItem.h"
#include "app/platform/NetworkMonitor.h"
#include "app/platform/NetworkProfiles.h"
#include "app/platform/Notifications.h"
#include "app/platform/Preferences.h"
#include "app/platform/SleepInhibitor.h"
#include "app/platform/TrayHostWatch.h"
#include "app/platform/Workspace.h"

#include "core/NetworkInterface.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktop services, one small interface each, all built here: those the
// receiver model uses, in one value so that tests can hand it fakes, and
// those of the computer's set-up and of the shell.
struct Platform {
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<CredentialStore> credentials;
    std::unique_ptr<FolderPicker> folderPicker;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<SleepInhibitor> sleepInhibitor;
    std::unique_ptr<NetworkMonitor> networkMonitor;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<BootTimer> bootTimer;
    // The usable interfaces (loopback left out); NetworkInterfaces::list by default.
    std::function<std::vector<NetworkInterface>()> listInterfaces;
    // One interface as it is now, also one the list leaves out (its cable
    // out, no address); absent when it is gone or down. NetworkInterfaces::find by default.
    std::function<std::optional<NetworkInterface>(const std::string&)> findInterface;

    // The real adapters of this desktop.
    static Platform system();

    // For ComputerSetup: NetworkManager's profiles and firewalld (or ufw) on the system bus.
    static std::unique_ptr<NetworkProfiles> networkProfiles();
    static std::unique_ptr<Firewall> firewall();
    // For the shell: notifications and the tray's host on the session bus.
    static std::unique_ptr<Notifications> notifications();
    static std::unique_ptr<TrayHostWatch> trayHostWatch();
};
