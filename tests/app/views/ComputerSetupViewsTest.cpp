// The guide and the panel doing the computer's half of the set-up: the
// "Set Up This Port" and "Remove" buttons and the line on what they did, the
// firewall's answer with "Allow in Firewall" or the ufw command, the Wi-Fi
// network's name, the panel's hint while receiving, and what a screen
// reader calls the new controls. Fake services stand for NetworkManager
// and the firewall.

#include "ViewTestSupport.h"

#include "FakeFirewall.h"
#include "FakeNetworkProfiles.h"
#include "app/ComputerSetup.h"
#include "app/views/GuideView.h"
#include "app/views/PanelView.h"
#include "app/widgets/Hint.h"

#include <QLabel>
#include <QPushButton>

using namespace ViewTestSupport;
using Kind = NetworkInterface::Kind;
// Registering the enum as a metatype lets QTest use Firewall::State::Kind as a data column in
// firewallAnswer_data and read it back with QFETCH.
Q_DECLARE_METATYPE(Firewall::State::Kind)

namespace {

// This is the text the guide's firewallText label shows when no firewall answer is available. The
// first test expects exactly this sentence when both services are quiet.
const QString generalSentence =
    QStringLiteral("If a firewall runs on this computer, let it accept TCP port 2121 and ports 50000–50100.");

} // namespace

// Each slot builds its own platform, fake services and view, so no state carries from one test to
// the next. Most of the checks on the UI use QTRY, because the set-up answers arrive after the
// view is shown.
class ComputerSetupViewsTest : public QObject {
    Q_OBJECT

    struct Services {
        // The fakes and the test share these states. The test can change how a fake behaves after
        // ComputerSetup owns it (as refuse and plugIn do below), and can read the recorded calls
        // afterwards.
        std::shared_ptr<FakeNetworkProfiles::State> profiles = std::make_shared<FakeNetworkProfiles::State>();
        std::shared_ptr<FakeFirewall::State> firewall = std::make_shared<FakeFirewall::State>();

        // Each call builds new fakes, but they sit over the same two shared states. Anything set
        // on profiles or firewall before or after this call is seen by the ComputerSetup it
        // returns.
        std::unique_ptr<ComputerSetup> make(ReceiverModel& model) const {
            return std::make_unique<ComputerSetup>(model, std::make_unique<FakeNetworkProfiles>(profiles),
                                                   std::make_unique<FakeFirewall>(firewall));
        }
    };

