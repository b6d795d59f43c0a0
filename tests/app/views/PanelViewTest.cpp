// The panel on a model with fake desktop services: its status line, switch,
// network picker and hint, folder row, bottom bar, and how receiving (a real
// server on the loopback interface) locks the choices.

#include "ViewTestSupport.h"

#include "app/views/ActivitySection.h"
#include "app/views/PanelView.h"
#include "app/widgets/Hint.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/StatusLabel.h"
#include "app/widgets/ToggleSwitch.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <unistd.h>

using namespace ViewTestSupport;
using Kind = NetworkInterface::Kind;

Q_DECLARE_METATYPE(NetworkInterface)

class PanelViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        findIconThemes();
    }

    void statusLineFollowsWhatIsMissing_data() {
        QTest::addColumn<bool>("withInterface");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("switchEnabled");
        QTest::addColumn<bool>("cableHint");

        QTest::newRow("no network") << false << true << "camera"
                                    << "Off · No network" << false << true;
        QTest::newRow("no network, no folder") << false << false << "camera"
                                               << "Off · No network" << false << true;
        QTest::newRow("no folder") << true << false << "camera"
                                   << "Off · Choose a folder" << false << false;
        QTest::newRow("empty user name") << true << true << ""
                                         << "Off" << false << false;
        QTest::newRow("ready") << true << true << "camera"
                               << "Off" << true << false;
    }

    void statusLineFollowsWhatIsMissing() {
        QFETCH(bool, withInterface);
        QFETCH(bool, withFolder);
        QFETCH(QString, username);
        ReadyPlatform ready;
        if (!withInterface) {
            ready.platform.interfaces->clear();
            ready.platform.preferences->stored.remove(QStringLiteral("interface"));
        }
        if (!withFolder) {
            ready.platform.preferences->stored.remove(QStringLiteral("folderBookmark"));
        }
        ready.platform.preferences->stored.insert(QStringLiteral("username"), username);
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();

        auto* status = find<StatusLabel>(&view, "statusLine");
        QTEST(status->text(), "status");
        QVERIFY(!showsSymbol(status));
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");
        QTEST(receive->isEnabled(), "switchEnabled");
        QVERIFY(!receive->isChecked());
        QCOMPARE(receive->toolTip(), QStringLiteral("Start receiving"));
        QCOMPARE(receive->accessibleName(), QStringLiteral("Receive photos"));

        auto* hint = find<Hint>(&view, "networkHint");
        QFETCH(bool, cableHint);
        QCOMPARE(hint->isVisibleTo(&view), cableHint);
        if (cableHint) {
            QCOMPARE(hint->text(),
                     QStringLiteral("Connect the camera by Ethernet, or join a Wi-Fi network."));
            QVERIFY(shows(hint, Icons::Glyph::cableSlash));
            QCOMPARE(find<QComboBox>(&view, "networkPicker")->count(), 0);
        }
    }

    void pickerEntryText_data() {
        QTest::addColumn<NetworkInterface>("entry");
        QTest::addColumn<QString>("text");

        QTest::newRow("ethernet with a model name")
            << interface("enx0", "USB 10/100/1000 LAN", Kind::ethernet, {"10.1.0.1", "10.1.0.9"})
            << "Ethernet · USB 10/100/1000 LAN — 10.1.0.1";
        QTest::newRow("name equal to the kind label")
            << interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}) << "Wi-Fi — 192.168.1.20";
        QTest::newRow("other") << interface("usb0", "usb0", Kind::other, {"172.20.10.2"})
                               << "Other · usb0 — 172.20.10.2";
        QTest::newRow("loopback never repeats its name")
            << interface("lo", "Loopback", Kind::loopback, {"127.0.0.1"})
            << "This computer (test) — 127.0.0.1";
        QTest::newRow("no address leaves the dash")
            << interface("eth0", "eth0", Kind::ethernet, {}) << "Ethernet · eth0 — ";
    }

    void pickerEntryText() {
        QFETCH(NetworkInterface, entry);
        QFETCH(QString, text);
        FakePlatform platform;
        platform.interfaces->push_back(entry);
        auto model = platform.launch();
        PanelView view(*model);
        auto* picker = find<QComboBox>(&view, "networkPicker");
        QCOMPARE(picker->count(), 1);
        QCOMPARE(picker->itemText(0), text);
        QCOMPARE(picker->currentIndex(), 0);
    }

    void vanishedInterfaceStaysSelectedLast() {
        FakePlatform platform;
        platform.interfaces->push_back(interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"}));
        platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c680001"));
        auto model = platform.launch();
        PanelView view(*model);
        view.show();

        auto* picker = find<QComboBox>(&view, "networkPicker");
        QCOMPARE(picker->count(), 2);
        QCOMPARE(picker->itemText(1), QStringLiteral("enx00e04c680001 – not connected"));
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(find<StatusLabel>(&view, "statusLine")->text(), QStringLiteral("Off · No network"));
        // Other interfaces are there: no cable hint.
        QVERIFY(!find<Hint>(&view, "networkHint")->isVisibleTo(&view));

        // The interface comes back: the extra entry goes, the choice stays.
        platform.interfaces->push_back(interface("enx00e04c680001", "USB LAN", Kind::ethernet, {"10.1.0.1"}));
        platform.networkMonitor->notify();
        QTRY_COMPARE(picker->currentText(), QStringLiteral("Ethernet · USB LAN — 10.1.0.1"));
        QCOMPARE(picker->count(), 2);
    }

    void showingThePanelRereadsTheInterfaces() {
        FakePlatform platform;
        auto model = platform.launch();
        PanelView view(*model);
        view.show();
        auto* picker = find<QComboBox>(&view, "networkPicker");
        QCOMPARE(picker->count(), 0);
        // No change notice came: the panel asks again when it opens.
        platform.interfaces->push_back(interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"}));
        view.hide();
        view.show();
        QCOMPARE(picker->count(), 1);
        QCOMPARE(*model->interfaceName(), QStringLiteral("eth0"));
        QVERIFY(!find<Hint>(&view, "networkHint")->isVisibleTo(&view));
    }

    void pickerChoiceGoesToModel() {
        FakePlatform platform;
        platform.interfaces->push_back(interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"}));
        platform.interfaces->push_back(interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}));
        auto model = platform.launch();
        PanelView view(*model);
        auto* picker = find<QComboBox>(&view, "networkPicker");
        QCOMPARE(*model->interfaceName(), QStringLiteral("eth0"));
        Q_EMIT picker->activated(1);
        QCOMPARE(*model->interfaceName(), QStringLiteral("wlan0"));
        QCOMPARE(picker->currentIndex(), 1);
    }

    void networkHint_data() {
        QTest::addColumn<NetworkInterface>("entry");
        QTest::addColumn<QString>("hint");       // empty: none
        QTest::addColumn<Icons::Glyph>("glyph"); // with a hint

        QTest::newRow("wi-fi") << interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"})
                               << "Wi-Fi: FTP is unencrypted. Use a network you trust."
                               << Icons::Glyph::lockWarning;
        QTest::newRow("self-assigned wi-fi warns of Wi-Fi")
            << interface("wlan0", "Wi-Fi", Kind::wifi, {"169.254.3.4"})
            << "Wi-Fi: FTP is unencrypted. Use a network you trust." << Icons::Glyph::lockWarning;
        QTest::newRow("self-assigned cable")
            << interface("eth0", "eth0", Kind::ethernet, {"169.254.10.20"})
            << "Self-assigned address. For a direct cable, set one manually." << Icons::Glyph::info;
        QTest::newRow("cable with an address")
            << interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"}) << "" << Icons::Glyph::info;
    }

    void networkHint() {
        QFETCH(NetworkInterface, entry);
        QFETCH(QString, hint);
        QFETCH(Icons::Glyph, glyph);
        FakePlatform platform;
        platform.interfaces->push_back(entry);
        auto model = platform.launch();
        PanelView view(*model);
        view.show();
        auto* shownHint = find<Hint>(&view, "networkHint");
        QCOMPARE(shownHint->isVisibleTo(&view), !hint.isEmpty());
        if (!hint.isEmpty()) {
            QCOMPARE(shownHint->text(), hint);
            QVERIFY(shows(shownHint, glyph));
        }
    }

    void receivingLocksTheChoices() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");
        auto* picker = find<QComboBox>(&view, "networkPicker");
        auto* choose = find<QPushButton>(&view, "chooseFolderButton");
        auto* activity = find<ActivitySection>(&view, "activitySection");
        auto* status = find<StatusLabel>(&view, "statusLine");
        QVERIFY(!activity->isVisibleTo(&view));

        QTest::mouseClick(receive, Qt::LeftButton);
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QVERIFY(receive->isChecked());
        QVERIFY(receive->isEnabled());
        QCOMPARE(receive->toolTip(), QStringLiteral("Stop receiving"));
        QVERIFY(!picker->isEnabled());
        QVERIFY(!choose->isEnabled());
        QVERIFY(activity->isVisibleTo(&view));
        QCOMPARE(status->text(), QStringLiteral("Receiving"));
        QVERIFY(shows(status, Icons::Glyph::circleFill));

        // Turning it off is always possible, also when the login went empty.
        model->setPassword(QString());
        QVERIFY(receive->isEnabled());
        QTest::mouseClick(receive, Qt::LeftButton);
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::stopped);
        QVERIFY(!receive->isChecked());
        QVERIFY(!receive->isEnabled());
        QVERIFY(picker->isEnabled());
        QVERIFY(choose->isEnabled());
        QVERIFY(!activity->isVisibleTo(&view));
    }

    void failedStartShowsWhyAndLeavesSwitchOff() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        FileDescriptor taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(taken && ::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(taken.get(), 1) == 0 &&
                ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const quint16 port = ntohs(address.sin_port);
        model->setPort(port);
        PanelView view(*model);
        view.show();
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");

        QTest::mouseClick(receive, Qt::LeftButton);
        auto* status = find<StatusLabel>(&view, "statusLine");
        QCOMPARE(status->text(), QStringLiteral("Port %1 is in use.").arg(port));
        QVERIFY(shows(status, Icons::Glyph::warningFill));
        QVERIFY(!receive->isChecked());
        QVERIFY(receive->isEnabled());
    }

    void folderRow() {
        ReadyPlatform ready;
        ready.platform.preferences->stored.remove(QStringLiteral("folderBookmark"));
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        QCOMPARE(shown<QLabel>(&view, "noFolderLabel").size(), 1);
        QCOMPARE(shown<QLabel>(&view, "noFolderLabel").front()->text(), QStringLiteral("None"));
        QVERIFY(shown(&view, "folderLabel").isEmpty());

        const QString chosen = ready.folderPath();
        ready.platform.folderPicker->answer = chosen;
        QTest::mouseClick(find<QPushButton>(&view, "chooseFolderButton"), Qt::LeftButton);
        QVERIFY(shown(&view, "noFolderLabel").isEmpty());
        auto* folder = find<IconLabel>(&view, "folderLabel");
        QVERIFY(folder->isVisibleTo(&view));
        QCOMPARE(folder->text(), QFileInfo(chosen).fileName());
        QCOMPARE(folder->toolTip(), chosen);
        QVERIFY(shows(folder, Icons::Glyph::folderFill));
    }

    void bottomBarOffersTheFolder_data() {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("withPellicor");
        QTest::addColumn<bool>("openButton");
        QTest::addColumn<bool>("showButton");
        QTest::addColumn<bool>("showInMenu");

        QTest::newRow("folder and Pellicor") << true << true << true << false << true;
        QTest::newRow("folder without Pellicor") << true << false << false << true << false;
        QTest::newRow("no folder") << false << true << false << false << false;
    }

    void bottomBarOffersTheFolder() {
        QFETCH(bool, withFolder);
        QFETCH(bool, withPellicor);
        ReadyPlatform ready;
        if (!withFolder) {
            ready.platform.preferences->stored.remove(QStringLiteral("folderBookmark"));
        }
        if (withPellicor) {
            ready.platform.workspace->mainApplication =
                QStringLiteral("/usr/share/applications/org.pellicor.Pellicor.desktop");
        }
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        auto* open = find<QPushButton>(&view, "openInPellicorButton");
        auto* show = find<QPushButton>(&view, "showInFileManagerButton");
        QTEST(open->isVisibleTo(&view), "openButton");
        QTEST(show->isVisibleTo(&view), "showButton");
        QCOMPARE(open->text(), QStringLiteral("Open in Pellicor"));
        QCOMPARE(show->text(), QStringLiteral("Show in File Manager"));
        auto* showAction = find<QAction>(&view, "showInFileManagerAction");
        QTEST(showAction->isVisible(), "showInMenu");

        if (open->isVisibleTo(&view)) {
            QTest::mouseClick(open, Qt::LeftButton);
            QCOMPARE(ready.platform.workspace->opened, QStringList{ready.folderPath()});
            showAction->trigger();
            QCOMPARE(ready.platform.workspace->revealed, QStringList{ready.folderPath()});
        }
        if (show->isVisibleTo(&view)) {
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(ready.platform.workspace->revealed, QStringList{ready.folderPath()});
        }
    }

    // Until the camera is set up (a folder, a password, a photo ever
    // received) the way to the guide is a button in sight, not only a menu entry.
    void setUpCameraButtonUntilAPhotoArrived_data() {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<bool>("passwordRead");
        QTest::addColumn<bool>("photoBefore");
        QTest::addColumn<bool>("shown");
        QTest::newRow("first launch") << false << true << false << true;
        QTest::newRow("no folder, photos before") << false << true << true << true;
        QTest::newRow("keyring unread, photos before") << true << false << true << true;
        QTest::newRow("set up, no photo yet") << true << true << false << true;
        QTest::newRow("set up, photos before") << true << true << true << false;
    }

    void setUpCameraButtonUntilAPhotoArrived() {
        QFETCH(bool, withFolder);
        QFETCH(bool, passwordRead);
        QFETCH(bool, photoBefore);
        QFETCH(bool, shown);
        ReadyPlatform ready;
        if (!withFolder) {
            ready.platform.preferences->stored.remove(QStringLiteral("folderBookmark"));
        }
        ready.platform.credentials->available = passwordRead;
        if (photoBefore) {
            ready.platform.preferences->stored.insert(QStringLiteral("cameraReceived"), true);
        }
        auto model = ready.platform.launch();
        QCOMPARE(model->password().isEmpty(), !passwordRead);
        PanelView view(*model);
        auto* button = find<QPushButton>(&view, "setUpCameraButton");
        QCOMPARE(button->isVisibleTo(&view), shown);
        QCOMPARE(button->text(), QStringLiteral("Set Up Camera…"));
        QSignalSpy guide(&view, &PanelView::guideRequested);
        if (shown) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(guide.size(), 1);
        }
        if (!withFolder || !passwordRead || photoBefore) {
            return;
        }
        // The first photo: the button goes, and stays gone at the next launch.
        model->handle(ServerEvent{
            ServerEvent::Received{ReceivedFile::make("IMG_0001.JPG", "IMG_0001.JPG", 1000, "127.0.0.1")}});
        QVERIFY(!button->isVisibleTo(&view));
        QCOMPARE(ready.platform.preferences->stored.value(QStringLiteral("cameraReceived")).toBool(), true);
        model.reset();
        model = ready.platform.launch();
        QVERIFY(model->cameraReceived());
        PanelView next(*model);
        QVERIFY(!find<QPushButton>(&next, "setUpCameraButton")->isVisibleTo(&next));
    }

    void menuEntries() {
        FakePlatform platform;
        auto model = platform.launch();
        PanelView view(*model);
        QSignalSpy guide(&view, &PanelView::guideRequested);
        QSignalSpy settings(&view, &PanelView::settingsRequested);
        QSignalSpy quit(&view, &PanelView::quitRequested);
        QSignalSpy connectionLog(&view, &PanelView::connectionLogRequested);
        QStringList texts;
        for (QAction* action : find<QMenu>(&view, "moreMenu")->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
        }
        QCOMPARE(texts, (QStringList{"Camera Setup…", "Settings…", "Connection Log…", "Show in File Manager",
                                     "---", "Quit Pellicor FTP Server"}));
        find<QAction>(&view, "cameraSetupAction")->trigger();
        find<QAction>(&view, "settingsAction")->trigger();
        find<QAction>(&view, "quitAction")->trigger();
        find<QAction>(&view, "connectionLogAction")->trigger();
        QCOMPARE(connectionLog.size(), 1);
        QCOMPARE(guide.size(), 1);
        QCOMPARE(settings.size(), 1);
        QCOMPARE(quit.size(), 1);
        QVERIFY(shows(find<QToolButton>(&view, "moreButton"), Icons::Glyph::ellipsisCircle));
    }

    void panelIsFixedWidthAndFitsItsContent() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        settle();
        QCOMPARE(view.width(), PanelView::panelWidth);
        QTRY_COMPARE(view.height(), contentHeight(view));
        const int idle = view.height();
        model->start();
        for (int i = 0; i < 3; ++i) {
            model->handle(ServerEvent{ServerEvent::Received{
                ReceivedFile::make("IMG_000" + std::to_string(i) + ".JPG",
                                   "IMG_000" + std::to_string(i) + ".JPG", 1000, "127.0.0.1")}});
        }
        settle();
        QCOMPARE(view.width(), PanelView::panelWidth);
        QTRY_COMPARE(view.height(), contentHeight(view));
        QVERIFY2(view.height() > idle, qPrintable(QStringLiteral("%1 <= %2").arg(view.height()).arg(idle)));
    }
};

QTEST_MAIN(PanelViewTest)
#include "PanelViewTest.moc"
