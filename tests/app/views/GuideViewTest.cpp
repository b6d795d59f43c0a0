// The set-up guide: the route it opens on, the step numbers of each route,
// the server address the camera's profile shows, the password row, what
// wrong passwords do, the firewall sentence with the port, and which network
// settings program its button starts.

#include "ViewTestSupport.h"

#include "app/views/GuideStep.h"
#include "app/views/GuideView.h"
#include "app/widgets/EyeButton.h"

#include "core/LoginPolicy.h"
#include "core/ServerConfiguration.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace ViewTestSupport;
using Kind = NetworkInterface::Kind;
using Route = GuideView::Route;

// Registering both types with the meta-type system lets QTest::addColumn and QFETCH carry them as
// test data; without it the data tables below would not compile.
Q_DECLARE_METATYPE(NetworkInterface)
Q_DECLARE_METATYPE(GuideView::Route)

class GuideViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test function.
    void initTestCase() { findIconThemes(); }

    void serverAddress_data() {
        QTest::addColumn<QList<NetworkInterface>>("listed");
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("address");

        const NetworkInterface cable = interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"});
        const NetworkInterface selfAssigned = interface("eth0", "eth0", Kind::ethernet, {"169.254.10.20"});
        const NetworkInterface wifi = interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"});
        const NetworkInterface other = interface("usb0", "usb0", Kind::other, {"172.20.10.2"});
        QTest::newRow("none, cable: the recommended address")
            << QList<NetworkInterface>{} << Route::ethernet << "10.1.0.1";
        QTest::newRow("none, wi-fi: a dash") << QList<NetworkInterface>{} << Route::wifi << "–";
        // A 169.254.x.x address on a cable port is shown as it is, not replaced by 10.1.0.1.
        QTest::newRow("self-assigned cable port")
            << QList{selfAssigned} << Route::ethernet << "169.254.10.20";
        QTest::newRow("other kind on the cable route") << QList{other} << Route::ethernet << "10.1.0.1";
        QTest::newRow("other kind on the wi-fi route") << QList{other} << Route::wifi << "172.20.10.2";
        // A Wi-Fi interface does not count for the cable route either.
        QTest::newRow("wi-fi on the cable route") << QList{wifi} << Route::ethernet << "10.1.0.1";
        QTest::newRow("wi-fi") << QList{wifi} << Route::wifi << "192.168.1.20";
        QTest::newRow("cable") << QList{cable} << Route::ethernet << "10.1.0.1";
        // Step 2 gives it the recommended address.
        const NetworkInterface noAddressYet = interface("eth0", "eth0", Kind::ethernet, {});
        QTest::newRow("cable port without an address yet")
            << QList{noAddressYet} << Route::ethernet << "10.1.0.1";
        QTest::newRow("cable port without an address yet, wi-fi route")
            << QList{noAddressYet} << Route::wifi << "–";
    }

    // The route is set by setRoute before the window is shown, so this checks that the label
    // follows setRoute and not only the route the guide opens on.
    void serverAddress() {
        QFETCH(QList<NetworkInterface>, listed);
        QFETCH(Route, route);
        FakePlatform platform;
        platform.interfaces->assign(listed.begin(), listed.end());
        auto model = platform.launch();
        GuideView guide(*model);
        guide.setRoute(route);
        QTEST(find<QLabel>(&guide, "serverAddressValue")->text(), "address");
    }

    // profileNumber is the profile step's number on that route: 3 on Wi-Fi and 4 on cable, which
    // has one step more.
    void opensOnTheChosenInterfacesRoute_data() {
        QTest::addColumn<QList<NetworkInterface>>("listed");
        QTest::addColumn<Route>("route");
        QTest::addColumn<int>("profileNumber");
        QTest::addColumn<QString>("address");

        QTest::newRow("wi-fi chosen") << QList{interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"})}
                                      << Route::wifi << 3 << "192.168.1.20";
        // With no interfaces the guide opens on the cable route.
        QTest::newRow("nothing chosen") << QList<NetworkInterface>{} << Route::ethernet << 4 << "10.1.0.1";
        QTest::newRow("cable chosen") << QList{interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"})}
                                      << Route::ethernet << 4 << "10.1.0.1";
    }

    void opensOnTheChosenInterfacesRoute() {
        QFETCH(QList<NetworkInterface>, listed);
        QFETCH(Route, route);
        QFETCH(int, profileNumber);
        FakePlatform platform;
        platform.interfaces->assign(listed.begin(), listed.end());
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        QCOMPARE(guide.route(), route);
        // The width is fixed whatever the route.
        QCOMPARE(guide.width(), GuideView::guideWidth);
        const bool wifi = route == Route::wifi;
        // isVisibleTo asks whether the group is shown within the guide, so the check reads the
        // route's effect on the group and not the window's own state.
        QCOMPARE(find<QWidget>(&guide, "wifiSteps")->isVisibleTo(&guide), wifi);
        QCOMPARE(find<QWidget>(&guide, "ethernetSteps")->isVisibleTo(&guide), !wifi);
        QCOMPARE(find<QPushButton>(&guide, "wifiRouteButton")->isChecked(), wifi);
        QCOMPARE(find<GuideStep>(&guide, "profileStep")->number(), profileNumber);
        // The folder step always follows the profile step, so it is 4 on Wi-Fi and 5 on cable.
        QCOMPARE(find<GuideStep>(&guide, "folderStep")->number(), profileNumber + 1);
        QTEST(find<QLabel>(&guide, "serverAddressValue")->text(), "address");

        // The user's choice rules from now on.
        QTest::mouseClick(find<QPushButton>(&guide, wifi ? "ethernetRouteButton" : "wifiRouteButton"),
                          Qt::LeftButton);
        // Clicking the other segment flips the route: Wi-Fi goes to cable (profile 4), cable goes
        // to Wi-Fi (profile 3).
        QCOMPARE(guide.route(), wifi ? Route::ethernet : Route::wifi);
        QCOMPARE(find<GuideStep>(&guide, "profileStep")->number(), wifi ? 4 : 3);
        QCOMPARE(find<QWidget>(&guide, "wifiSteps")->isVisibleTo(&guide), !wifi);
    }

    // What a screen reader does with a segment (Toggle, Press) chooses its route, as a click does.
    void routeSegmentsFollowTheirAccessibleActions() {
        FakePlatform platform;
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        for (const auto& [name, route] :
             {std::pair{"wifiRouteButton", Route::wifi}, std::pair{"ethernetRouteButton", Route::ethernet}}) {
            // The accessible interface of each segment's button is asked for its actions, as a
            // screen reader would ask.
            QAccessibleActionInterface* actions =
                QAccessible::queryAccessibleInterface(find<QPushButton>(&guide, name))->actionInterface();
            QVERIFY(actions != nullptr);
            // Without this check, a button with no actions would skip the inner loop and the test
            // would pass.
            QVERIFY(!actions->actionNames().isEmpty());
            for (const QString& action : actions->actionNames()) {
                // The focus action only moves focus and chooses no route, so it is skipped.
                if (action == QAccessibleActionInterface::setFocusAction()) {
                    continue;
                }
                // The route is first set to the other one, so a pass can only come from the action
                // itself and not from a route left over from the last loop.
                guide.setRoute(route == Route::wifi ? Route::ethernet : Route::wifi);
                actions->doAction(action);
                // Polls for up to 2 s, so an action whose effect lands later through the event
                // loop still passes.
                QTRY_COMPARE_WITH_TIMEOUT(guide.route(), route, 2000);
                QVERIFY(find<QWidget>(&guide, "wifiSteps")->isVisibleTo(&guide) == (route == Route::wifi));
            }
        }
    }

    void profileFollowsTheSettings() {
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("abcd");
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        auto* password = find<QLabel>(&guide, "passwordValue");
        // The mask has one bullet per character: "abcd" gives four bullets.
        QCOMPARE(password->text(), QStringLiteral("••••"));
        model->setPassword(QStringLiteral("abcdefghijkl"));
        // A change of password in the model reaches the label at once, masked to its length:
        // twelve characters give twelve U+2022 bullets.
        QCOMPARE(password->text(), QString(12, QChar(0x2022)));
        auto* eye = find<EyeButton>(&guide, "passwordEyeButton");
        QCOMPARE(eye->toolTip(), QStringLiteral("Show"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->text(), QStringLiteral("abcdefghijkl"));
        // Once the password is revealed, the eye button shows the slashed eye.
        QVERIFY(shows(eye, Icons::Glyph::eyeSlash));

        model->setPort(12345);
        model->setUsername(QStringLiteral("canon"));
        QCOMPARE(find<QLabel>(&guide, "portValue")->text(), QStringLiteral("12345"));
        QCOMPARE(find<QLabel>(&guide, "userValue")->text(), QStringLiteral("canon"));
        // The sentence takes the port from the model, 12345 here, followed by the fixed range
        // 50000–50100.
        QCOMPARE(find<QLabel>(&guide, "firewallText")->text(),
                 QStringLiteral("If a firewall runs on this computer, let it accept TCP port 12345 and ports "
                                "50000–50100."));

        // A new window masks again, and so does hiding this one.
        GuideView again(*model);
        QCOMPARE(find<QLabel>(&again, "passwordValue")->text(), QString(12, QChar(0x2022)));
        // Hiding and showing again masks the password and puts the plain eye back, though the
        // window is the same.
        guide.hide();
        guide.show();
        QCOMPARE(password->text(), QString(12, QChar(0x2022)));
        QVERIFY(shows(eye, Icons::Glyph::eye));
    }

    // The Wi-Fi route says what travels unencrypted as the encryption
    // setting has it, and follows a change while the guide is open.
    void wifiStepFollowsTheEncryption_data() {
        // The mode string is stored as the encryption preference before launch.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << "off"
                             << "FTP sends photos and password unencrypted. Use a network you trust, such as "
                                "your own or a phone hotspot, not open press-room Wi-Fi.";
        QTest::newRow("allowed")
            << "allowed"
            << "Encryption is allowed: a camera set to FTPS sends photos and password encrypted, one set to "
               "plain FTP sends them unencrypted. With plain FTP, use a network you trust, such as your own "
               "or a phone hotspot, not open press-room Wi-Fi.";
        QTest::newRow("required") << "required"
                                  << "Encryption is required: photos and password travel encrypted (FTPS), "
                                     "and a camera that does not encrypt is refused.";
    }

    void wifiStepFollowsTheEncryption() {
        QFETCH(QString, mode);
        // The certificate authority is made in a data folder of the test's own.
        QTemporaryDir data;
        // qgetenv gives a null array when the variable was not set, so the guard can unset it
        // again instead of leaving it set to an empty value.
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const auto restore = qScopeGuard([&previous] {
            if (previous.isNull()) {
                qunsetenv("XDG_DATA_HOME");
            } else {
                qputenv("XDG_DATA_HOME", previous);
            }
        });
        FakePlatform platform;
        platform.preferences->stored.insert(QStringLiteral("encryption"), mode);
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        // The security text belongs to the Wi-Fi route, so that route is chosen first.
        QTest::mouseClick(find<QPushButton>(&guide, "wifiRouteButton"), Qt::LeftButton);
        auto* text = find<QLabel>(&guide, "wifiSecurityText");
        QVERIFY(text->isVisible());
        QTEST(text->text(), "text");

        // The mode turns to its opposite: required becomes off, off and allowed become required.
        // The text then speaks of unencrypted sending only when the new mode is off, which happens
        // only for the required row; for "allowed", required follows and "unencrypted" is absent,
        // so false equals false.
        model->cameraCertificate().setMode(mode == QStringLiteral("required")
                                               ? CameraCertificate::Mode::off
                                               : CameraCertificate::Mode::required);
        QCOMPARE(text->text().contains(QStringLiteral("unencrypted")), mode == QStringLiteral("required"));
    }

    // "any" in the folder row is explained: the camera's folder does not matter.
    void profileSaysWhatFolderAnyMeans() {
        FakePlatform platform;
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        const auto* note = find<QLabel>(&guide, "folderNoteText");
        // The null check comes first and && stops there, so a missing label fails the check
        // instead of being dereferenced.
        QVERIFY(note != nullptr && note->isVisible());
        QCOMPARE(note->text(),
                 QStringLiteral("Folder “any”: whatever the camera’s folder setting says, photos go "
                                "into the folder chosen in the panel."));
    }

    // What the camera's user reads is what the server does: the number of
    // wrong passwords, the first block, its doubling and its ceiling.
    void profileSaysHowWrongPasswordsBlock() {
        // The defaults of the server and the policy are pinned here, so if one of them changes
        // this test fails before the sentence below goes stale. With them, 5 wrong passwords block
        // for 60 s, 10 for 120 s, 15 for 240 s, and the time doubles until 3600 s, the hour in the
        // text.
        const ServerConfiguration defaults("", 0, "", "", "", false, false);
        QCOMPARE(defaults.maxFailedLogins, 5);
        QCOMPARE(defaults.blockDuration, 60.0);
        QCOMPARE(LoginPolicy::maxBlockDuration, 3600.0);
        FakePlatform platform;
        auto model = platform.launch();
        GuideView guide(*model);
        // The guide is not shown; the label's text is read as built.
        const auto* text = find<QLabel>(&guide, "wrongPasswordsText");
        QVERIFY(text != nullptr);
        QCOMPARE(
            text->text(),
            QStringLiteral("Anonymous login must be off, or the camera is refused. 5 wrong passwords block "
                           "it for 60 seconds; each further 5 double the time, up to an hour."));
    }

    void networkSettingsButtonOnlyWhereAProgramIs_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("none") << false;
    }

    void networkSettingsButtonOnlyWhereAProgramIs() {
        QFETCH(bool, installed);
        FakePlatform platform;
        // The fake workspace's flag stands for whether a network settings program is there.
        platform.workspace->networkSettings = installed;
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        auto* button = find<QPushButton>(&guide, "openNetworkSettingsButton");
        // The guide is shown, so isVisible reflects the button's own state.
        QCOMPARE(button->isVisible(), installed);
        if (installed) {
            QTest::mouseClick(button, Qt::LeftButton);
            // The fake counts launches: one click, one start.
            QCOMPARE(platform.workspace->networkSettingsOpened, 1);
        }
    }
};

// QTEST_MAIN builds the application object and runs every private slot of the class, each _data
// function before its test.
QTEST_MAIN(GuideViewTest)
#include "GuideViewTest.moc"
