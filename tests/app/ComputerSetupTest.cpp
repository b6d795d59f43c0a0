// The computer's half of the set-up with fake services: what is asked and
// when, the port set-up and the firewall from a click to the line that says
// what happened, and the Wi-Fi network's name.

#include "app/ComputerSetup.h"

#include "FakeFirewall.h"
#include "FakeNetworkProfiles.h"
#include "FakePlatform.h"
#include "views/ViewTestSupport.h"

#include <QSignalSpy>
#include <QTest>

// QTest::addColumn needs a registered metatype for each column type; these two enums are the
// columns of the data-driven tests below.
Q_DECLARE_METATYPE(NetworkProfiles::Failure)
Q_DECLARE_METATYPE(ComputerSetup::FirewallCheck::Kind)

namespace {

// The USB Ethernet port a Launch chooses by default. Its name must match the managed port and the
// firewall zone entry that Launch sets.
NetworkInterface cable() {
    return {"enx00e04c", "USB LAN", NetworkInterface::Kind::ethernet, {"169.254.3.4"}};
}

// The wireless interface. Choosing it makes port set-up unavailable, and its name is the key of
// the Wi-Fi network names the fake reports.
NetworkInterface wifi() {
    return {"wlp2s0", "Wi-Fi", NetworkInterface::Kind::wifi, {"192.168.1.20"}};
}

} // namespace

// The fakes answer later than the call that asks them, so results are awaited with QTRY_*. Where
// the expected outcome is that nothing happens, a fixed qWait is used instead.
class ComputerSetupTest : public QObject {
    Q_OBJECT

    using PortKind = ComputerSetup::PortSetup::Kind;
    using FirewallKind = ComputerSetup::FirewallCheck::Kind;

    // One launch: the model on fakes with the cable and Wi-Fi listed and the
    // cable chosen, and the set-up on its own fakes.
    struct Launch {
        FakePlatform platform;
        // The states are shared pointers so the test keeps a handle after the fakes are moved into
        // ComputerSetup. Through it the test changes what the fakes answer mid-test and reads the
        // calls they recorded.
        std::shared_ptr<FakeNetworkProfiles::State> profiles = std::make_shared<FakeNetworkProfiles::State>();
        std::shared_ptr<FakeFirewall::State> firewall = std::make_shared<FakeFirewall::State>();
        // Declared before setup, so setup, which is built on *model, is destroyed first.
        std::unique_ptr<ReceiverModel> model;
        std::unique_ptr<ComputerSetup> setup;

        // The preference is stored before launch so the model comes up with `chosen` already
        // selected. A name missing from the listed interfaces (eth9) counts as not connected.
        explicit Launch(const QString& chosen = QStringLiteral("enx00e04c")) {
            platform.interfaces->push_back(cable());
            platform.interfaces->push_back(wifi());
            platform.preferences->stored.insert(QStringLiteral("interface"), chosen);
            profiles->managedPorts = {QStringLiteral("enx00e04c")};
            // The firewall starts out blocking, with the cable in zone home.
            firewall->kind = Firewall::State::Kind::blocks;
            firewall->zones = {{QStringLiteral("enx00e04c"), QStringLiteral("home")}};
            model = platform.launch();
            setup = std::make_unique<ComputerSetup>(*model, std::make_unique<FakeNetworkProfiles>(profiles),
                                                    std::make_unique<FakeFirewall>(firewall));
        }
    };

private Q_SLOTS:
    // Changes of port and interface before the first refresh must reach neither service. The
    // refresh then asks with the values current at that moment (wlp2s0, 2200).
    void asksNothingBeforeTheFirstRefresh() {
        Launch launch;
        launch.model->setPort(2200);
        launch.model->setInterfaceName(QStringLiteral("wlp2s0"));
        QTest::qWait(300);
        QCOMPARE(launch.profiles->calls, QStringList());
        QCOMPARE(launch.firewall->calls, QStringList());

        launch.setup->refresh();
        // The fake holds no Wi-Fi name, so none is reported.
        QTRY_COMPARE(launch.setup->wifiNetwork(), std::optional<QString>());
        QCOMPARE(launch.profiles->calls, QStringList{QStringLiteral("wifi wlp2s0")});
        QCOMPARE(launch.firewall->calls, QStringList{QStringLiteral("inspect wlp2s0 2200")});
        // From now on it follows the choice.
        launch.model->setInterfaceName(QStringLiteral("enx00e04c"));
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        QVERIFY(launch.firewall->calls.contains(QStringLiteral("inspect enx00e04c 2200")));
    }

