#include "FakePlatform.h"

Platform FakePlatform::make() const {
    Platform platform;
    platform.preferences = std::make_unique<FakePreferences>(preferences);
    platform.credentials = std::make_unique<FakeCredentialStore>(credentials);
    platform.folderPicker = std::make_unique<FakeFolderPicker>(folderPicker);
    platform.loginItem = std::make_unique<FakeLoginItem>(loginItem);
    platform.sleepInhibitor = std::make_unique<FakeSleepInhibitor>(sleepInhibitor);
    platform.networkMonitor = std::make_unique<FakeNetworkMonitor>(networkMonitor);
    platform.workspace = std::make_unique<FakeWorkspace>(workspace);
    platform.bootTimer = std::make_unique<FakeBootTimer>(bootTimer);
    platform.listInterfaces = [list = interfaces] {
        return *list;
    };
    return platform;
}

std::unique_ptr<ReceiverModel> FakePlatform::launch() const {
    return std::make_unique<ReceiverModel>(make());
}

NetworkInterface FakePlatform::loopback() {
    return NetworkInterface{"lo", "Loopback", NetworkInterface::Kind::other, {"127.0.0.1"}};
}
