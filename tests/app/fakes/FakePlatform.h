#pragma once

#include "FakeBootTimer.h"
#include "FakeCredentialStore.h"
#include "FakeFolderPicker.h"
#include "FakeLoginItem.h"
#include "FakeNetworkMonitor.h"
#include "FakePreferences.h"
#include "FakeSleepInhibitor.h"
#include "FakeWorkspace.h"

#include "app/ReceiverModel.h"
#include "app/platform/Platform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The state of every fake desktop service, shared with the fakes that
// make() hands out. It outlives the models built from it, so a test can
// look at what a model left behind and "launch" the next one on it.
class FakePlatform {
public:
    std::shared_ptr<FakePreferences::State> preferences = std::make_shared<FakePreferences::State>();
    std::shared_ptr<FakeCredentialStore::State> credentials = std::make_shared<FakeCredentialStore::State>();
    std::shared_ptr<FakeFolderPicker::State> folderPicker = std::make_shared<FakeFolderPicker::State>();
    std::shared_ptr<FakeLoginItem::State> loginItem = std::make_shared<FakeLoginItem::State>();
    std::shared_ptr<FakeSleepInhibitor::State> sleepInhibitor = std::make_shared<FakeSleepInhibitor::State>();
    std::shared_ptr<FakeNetworkMonitor::State> networkMonitor = std::make_shared<FakeNetworkMonitor::State>();
    std::shared_ptr<FakeWorkspace::State> workspace = std::make_shared<FakeWorkspace::State>();
    std::shared_ptr<FakeBootTimer::State> bootTimer = std::make_shared<FakeBootTimer::State>();
    // What listInterfaces answers, read afresh at every call.
    std::shared_ptr<std::vector<NetworkInterface>> interfaces =
        std::make_shared<std::vector<NetworkInterface>>();
    // What findInterface answers, by name, besides the listed interfaces:
    // those up but left out of the list (cable out, no address).
    std::shared_ptr<std::map<std::string, NetworkInterface>> unlisted =
        std::make_shared<std::map<std::string, NetworkInterface>>();

    // A platform of fakes on this state.
    Platform make() const;
    static constexpr int launchLimitMs = 10000;

    // A model on make(): each call is one launch of the application, over
    // once the credential store has answered every call of the launch
    // (at once while `credentials->held`).
    std::unique_ptr<ReceiverModel> launch() const;

    // The machine's loopback as a listed interface: a server can really
    // start on it, and only this machine reaches it.
    static NetworkInterface loopback();
};
