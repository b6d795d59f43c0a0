#include "app/platform/NetlinkNetworkMonitor.h"

#include "NetworkNamespace.h"
#include "core/NetworkInterfaces.h"

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The addresses `name` is listed with, inside the namespace; nothing when it
// is not listed.
std::vector<std::string> listedAddresses(const NetworkNamespace& where, const std::string& name) {
    NetworkNamespace::ThreadInside inside(where);
    std::vector<NetworkInterface> interfaces = NetworkInterfaces::list(false);
    auto found = std::ranges::find(interfaces, name, &NetworkInterface::name);
    return found == interfaces.end() ? std::vector<std::string>{} : found->addresses;
}

} // namespace

class NetlinkNetworkMonitorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The socket is opened inside a namespace of the test's own, so that only
    // the changes made here reach it, and stays there once the thread is back.
    void reportsEveryLinkAndAddressChange() {
        NetworkNamespace computer;
        const std::string link = "camlink0";
        QVERIFY(computer.addDummy(link));

        NetlinkNetworkMonitor monitor;
        int changes = 0;
        {
            NetworkNamespace::ThreadInside inside(computer);
            monitor.start([&changes] { ++changes; });
        }

        struct Step {
            const char* what;
            std::string command;
            std::vector<std::string> listed;
        };
        const std::vector<Step> steps{
            {"address added", "ip addr add 10.77.0.1/24 dev " + link, {"10.77.0.1"}},
            {"link down", "ip link set " + link + " down", {}},
            {"link up", "ip link set " + link + " up", {"10.77.0.1"}},
            {"address removed", "ip addr del 10.77.0.1/24 dev " + link, {}},
        };
        for (const Step& step : steps) {
            // Let whatever an earlier step still stirs up arrive first.
            QTest::qWait(100);
            changes = 0;
            CommandResult result = computer.run(step.command);
            QVERIFY2(result.status == 0, result.output.c_str());
            QTRY_VERIFY2_WITH_TIMEOUT(changes > 0, step.what, 5000);
            QVERIFY2(listedAddresses(computer, link) == step.listed, step.what);
        }
    }
};

QTEST_GUILESS_MAIN(NetlinkNetworkMonitorTest)

#include "NetlinkNetworkMonitorTest.moc"