    void portIsSetUpThenRemovedSayingWhatHappened() {
        Launch launch;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        QVERIFY(!launch.setup->portSetup().profileExists);
        QCOMPARE(launch.setup->portSetup().result, QString());

        // With hold set, the fake does not answer until release(), so the working state can be
        // observed and a second click made during it.
        launch.profiles->hold = true;
        launch.setup->setUpPort();
        QCOMPARE(launch.setup->portSetup().kind, PortKind::working);
        // A second click while it works asks nothing more.
        launch.setup->setUpPort();
        launch.profiles->release();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        QCOMPARE(launch.setup->portSetup().result,
                 QStringLiteral("Done: this port now has the address 10.1.0.1."));
        QVERIFY(!launch.setup->portSetup().failed);
        QVERIFY(launch.setup->portSetup().profileExists);
        // A single setUp entry proves the click made while working asked nothing.
        QCOMPARE(launch.profiles->calls.filter(QStringLiteral("setUp")),
                 QStringList{QStringLiteral("setUp enx00e04c")});

        // profileOn is the fake's record of an existing profile, so its being empty confirms the
        // removal reached the service.
        launch.profiles->hold = false;
        launch.setup->removeProfile();
        QTRY_VERIFY(!launch.setup->portSetup().profileExists);
        QCOMPARE(launch.setup->portSetup().result,
                 QStringLiteral("Removed: the port no longer has the camera’s address."));
        QVERIFY(!launch.profiles->profileOn.has_value());
    }

    void refusalInPlainWords_data() {
        QTest::addColumn<NetworkProfiles::Failure>("failure");
        QTest::addColumn<QString>("text");
        using Failure = NetworkProfiles::Failure;
        QTest::newRow("not authorised")
            << Failure::notAuthorised
            << "NetworkManager refused: you are not allowed to change this port’s settings.";
        QTest::newRow("device unavailable")
            << Failure::deviceUnavailable
            << "NetworkManager cannot use this port now: the device is unavailable. Is the cable plugged in?";
        QTest::newRow("no answer") << Failure::noAnswer << "NetworkManager did not answer.";
    }

    // Each NetworkProfiles failure has its own sentence, and the kind is ready again afterwards
    // rather than stuck in working.
    void refusalInPlainWords() {
        QFETCH(NetworkProfiles::Failure, failure);
        Launch launch;
        launch.profiles->refuse = failure;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        launch.setup->setUpPort();
        QTRY_VERIFY(launch.setup->portSetup().failed);
        QTEST(launch.setup->portSetup().result, "text");
        QCOMPARE(launch.setup->portSetup().kind, PortKind::ready);
    }

