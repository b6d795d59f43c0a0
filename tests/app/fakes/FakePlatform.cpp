/*
 * Builds a Platform whose fakes all share this object's state, and launches models on it. Each
 * fake gets the same shared_ptr the test holds, so whatever a model changes stays visible to the
 * test and to the next launch.
 */
#include "FakePlatform.h"

#include <QTest>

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
    // Captures the shared list, so each call returns a copy of the list's contents at that moment
    // rather than at make().
    platform.listInterfaces = [list = interfaces] {
        return *list;
    };
    platform.findInterface =
        [list = interfaces, unlisted = unlisted](const std::string& name) -> std::optional<NetworkInterface> {
        // Listed interfaces come first: a name present both in the list and in `unlisted` answers
        // the listed one.
        for (const NetworkInterface& listed : *list) {
            if (listed.name == name) {
                return listed;
            }
        }
        auto found = unlisted->find(name);
        return found != unlisted->end() ? std::optional(found->second) : std::nullopt;
    };
    return platform;
}

std::unique_ptr<ReceiverModel> FakePlatform::launch() const {
    auto model = std::make_unique<ReceiverModel>(make());
    // The launch is over once the credential store has answered (unless the test holds it).
    if (!QTest::qWaitFor(
            [this] {
                return credentials->held ||
                       credentials->inFlight == static_cast<int>(credentials->prompting.size());
            },
            launchLimitMs)) {
        qWarning("the fake credential store kept calls unanswered");
    }
    return model;
}

NetworkInterface FakePlatform::loopback() {
    return NetworkInterface{"lo", "Loopback", NetworkInterface::Kind::other, {"127.0.0.1"}};
}