    // The stored "interface" preference picks the USB Ethernet port, so the guide opens on the
    // cable route. The Wi-Fi interface is present but not chosen until wifiRouteNamesTheNetwork
    // overrides the preference.
    static FakePlatform cablePlatform() {
        FakePlatform platform;
        platform.interfaces->push_back(interface("enx00e04c", "USB LAN", Kind::ethernet, {"169.254.3.4"}));
        platform.interfaces->push_back(interface("wlp2s0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}));
        platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        return platform;
    }

private Q_SLOTS:
    // QtTest runs this once, before the first test slot.
    void initTestCase() { findIconThemes(); }

    // The fake states are left at their defaults, so no port is managed and the firewall gives no
    // answer the guide acts on. A hidden row can't be polled for, so a fixed wait lets any late
    // answer arrive before the negatives are checked.
    void withoutTheServicesTheGuideStaysAsItWas() {
        const FakePlatform platform = cablePlatform();
        Services services;
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        QTest::qWait(100);
        QVERIFY(!find<QWidget>(&guide, "portSetupRow")->isVisibleTo(&guide));
        QVERIFY(!find<QWidget>(&guide, "firewallRow")->isVisibleTo(&guide));
        QVERIFY(find<QLabel>(&guide, "firewallText")->isVisibleTo(&guide));
        QCOMPARE(find<QLabel>(&guide, "firewallText")->text(), generalSentence);
        // The route is switched by hand to show that the Wi-Fi line also stays hidden when
        // profiles->wifi names no network.
        guide.setRoute(GuideView::Route::wifi);
        QVERIFY(!find<QLabel>(&guide, "wifiNetworkText")->isVisibleTo(&guide));
        // Nothing was changed.
        QCOMPARE(services.profiles->calls.filter(QStringLiteral("setUp")), QStringList());
        QCOMPARE(services.firewall->calls.filter(QStringLiteral("allow")), QStringList());
    }

    // Listing the chosen port in managedPorts is what makes the port row appear. The test then
    // runs one sequence on a single guide: set up, remove, then a refused set-up.
    void setsUpThePortAndRemovesTheProfile() {
        const FakePlatform platform = cablePlatform();
        Services services;
        services.profiles->managedPorts = {QStringLiteral("enx00e04c")};
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        auto* row = find<QWidget>(&guide, "portSetupRow");
        // The row appears only after ComputerSetup has checked the port asynchronously, hence the
        // polling.
        QTRY_VERIFY(row->isVisibleTo(&guide));
        auto* setUp = find<QPushButton>(&guide, "setUpPortButton");
        auto* remove = find<QPushButton>(&guide, "removePortProfileButton");
        auto* result = find<Hint>(&guide, "portSetupResult");
        QCOMPARE(setUp->text(), QStringLiteral("Set Up This Port"));
        QVERIFY(!remove->isVisibleTo(&guide));
        QVERIFY(!result->isVisibleTo(&guide));

        // The result line and the Remove button appear only after the click. Before it, both were
        // checked hidden.
        QTest::mouseClick(setUp, Qt::LeftButton);
        QTRY_COMPARE(result->text(), QStringLiteral("Done: this port now has the address 10.1.0.1."));
        QVERIFY(result->isVisibleTo(&guide));
        QVERIFY(shows(result, Icons::Glyph::checkmark));
        QTRY_VERIFY(remove->isVisibleTo(&guide));
        QCOMPARE(services.profiles->calls.filter(QStringLiteral("setUp")), QStringList{"setUp enx00e04c"});

        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(result->text(), QStringLiteral("Removed: the port no longer has the camera’s address."));
        QTRY_VERIFY(!remove->isVisibleTo(&guide));

        // The refusal is set on the shared state after the set-up already exists. The next click
        // must therefore report it, with the warning glyph, instead of "Done".
        services.profiles->refuse = NetworkProfiles::Failure::notAuthorised;
        QTest::mouseClick(setUp, Qt::LeftButton);
        QTRY_COMPARE(
            result->text(),
            QStringLiteral("NetworkManager refused: you are not allowed to change this port’s settings."));
        QVERIFY(shows(result, Icons::Glyph::warningFill));
    }

    // Each row gives the fake's kind, the status sentence expected, whether "Allow in Firewall"
    // shows, and the ufw command expected (empty means the label is hidden).
    void firewallAnswer_data() {
        QTest::addColumn<Firewall::State::Kind>("kind");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("button");
        QTest::addColumn<QString>("command");

        QTest::newRow("firewalld blocks")
            << Firewall::State::Kind::blocks << "The firewall blocks the camera." << true << "";
        QTest::newRow("firewalld lets in")
            << Firewall::State::Kind::allows << "The firewall lets the camera in." << false << "";
        QTest::newRow("firewalld for administrators only")
            << Firewall::State::Kind::needsAdministrator
            << "A firewall runs on this computer. Checking or opening it for the camera needs an "
               "administrator."
            << true << "";
        QTest::newRow("firewalld for administrators only, no one to ask for a password")
            << Firewall::State::Kind::none
            << "A firewall runs on this computer. Checking or opening it needs an administrator: ask one to "
               "open TCP ports 50000–50100 and 2121."
            << false << "";
        QTest::newRow("ufw") << Firewall::State::Kind::ufw
                             << "The firewall is ufw. To let the camera in, run in a terminal:" << false
                             << "sudo ufw allow in on enx00e04c proto tcp to any port 2121,50000:50100";
    }

    void firewallAnswer() {
        QFETCH(Firewall::State::Kind, kind);
        QFETCH(bool, button);
        QFETCH(QString, command);
        const FakePlatform platform = cablePlatform();
        Services services;
        services.firewall->kind = kind;
        // needsAdministrator and none are not used as the fake's kind. Both become a firewall that
        // blocks and can't be read. Only needsAdministrator can ask for a password, so only that
        // row gets a button.
        if (kind == Firewall::State::Kind::needsAdministrator || kind == Firewall::State::Kind::none) {
            // firewalld, readable by administrators only.
            services.firewall->kind = Firewall::State::Kind::blocks;
            services.firewall->readable = false;
            services.firewall->canAsk = kind == Firewall::State::Kind::needsAdministrator;
        }
        if (kind == Firewall::State::Kind::allows) {
            // Listing 2121 and 50000-50100 as already open is what turns the check into "lets the
            // camera in", with no button.
            services.firewall->open[QString()] = {QStringLiteral("2121"), QStringLiteral("50000-50100")};
        }
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        auto* row = find<QWidget>(&guide, "firewallRow");
        QTRY_VERIFY(row->isVisibleTo(&guide));
        // Once the firewall row shows, the general sentence (generalSentence) must be hidden.
        QVERIFY(!find<QLabel>(&guide, "firewallText")->isVisibleTo(&guide));
        QTEST(find<Hint>(row, "firewallStatus")->text(), "status");
        auto* allow = find<QPushButton>(row, "allowInFirewallButton");
        QCOMPARE(allow->isVisibleTo(&guide), button);
        QCOMPARE(find<QLabel>(row, "ufwCommand")->isVisibleTo(&guide), !command.isEmpty());
        QCOMPARE(find<QLabel>(row, "ufwCommand")->text(), command);
        // For rows with a button, one click must leave a single allow call naming the chosen
        // interface and port 2121. It also changes the status to "lets in" and hides the button.
        if (button) {
            QTest::mouseClick(allow, Qt::LeftButton);
            QTRY_COMPARE(find<Hint>(row, "firewallStatus")->text(),
                         QStringLiteral("The firewall lets the camera in."));
            QVERIFY(!allow->isVisibleTo(&guide));
            QCOMPARE(services.firewall->calls.filter(QStringLiteral("allow")),
                     QStringList{"allow enx00e04c 2121"});
        }
    }

    // othersActive marks the port as held by another user's profile "Studio". The guide must then
    // explain the hold and offer neither button, since either action would fail.
    void anotherUsersProfileOffersNothingThatWouldFail() {
        const FakePlatform platform = cablePlatform();
        Services services;
        services.profiles->managedPorts = {QStringLiteral("enx00e04c")};
        services.profiles->othersActive = {{QStringLiteral("enx00e04c"), QStringLiteral("Studio")}};
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        auto* holder = find<Hint>(&guide, "portHolder");
        QTRY_VERIFY(holder->isVisibleTo(&guide));
        QCOMPARE(holder->text(),
                 QStringLiteral("Another user’s network profile “Studio” holds this port: only that "
                                "user or an administrator can change it."));
        QVERIFY(!find<QPushButton>(&guide, "setUpPortButton")->isVisibleTo(&guide));
        QVERIFY(!find<QPushButton>(&guide, "removePortProfileButton")->isVisibleTo(&guide));
    }

    // An unplugged port makes the first set-up answer "Waiting for the cable". plugIn on the
    // shared state then has to move the same result line to "Done" without a second click.
    void waitsForTheCableThenSaysDone() {
        const FakePlatform platform = cablePlatform();
        Services services;
        services.profiles->managedPorts = {QStringLiteral("enx00e04c")};
        services.profiles->unplugged = {QStringLiteral("enx00e04c")};
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        auto* setUp = find<QPushButton>(&guide, "setUpPortButton");
        QTRY_VERIFY(setUp->isVisibleTo(&guide));
        QTest::mouseClick(setUp, Qt::LeftButton);
        auto* result = find<Hint>(&guide, "portSetupResult");
        QTRY_COMPARE(result->text(),
                     QStringLiteral("Waiting for the cable: once the camera is plugged in and on, "
                                    "this port has the address 10.1.0.1."));
        QVERIFY(shows(result, Icons::Glyph::cableSlash));
        services.profiles->plugIn(QStringLiteral("enx00e04c"));
        QTRY_COMPARE(result->text(), QStringLiteral("Done: this port now has the address 10.1.0.1."));
        QVERIFY(shows(result, Icons::Glyph::checkmark));
    }

    // Closing the guide and opening it again reads the state again: no line
    // on what an earlier click did stays.
    void reopenedGuideShowsNoStaleLine() {
        // profileOn marks the port as already carrying the camera's profile, so the Remove button
        // is offered from the start.
        const FakePlatform platform = cablePlatform();
        Services services;
        services.profiles->managedPorts = {QStringLiteral("enx00e04c")};
        services.profiles->profileOn = QStringLiteral("enx00e04c");
        auto model = platform.launch();
        auto setup = services.make(*model);
        {
            GuideView guide(*model, setup.get());
            guide.show();
            auto* remove = find<QPushButton>(&guide, "removePortProfileButton");
            QTRY_VERIFY(remove->isVisibleTo(&guide));
            QTest::mouseClick(remove, Qt::LeftButton);
            QTRY_COMPARE(find<Hint>(&guide, "portSetupResult")->text(),
                         QStringLiteral("Removed: the port no longer has the camera’s address."));
            guide.close();
        }
        GuideView reopened(*model, setup.get());
        reopened.show();
        QTRY_VERIFY(find<QPushButton>(&reopened, "setUpPortButton")->isVisibleTo(&reopened));
        // A fixed wait, because a line that should stay hidden can't be polled for.
        QTest::qWait(100);
        QVERIFY(!find<Hint>(&reopened, "portSetupResult")->isVisibleTo(&reopened));
        QVERIFY(!find<QPushButton>(&reopened, "removePortProfileButton")->isVisibleTo(&reopened));
    }

    void wifiRouteNamesTheNetwork() {
        FakePlatform platform = cablePlatform();
        // This insert replaces the interface preference from cablePlatform with the Wi-Fi
        // interface, so the guide opens on the Wi-Fi route (checked at 250).
        platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("wlp2s0"));
        Services services;
        // The wifi map pairs the interface with the network name the guide must quote.
        services.profiles->wifi = {{QStringLiteral("wlp2s0"), QStringLiteral("Studio 5G")}};
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        guide.show();
        QCOMPARE(guide.route(), GuideView::Route::wifi);
        auto* text = find<QLabel>(&guide, "wifiNetworkText");
        QTRY_VERIFY(text->isVisibleTo(&guide));
        QCOMPARE(
            text->text(),
            QStringLiteral(
                "This computer is on the Wi-Fi network “Studio 5G”: choose the same one on the camera."));
    }

    // The panel's hint must stay hidden while nothing is received, even after an explicit refresh
    // has found the firewall blocking. It appears only once the model is running.
    void panelHintOnlyWhileReceivingAndBlocked() {
        ReadyPlatform ready;
        Services services;
        services.firewall->kind = Firewall::State::Kind::blocks;
        auto model = ready.platform.launch();
        auto setup = services.make(*model);
        PanelView panel(*model, setup.get());
        panel.show();
        setup->refresh();
        QTest::qWait(100);
        auto* hint = find<QWidget>(&panel, "firewallHint");
        QVERIFY(!hint->isVisibleTo(&panel));

        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QTRY_VERIFY(hint->isVisibleTo(&panel));
        QCOMPARE(find<Hint>(hint, "firewallStatus")->text(),
                 QStringLiteral("The firewall blocks the camera."));
        // Allowing from the panel hides the hint. It must update ComputerSetup's firewall answer
        // to allows, with exactly one allow call.
        QTest::mouseClick(find<QPushButton>(hint, "allowInFirewallButton"), Qt::LeftButton);
        QTRY_VERIFY(!hint->isVisibleTo(&panel));
        QCOMPARE(setup->firewall().kind, ComputerSetup::FirewallCheck::Kind::allows);
        QCOMPARE(services.firewall->calls.filter(QStringLiteral("allow")).size(), 1);
        model->stop();
    }

    // A firewall that can't be read still shows the hint while receiving. No allow call may be
    // made before the click, and after the click the answer becomes allows.
    void panelHintForAFirewallOnlyAnAdministratorReads() {
        ReadyPlatform ready;
        Services services;
        services.firewall->kind = Firewall::State::Kind::blocks;
        services.firewall->readable = false;
        auto model = ready.platform.launch();
        auto setup = services.make(*model);
        PanelView panel(*model, setup.get());
        panel.show();
        auto* hint = find<QWidget>(&panel, "firewallHint");
        model->start();
        QTRY_VERIFY(hint->isVisibleTo(&panel));
        QCOMPARE(
            find<Hint>(hint, "firewallStatus")->text(),
            QStringLiteral("A firewall runs on this computer. Checking or opening it for the camera needs an "
                           "administrator."));
        QCOMPARE(services.firewall->calls.filter(QStringLiteral("allow")), QStringList());
        QTest::mouseClick(find<QPushButton>(hint, "allowInFirewallButton"), Qt::LeftButton);
        QTRY_VERIFY(!hint->isVisibleTo(&panel));
        QCOMPARE(setup->firewall().kind, ComputerSetup::FirewallCheck::Kind::allows);
        model->stop();
    }

    // The guide is never shown here: the accessible names are expected to be set when the views
    // are built.
    void newControlsHaveNamesForScreenReaders() {
        const FakePlatform platform = cablePlatform();
        Services services;
        auto model = platform.launch();
        auto setup = services.make(*model);
        GuideView guide(*model, setup.get());
        QCOMPARE(find<QPushButton>(&guide, "setUpPortButton")->accessibleName(),
                 QStringLiteral("Set up this Ethernet port for the camera"));
        QCOMPARE(find<QPushButton>(&guide, "removePortProfileButton")->accessibleName(),
                 QStringLiteral("Remove the camera’s network profile"));
        QCOMPARE(find<QPushButton>(&guide, "allowInFirewallButton")->accessibleName(),
                 QStringLiteral("Allow the camera in the firewall"));
        QCOMPARE(find<QLabel>(&guide, "ufwCommand")->accessibleName(),
                 QStringLiteral("Command that lets the camera through the firewall"));
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need, and runs every private slot in
// order.
QTEST_MAIN(ComputerSetupViewsTest)

#include "ComputerSetupViewsTest.moc"