    void portSetupOnlyForAManagedEthernetPort_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("managed");
        QTest::addColumn<bool>("offered");
        QTest::newRow("managed cable") << "enx00e04c" << QStringList{"enx00e04c"} << true;
        QTest::newRow("cable NetworkManager does not manage") << "enx00e04c" << QStringList{} << false;
        QTest::newRow("wi-fi") << "wlp2s0" << QStringList{"enx00e04c", "wlp2s0"} << false;
        QTest::newRow("not connected") << "eth9" << QStringList{"eth9"} << false;
    }

    // Offered means kind ready after refresh, and a click when set-up is not offered must make no
    // setUp call. The rows are: a managed cable, an unmanaged cable, a managed Wi-Fi port, and a
    // managed port missing from the interface list.
    void portSetupOnlyForAManagedEthernetPort() {
        QFETCH(QString, chosen);
        QFETCH(QStringList, managed);
        QFETCH(bool, offered);
        Launch launch(chosen);
        launch.profiles->managedPorts = managed;
        launch.setup->refresh();
        // A fixed wait instead of QTRY, because for the rows where nothing is offered there is no
        // change to wait for.
        QTest::qWait(100);
        QCOMPARE(launch.setup->portSetup().kind == PortKind::ready, offered);
        launch.setup->setUpPort();
        QTest::qWait(100);
        QCOMPARE(launch.profiles->calls.filter(QStringLiteral("setUp")).size(), offered ? 1 : 0);
    }

    // The click sets working at once, before the fake answers. The allow call carries the chosen
    // interface and the model's port, 2121.
    void firewallBlocksThenAllowsAfterTheClick() {
        Launch launch;
        launch.model->setPort(2121);
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::blocks);
        launch.setup->allowInFirewall();
        QCOMPARE(launch.setup->firewall().kind, FirewallKind::working);
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::allows);
        QCOMPARE(launch.firewall->calls.filter(QStringLiteral("allow")),
                 QStringList{QStringLiteral("allow enx00e04c 2121")});
        // Allowed: another click does nothing.
        launch.setup->allowInFirewall();
        // Already allowed, so the second click must not reach the firewall: still only one allow
        // call.
        QTest::qWait(50);
        QCOMPARE(launch.firewall->calls.filter(QStringLiteral("allow")).size(), 1);
    }

    // As NetworkManager answers a user who is not root.
    void anotherUsersProfileHoldsThePort() {
        // The port still shows kind ready, but set-up is not offered while another user's active
        // profile holds it, and the click asks nothing.
        Launch launch;
        launch.profiles->othersActive = {
            {QStringLiteral("enx00e04c"), QStringLiteral("Camera (Pellicor FTP Server)")}};
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->portSetup().othersProfile,
                     std::optional(QStringLiteral("Camera (Pellicor FTP Server)")));
        QCOMPARE(launch.setup->portSetup().kind, PortKind::ready);
        // Not offered: nothing is asked.
        launch.setup->setUpPort();
        QTest::qWait(50);
        QCOMPARE(launch.profiles->calls.filter(QStringLiteral("setUp")), QStringList());
        QVERIFY(!launch.setup->portSetup().profileExists);
    }

    void profileAddedForARefusedActivationIsDeletedAgain() {
        // The other user's profile appears only after the look, so setUp is still tried. The
        // profile it added (added == 1) must be deleted again, and the holder's name is picked up
        // afterwards.
        Launch launch;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        // The other user's profile comes up after the guide looked.
        launch.profiles->othersActive = {{QStringLiteral("enx00e04c"), QStringLiteral("Studio")}};
        launch.setup->setUpPort();
        QTRY_VERIFY(launch.setup->portSetup().failed);
        QCOMPARE(
            launch.setup->portSetup().result,
            QStringLiteral("Another user’s network profile “Studio” holds this port: only that user or an "
                           "administrator can change it."));
        QCOMPARE(launch.profiles->added, 1);
        QVERIFY(!launch.profiles->profileOn.has_value());
        QTRY_COMPARE(launch.setup->portSetup().othersProfile, std::optional(QStringLiteral("Studio")));
        QVERIFY(!launch.setup->portSetup().profileExists);
    }

    void removeSaysWhatItDid_data() {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<bool>("others");
        QTest::addColumn<QString>("text");
        QTest::newRow("ours") << true << false << "Removed: the port no longer has the camera’s address.";
        QTest::newRow("ours, another user's holds the port")
            << true << true
            << "Removed your camera profile. Another user’s profile “Studio” still holds this port.";
        QTest::newRow("gone meanwhile")
            << false << false << "Nothing of yours to remove: this computer has no camera profile of yours.";
    }

    void removeSaysWhatItDid() {
        QFETCH(bool, ours);
        QFETCH(bool, others);
        Launch launch;
        // The profile lies on enp5s0, not on the chosen cable, and still counts as existing.
        launch.profiles->profileOn = QStringLiteral("enp5s0");
        if (others) {
            launch.profiles->othersActive = {{QStringLiteral("enx00e04c"), QStringLiteral("Studio")}};
        }
        launch.setup->refresh();
        QTRY_VERIFY(launch.setup->portSetup().profileExists);
        // When the profile is gone by the time of the click, removal finds nothing and must say so
        // without reporting a failure.
        if (!ours) {
            // Deleted with nmcli while the guide was open.
            launch.profiles->profileOn.reset();
        }
        launch.setup->removeProfile();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        QTEST(launch.setup->portSetup().result, "text");
        QVERIFY(!launch.setup->portSetup().failed);
        QVERIFY(!launch.setup->portSetup().profileExists);
    }

    void withoutTheCableItWaitsThenSaysDone() {
        // With the cable unplugged, setUp creates the profile but the port waits. There is no
        // result line and no failure, and after 100 ms it is still waiting.
        Launch launch;
        launch.profiles->unplugged = {QStringLiteral("enx00e04c")};
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->portSetup().kind, PortKind::ready);
        launch.setup->setUpPort();
        QTRY_VERIFY(launch.setup->portSetup().waiting);
        QCOMPARE(launch.setup->portSetup().result, QString());
        QVERIFY(!launch.setup->portSetup().failed);
        QVERIFY(launch.setup->portSetup().profileExists);
        QTest::qWait(100);
        QVERIFY(launch.setup->portSetup().waiting);

        // The cable comes later: the line follows.
        launch.profiles->plugIn(QStringLiteral("enx00e04c"));
        // Once the fake activates the waiting profile, the Done line appears without another click
        // and waiting ends.
        QTRY_COMPARE(launch.setup->portSetup().result,
                     QStringLiteral("Done: this port now has the address 10.1.0.1."));
        QVERIFY(!launch.setup->portSetup().waiting);
    }

    void reopeningReadsAgainWithoutOldLines() {
        // reopen must clear both result lines and read the profiles again, which shows as one more
        // inspect call. No stale line may come back once that read has finished.
        Launch launch;
        launch.profiles->profileOn = QStringLiteral("enx00e04c");
        launch.setup->refresh();
        QTRY_VERIFY(launch.setup->portSetup().profileExists);
        launch.setup->removeProfile();
        QTRY_COMPARE(launch.setup->portSetup().result,
                     QStringLiteral("Removed: the port no longer has the camera’s address."));
        // A refused allow sets firewall().failed, giving reopen a firewall line to clear as well.
        launch.firewall->refuse = Firewall::Failure::notAuthorised;
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::blocks);
        launch.setup->allowInFirewall();
        QTRY_VERIFY(launch.setup->firewall().failed);

        const int inspected = launch.profiles->calls.filter(QStringLiteral("inspect")).size();
        launch.setup->reopen();
        QCOMPARE(launch.setup->portSetup().result, QString());
        QCOMPARE(launch.setup->firewall().result, QString());
        QTRY_COMPARE(launch.profiles->calls.filter(QStringLiteral("inspect")).size(), inspected + 1);
        QTest::qWait(50);
        QCOMPARE(launch.setup->portSetup().result, QString());
        QCOMPARE(launch.setup->firewall().result, QString());

        // A port that waits for its cable says so again: that is the state, not an old line.
        launch.profiles->profileOn = QStringLiteral("enx00e04c");
        launch.profiles->unplugged = {QStringLiteral("enx00e04c")};
        launch.setup->reopen();
        QTRY_VERIFY(launch.setup->portSetup().waiting);
    }

    // firewalld running, its state for administrators only (Debian's policy).
    void unreadableFirewall_data() {
        QTest::addColumn<bool>("canAsk");
        QTest::addColumn<FirewallKind>("after");
        QTest::newRow("the desktop can ask for the password") << true << FirewallKind::allows;
        QTest::newRow("nobody to ask") << false << FirewallKind::needsAdministrator;
    }

    // With the firewall unreadable, inspection gives needsAdministrator. canAsk decides whether
    // the click starts an allow (working at once, ending at allows) or changes nothing and makes
    // no call.
    void unreadableFirewall() {
        QFETCH(bool, canAsk);
        QFETCH(FirewallKind, after);
        Launch launch;
        launch.firewall->readable = false;
        launch.firewall->canAsk = canAsk;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::needsAdministrator);
        QCOMPARE(launch.setup->firewall().canAsk, canAsk);
        // Nothing asked or changed before the click.
        QCOMPARE(launch.firewall->calls.filter(QStringLiteral("allow")), QStringList());

        launch.setup->allowInFirewall();
        QCOMPARE(launch.setup->firewall().kind,
                 canAsk ? FirewallKind::working : FirewallKind::needsAdministrator);
        // The kind leaves working before the final kind is compared.
        QTRY_VERIFY(launch.setup->firewall().kind != FirewallKind::working);
        QTRY_COMPARE(launch.setup->firewall().kind, after);
        QCOMPARE(launch.firewall->calls.filter(QStringLiteral("allow")).size(), canAsk ? 1 : 0);
    }

    void openedButStillUnreadableSaysWhatTheClickDid() {
        // The allow succeeds, but the next inspection is still unreadable. So the line reports the
        // opened ports while the kind stays needsAdministrator, and nothing is marked failed.
        Launch launch;
        launch.firewall->readable = false;
        // The password is not kept: the firewall stays unreadable.
        launch.firewall->keepsAuthorisation = false;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::needsAdministrator);
        launch.setup->allowInFirewall();
        QTRY_COMPARE(launch.setup->firewall().result,
                     QStringLiteral("Done: TCP ports 50000–50100 and 2121 are now open in the firewall."));
        QCOMPARE(launch.setup->firewall().kind, FirewallKind::needsAdministrator);
        QVERIFY(!launch.setup->firewall().failed);
    }

    void firewallRefusalStaysInSight() {
        // After the refusal the kind is blocks again, and the refusal line is still there 100 ms
        // later: later reads do not wipe it.
        Launch launch;
        launch.firewall->refuse = Firewall::Failure::notAuthorised;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::blocks);
        launch.setup->allowInFirewall();
        QTRY_COMPARE(launch.setup->firewall().result,
                     QStringLiteral("The firewall refused: you are not allowed to change it."));
        QTest::qWait(100);
        QCOMPARE(launch.setup->firewall().kind, FirewallKind::blocks);
        QCOMPARE(launch.setup->firewall().result,
                 QStringLiteral("The firewall refused: you are not allowed to change it."));
    }

    // "Allow in Firewall" changes something only while the ports are closed
    // to the camera; a click that reaches it otherwise asks nothing.
    void allowAsksNothingUnlessThePortsAreClosed_data() {
        QTest::addColumn<Firewall::State::Kind>("kind");
        QTest::addColumn<FirewallKind>("shown");
        QTest::newRow("already open") << Firewall::State::Kind::allows << FirewallKind::allows;
        QTest::newRow("ufw") << Firewall::State::Kind::ufw << FirewallKind::ufw;
        QTest::newRow("no firewall") << Firewall::State::Kind::none << FirewallKind::none;
    }

    void allowAsksNothingUnlessThePortsAreClosed() {
        QFETCH(Firewall::State::Kind, kind);
        QFETCH(FirewallKind, shown);
        // For the allows row the fake stays at blocks, with both ports listed as open in the
        // cable's zone home, and ComputerSetup must report allows from that. In every row the
        // click must leave the whole FirewallCheck equal and make no allow call.
        Launch launch;
        launch.model->setPort(2121);
        launch.firewall->kind = kind == Firewall::State::Kind::allows ? Firewall::State::Kind::blocks : kind;
        launch.firewall->open[QStringLiteral("home")] = {QStringLiteral("2121"),
                                                         QStringLiteral("50000-50100")};
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, shown);
        const ComputerSetup::FirewallCheck before = launch.setup->firewall();
        launch.setup->allowInFirewall();
        QTest::qWait(50);
        QCOMPARE(launch.setup->firewall(), before);
        QCOMPARE(launch.firewall->calls.filter(QStringLiteral("allow")), QStringList());
    }

    void ufwAndNone() {
        // With ufw, a command for the user to run is shown. It names the chosen interface, port
        // 2121 and the passive range in ufw's colon form. A later refresh follows the firewall to
        // none.
        Launch launch;
        launch.firewall->kind = Firewall::State::Kind::ufw;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::ufw);
        QCOMPARE(launch.setup->firewall().command,
                 QStringLiteral("sudo ufw allow in on enx00e04c proto tcp to any port 2121,50000:50100"));
        launch.firewall->kind = Firewall::State::Kind::none;
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->firewall().kind, FirewallKind::none);
    }

    void receivingAsksTheFirewall() {
        // The model runs on ReadyPlatform without a refresh. Starting the receiver alone makes
        // ComputerSetup inspect the firewall, in exactly one call for lo and the model's port.
        ViewTestSupport::ReadyPlatform ready;
        auto profiles = std::make_shared<FakeNetworkProfiles::State>();
        auto firewall = std::make_shared<FakeFirewall::State>();
        firewall->kind = Firewall::State::Kind::blocks;
        auto model = ready.platform.launch();
        ComputerSetup setup(*model, std::make_unique<FakeNetworkProfiles>(profiles),
                            std::make_unique<FakeFirewall>(firewall));
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QTRY_COMPARE(setup.firewall().kind, FirewallKind::blocks);
        QCOMPARE(firewall->calls, QStringList{QStringLiteral("inspect lo %1").arg(model->port())});
        model->stop();
    }

    void namesTheWifiNetwork() {
        // The Wi-Fi name is stored under wlp2s0 and is reported even though the cable is chosen.
        Launch launch;
        launch.profiles->wifi = {{QStringLiteral("wlp2s0"), QStringLiteral("Studio 5G")}};
        launch.setup->refresh();
        QTRY_COMPARE(launch.setup->wifiNetwork(), std::optional(QStringLiteral("Studio 5G")));
    }
};

// A QCoreApplication main: QTRY_* and qWait spin its event loop, which delivers the fakes' answers
// without a display.
QTEST_GUILESS_MAIN(ComputerSetupTest)

#include "ComputerSetupTest.moc"
