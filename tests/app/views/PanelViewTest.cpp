// The panel on a model with fake desktop services: its status line, switch,
// network picker and hint, folder row, bottom bar, and how receiving (a real
// server on the loopback interface) locks the choices.

#include "ViewTestSupport.h"

#include "app/views/ActivitySection.h"
#include "app/views/PanelView.h"
#include "app/views/RecentFileRow.h"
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

// Lets QTest data columns and QFETCH carry NetworkInterface values, which travel through QVariant.
Q_DECLARE_METATYPE(NetworkInterface)

class PanelViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any test function. It installs the translations on the running application
    // and looks up icon themes before any panel is built, so every later text and glyph comparison
    // starts from the same setup.
    void initTestCase() {
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        findIconThemes();
    }

    // The rows show the order in which missing pieces are reported. No network outranks a missing
    // folder, the folder outranks the user name, and the user name outranks the password, so "no
    // folder, empty user name" still reads "Choose a folder". The cable hint appears only in the
    // no-network rows, and the switch is enabled only in the "ready" row.
    void statusLineFollowsWhatIsMissing_data() {
        QTest::addColumn<bool>("withInterface");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password"); // "held": the keyring has not answered yet
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("switchEnabled");
        QTest::addColumn<bool>("cableHint");

        QTest::newRow("no network") << false << true << "camera"
                                    << "s3cretpass"
                                    << "Off · No network" << false << true;
        QTest::newRow("no network, no folder") << false << false << "camera"
                                               << "s3cretpass"
                                               << "Off · No network" << false << true;
        QTest::newRow("no folder") << true << false << "camera"
                                   << "s3cretpass"
                                   << "Off · Choose a folder" << false << false;
        QTest::newRow("no folder, empty user name") << true << false << ""
                                                    << "s3cretpass"
                                                    << "Off · Choose a folder" << false << false;
        QTest::newRow("empty user name") << true << true << ""
                                         << "s3cretpass"
                                         << "Off · Set a user name in Settings" << false << false;
        QTest::newRow("empty password") << true << true << "camera"
                                        << ""
                                        << "Off · Set a password in Settings" << false << false;
        QTest::newRow("empty user name and password")
            << true << true << ""
            << ""
            << "Off · Set a user name in Settings" << false << false;
        // Not the user's to set: the keyring's notice speaks for it.
        QTest::newRow("keyring not answered") << true << true << "camera"
                                              << "held"
                                              << "Off" << false << false;
        QTest::newRow("ready") << true << true << "camera"
                               << "s3cretpass"
                               << "Off" << true << false;
    }

    // Starts from a fully set-up platform and removes one piece at a time. The password column is
    // never stored anywhere: only its emptiness and the "held" marker change what the model sees.
    void statusLineFollowsWhatIsMissing() {
        QFETCH(bool, withInterface);
        QFETCH(bool, withFolder);
        QFETCH(QString, username);
        QFETCH(QString, password);
        ReadyPlatform ready;
        if (!withInterface) {
            // The stored interface name is removed as well. Otherwise the picker would list it as
            // a vanished entry, and the no-network rows would not end with an empty picker.
            ready.platform.interfaces->clear();
            ready.platform.preferences->stored.remove(QStringLiteral("interface"));
        }
        if (!withFolder) {
            ready.platform.preferences->stored.remove(QStringLiteral("folderBookmark"));
        }
        ready.platform.preferences->stored.insert(QStringLiteral("username"), username);
        // held stays false for every other value, including an empty one.
        ready.platform.credentials->held = password == QStringLiteral("held");
        // Launched only after the preferences and credentials are changed, so the model starts
        // from them.
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        // The model takes an empty password; the settings form refuses one.
        if (password.isEmpty()) {
            model->setPassword(QString());
        }

        auto* status = find<StatusLabel>(&view, "statusLine");
        QTEST(status->text(), "status");
        // None of the Off states carries a symbol in front of its text.
        QVERIFY(!showsSymbol(status));
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");
        QTEST(receive->isEnabled(), "switchEnabled");
        QVERIFY(!receive->isChecked());
        QCOMPARE(receive->toolTip(), QStringLiteral("Start receiving"));
        QCOMPARE(receive->accessibleName(), QStringLiteral("Receive photos"));

        auto* hint = find<Hint>(&view, "networkHint");
        QFETCH(bool, cableHint);
        // isVisibleTo asks whether the hint would show inside the view, whatever the window system
        // does with the window itself.
        QCOMPARE(hint->isVisibleTo(&view), cableHint);
        if (cableHint) {
            QCOMPARE(hint->text(),
                     QStringLiteral("Connect the camera by Ethernet, or join a Wi-Fi network."));
            QVERIFY(shows(hint, Icons::Glyph::cableSlash));
            // With no interface and no stored name, the picker has no entries at all.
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
        QTest::newRow("no address yet")
            << interface("eth0", "eth0", Kind::ethernet, {}) << "Ethernet · eth0 — no address yet";
    }

    // A bare platform with one interface and no stored choice: the single entry is selected
    // anyway. The view is never shown, so the picker must be filled when the view is constructed.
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

    // The stored choice names an interface that is not present. It is appended after the present
    // ones as a "not connected" entry and stays selected. The status therefore reports no network
    // even though eth0 is available.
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
        // notify stands for the desktop's change notice. The panel reacts through the event loop,
        // hence QTRY_COMPARE, which keeps processing events until the text matches or it times
        // out.
        platform.networkMonitor->notify();
        QTRY_COMPARE(picker->currentText(), QStringLiteral("Ethernet · USB LAN — 10.1.0.1"));
        // Still two entries: eth0 and the returned interface, which took the place of the
        // placeholder.
        QCOMPARE(picker->count(), 2);
    }

    // Interfaces added without a change notice show up only because hiding and showing the panel
    // rereads them. The model also adopts the single interface as its choice.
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

    // Entries follow the order of the platform's list, and the model starts on the first one.
    void pickerChoiceGoesToModel() {
        FakePlatform platform;
        platform.interfaces->push_back(interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"}));
        platform.interfaces->push_back(interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}));
        auto model = platform.launch();
        PanelView view(*model);
        auto* picker = find<QComboBox>(&view, "networkPicker");
        QCOMPARE(*model->interfaceName(), QStringLiteral("eth0"));
        // activated is what a user's pick emits. Setting currentIndex from code would not emit it,
        // so the signal is raised directly.
        Q_EMIT picker->activated(1);
        QCOMPARE(*model->interfaceName(), QStringLiteral("wlan0"));
        QCOMPARE(picker->currentIndex(), 1);
    }

    // A row with an empty hint still fills the glyph column, since every column needs a value. A
    // 169.254 address on Wi-Fi gets the Wi-Fi warning, not the self-assigned one. With carrier
    // false, the kind decides between the cable message and the Wi-Fi message.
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
        NetworkInterface unplugged = interface("eth0", "eth0", Kind::ethernet, {"10.1.0.1"});
        unplugged.carrier = false;
        QTest::newRow("cable out") << unplugged << "The cable is out." << Icons::Glyph::cableSlash;
        NetworkInterface wifiLeft = interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"});
        wifiLeft.carrier = false;
        QTest::newRow("wi-fi left") << wifiLeft << "Wi-Fi is not connected." << Icons::Glyph::cableSlash;
    }

    // What the Wi-Fi hint says crosses the air in the clear follows the
    // encryption setting, also while the panel is open.
    void wifiHintFollowsEncryption() {
        FakePlatform platform;
        platform.interfaces->push_back(interface("wlan0", "Wi-Fi", Kind::wifi, {"192.168.1.20"}));
        auto model = platform.launch();
        PanelView view(*model);
        view.show();
        auto* hint = find<Hint>(&view, "networkHint");
        // The rows end on off, whose text matches the first Wi-Fi row of networkHint_data. Each
        // mode change is checked at once, without QTRY, so the hint has to update synchronously.
        const struct {
            CameraCertificate::Mode mode;
            const char* text;
            Icons::Glyph glyph;
        } rows[] = {
            {CameraCertificate::Mode::required, "Wi-Fi: photos and password travel encrypted (FTPS).",
             Icons::Glyph::lockShieldFill},
            {CameraCertificate::Mode::allowed,
             "Wi-Fi: a camera set to plain FTP sends unencrypted. Use a network you trust, or set the camera "
             "to FTPS.",
             Icons::Glyph::lockWarning},
            {CameraCertificate::Mode::off, "Wi-Fi: FTP is unencrypted. Use a network you trust.",
             Icons::Glyph::lockWarning},
        };
        for (const auto& row : rows) {
            model->cameraCertificate().setMode(row.mode);
            QCOMPARE(hint->text(), QString::fromUtf8(row.text));
            QVERIFY(shows(hint, row.glyph));
        }
    }

    // The hint is in view exactly when the row gives text, and its glyph is checked only then.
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

    // A port with its cable in but no address: listed and chosen, but no
    // start, and the panel says why and where the address comes from.
    void portWithoutAnAddressYet() {
        ReadyPlatform ready;
        // front() is the loopback entry that ReadyPlatform lists. Clearing its addresses keeps it
        // listed and chosen.
        ready.platform.interfaces->front().addresses.clear();
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        auto* picker = find<QComboBox>(&view, "networkPicker");
        auto* status = find<StatusLabel>(&view, "statusLine");
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");
        auto* hint = find<Hint>(&view, "networkHint");
        QCOMPARE(picker->count(), 1);
        QCOMPARE(picker->currentText(), QStringLiteral("Other · Loopback — no address yet"));
        QCOMPARE(status->text(), QStringLiteral("Off · No address yet"));
        QVERIFY(!receive->isEnabled());
        QVERIFY(hint->isVisibleTo(&view));
        QCOMPARE(hint->text(),
                 QStringLiteral("This port has no address yet. Camera Setup, step 2, gives it one."));
        QVERIFY(shows(hint, Icons::Glyph::info));
        // start() is refused while the chosen interface has no address, so the model stays
        // stopped.
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::stopped);

        // The address arrives: ready to receive.
        *ready.platform.interfaces = {FakePlatform::loopback()};
        // A fresh loopback with its address replaces the stripped one, and the notice makes the
        // panel reread it.
        ready.platform.networkMonitor->notify();
        QTRY_COMPARE(status->text(), QStringLiteral("Off"));
        QVERIFY(receive->isEnabled());
        QVERIFY(!hint->isVisibleTo(&view));
    }

    // While receiving, the status line and the hint follow the link; the
    // switch stays on, and "Receiving" is back once the link is.
    void statusFollowsTheLinkWhileReceiving_data() {
        // change is a keyword that statusFollowsTheLinkWhileReceiving turns into a change of the
        // loopback entry. "gone" is its fallback and removes every interface. Only that row drops
        // "Paused" from the status and shows the plain cable hint.
        QTest::addColumn<QString>("change"); // what happens to the loopback's link
        QTest::addColumn<QString>("status");
        QTest::addColumn<Icons::Glyph>("statusGlyph");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<Icons::Glyph>("hintGlyph");
        const QString cableHint =
            QStringLiteral("The cable is out. Receiving resumes by itself when it is back in.");
        QTest::newRow("cable pulled, address kept")
            << "cable out"
            << "Paused · Cable out" << Icons::Glyph::cableSlash << cableHint << Icons::Glyph::cableSlash;
        QTest::newRow("cable pulled, address removed")
            << "cable out, unlisted"
            << "Paused · Cable out" << Icons::Glyph::cableSlash << cableHint << Icons::Glyph::cableSlash;
        QTest::newRow("address removed")
            << "no address"
            << "Paused · No address" << Icons::Glyph::warningFill
            << "This port lost its address. Receiving resumes by itself once it has one again."
            << Icons::Glyph::warningFill;
        QTest::newRow("wi-fi left") << "wi-fi left"
                                    << "Paused · Wi-Fi not connected" << Icons::Glyph::cableSlash
                                    << "Wi-Fi is not connected. Receiving resumes by itself when it is back."
                                    << Icons::Glyph::cableSlash;
        QTest::newRow("gone") << "gone"
                              << "Not connected" << Icons::Glyph::warningFill
                              << "Connect the camera by Ethernet, or join a Wi-Fi network."
                              << Icons::Glyph::cableSlash;
    }

    // Receiving is started with a real click, and then the link changes under it. In every row the
    // model stays running and the switch stays checked: a lost link pauses receiving instead of
    // stopping it.
    void statusFollowsTheLinkWhileReceiving() {
        QFETCH(QString, change);
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        auto* status = find<StatusLabel>(&view, "statusLine");
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");
        auto* hint = find<Hint>(&view, "networkHint");
        QTest::mouseClick(receive, Qt::LeftButton);
        QCOMPARE(status->text(), QStringLiteral("Receiving"));

        NetworkInterface link = FakePlatform::loopback();
        if (change == "cable out" || change == "wi-fi left") {
            link.carrier = false;
            // Only "wi-fi left" changes the kind, so its messages speak of Wi-Fi. "cable out"
            // keeps the loopback's own kind.
            link.kind = change == "wi-fi left" ? Kind::wifi : link.kind;
            *ready.platform.interfaces = {link};
        } else if (change == "cable out, unlisted") {
            // The interface leaves the listed set but can still be found by name among the
            // unlisted ones, with no carrier and no addresses. The panel reports it as a pulled
            // cable, not as gone.
            link.carrier = false;
            link.addresses.clear();
            ready.platform.interfaces->clear();
            ready.platform.unlisted->insert({link.name, link});
        } else if (change == "no address") {
            link.addresses.clear();
            *ready.platform.interfaces = {link};
        } else {
            ready.platform.interfaces->clear();
        }
        ready.platform.networkMonitor->notify();
        // Waits for the panel to leave Receiving before checking the exact text, since the notice
        // is handled through the event loop.
        QTRY_VERIFY(status->text() != QStringLiteral("Receiving"));
        QTEST(status->text(), "status");
        QFETCH(Icons::Glyph, statusGlyph);
        QVERIFY(shows(status, statusGlyph));
        QVERIFY(hint->isVisibleTo(&view));
        QTEST(hint->text(), "hint");
        QFETCH(Icons::Glyph, hintGlyph);
        QVERIFY(shows(hint, hintGlyph));
        QVERIFY(receive->isChecked());
        QVERIFY(receive->isEnabled());
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);

        // Back as it was.
        *ready.platform.interfaces = {FakePlatform::loopback()};
        // The unlisted copy is dropped too, so only the fresh listed loopback remains.
        ready.platform.unlisted->clear();
        ready.platform.networkMonitor->notify();
        QTRY_COMPARE(status->text(), QStringLiteral("Receiving"));
        QVERIFY(shows(status, Icons::Glyph::circleFill));
        QVERIFY(!hint->isVisibleTo(&view));
    }

    // The picker and the folder button are disabled, and the activity section is shown, only while
    // receiving.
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
        // Once stopped, the empty password blocks a new start, so the switch becomes disabled.
        QVERIFY(!receive->isEnabled());
        QVERIFY(picker->isEnabled());
        QVERIFY(choose->isEnabled());
        QVERIFY(!activity->isVisibleTo(&view));
    }

    void failedStartShowsWhyAndLeavesSwitchOff() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        // Holds a listening socket for the whole test so that the port stays taken. SOCK_CLOEXEC
        // keeps it out of child processes.
        FileDescriptor taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // Value-initialised, so the port is 0 and bind lets the kernel pick a free port on the
        // loopback address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The && chain stops at the first failure. getsockname then writes the port that was
        // picked back into address.
        QVERIFY(taken && ::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(taken.get(), 1) == 0 &&
                ::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0);
        // sin_port is held in network byte order.
        const quint16 port = ntohs(address.sin_port);
        // The model is pointed at the occupied port before the panel exists, so its start fails
        // when it binds.
        model->setPort(port);
        PanelView view(*model);
        view.show();
        auto* receive = find<ToggleSwitch>(&view, "receiveSwitch");

        QTest::mouseClick(receive, Qt::LeftButton);
        auto* status = find<StatusLabel>(&view, "statusLine");
        // A failed start puts the reason in the status line, leaves the switch off and keeps it
        // enabled for another try.
        QCOMPARE(status->text(), QStringLiteral("Port %1 is in use.").arg(port));
        QVERIFY(shows(status, Icons::Glyph::warningFill));
        QVERIFY(!receive->isChecked());
        QVERIFY(receive->isEnabled());
    }

    // shown returns only the visible matches, so an empty list means the widget is hidden or
    // absent.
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
        // answer is what the fake folder picker returns when the choose button asks it.
        ready.platform.folderPicker->answer = chosen;
        QTest::mouseClick(find<QPushButton>(&view, "chooseFolderButton"), Qt::LeftButton);
        QVERIFY(shown(&view, "noFolderLabel").isEmpty());
        auto* folder = find<IconLabel>(&view, "folderLabel");
        QVERIFY(folder->isVisibleTo(&view));
        // The label shows only the last path component, and the full path goes into the tool tip.
        QCOMPARE(folder->text(), QFileInfo(chosen).fileName());
        QCOMPARE(folder->toolTip(), chosen);
        QVERIFY(shows(folder, Icons::Glyph::folderFill));
    }

    // Open is offered only when there is a folder and the workspace's main application is the
    // given desktop file. In that case Show in File Manager moves from a button to the menu
    // action. Without a folder, none of the three is shown.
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

    // The fake workspace records each opened and revealed path. Every click here is expected to
    // record exactly the chosen folder.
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
            // The menu action does the same as the button it replaces.
            showAction->trigger();
            QCOMPARE(ready.platform.workspace->revealed, QStringList{ready.folderPath()});
        }
        if (show->isVisibleTo(&view)) {
            QTest::mouseClick(show, Qt::LeftButton);
            QCOMPARE(ready.platform.workspace->revealed, QStringList{ready.folderPath()});
        }
    }

    // Where the desktop has no file manager or no viewer, or its program
    // fails, the click says so in the panel instead of doing nothing.
    void desktopFailuresAreSaidInThePanel_data() {
        // failure is an int because it holds -1 besides the cast Failure::Kind values. With
        // noApplication the notice gives a fixed explanation. With failed it appends the failure's
        // own message, "it broke", after the colon.
        QTest::addColumn<QString>("action"); // "folder", "open photo", "show photo"
        QTest::addColumn<int>("failure");    // -1: done; else Workspace::Failure::Kind
        QTest::addColumn<QString>("notice");

        const int none = int(Workspace::Failure::Kind::noApplication);
        const int failed = int(Workspace::Failure::Kind::failed);
        QTest::newRow("folder shown") << "folder" << -1 << "";
        QTest::newRow("no file manager for the folder")
            << "folder" << none << "Folder not shown: no file manager is installed.";
        QTest::newRow("file manager failed") << "folder" << failed << "Folder not shown: it broke";
        QTest::newRow("photo opened") << "open photo" << -1 << "";
        QTest::newRow("no viewer") << "open photo" << none
                                   << "A.JPG not opened: no application for this kind of file is installed.";
        QTest::newRow("viewer failed") << "open photo" << failed << "A.JPG not opened: it broke";
        QTest::newRow("no file manager for the photo")
            << "show photo" << none << "A.JPG not shown: no file manager is installed.";
    }

    void desktopFailuresAreSaidInThePanel() {
        QFETCH(QString, action);
        QFETCH(int, failure);
        QFETCH(QString, notice);
        ReadyPlatform ready;
        // When no failure is set, the fake workspace succeeds.
        if (failure >= 0) {
            ready.platform.workspace->failure =
                Workspace::Failure{Workspace::Failure::Kind(failure), QStringLiteral("it broke")};
        }
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        // A received file is handed straight to the model, with no server involved. processEvents
        // lets the panel add its row before the row is looked up, and value(0) gives nullptr when
        // no row is shown.
        model->handle(
            ServerEvent{ServerEvent::Received{ReceivedFile::make("A.JPG", "A.JPG", 10, "10.1.0.2")}});
        QCoreApplication::processEvents();
        auto* row = shown<RecentFileRow>(&view, "recentFile").value(0);
        QVERIFY(row != nullptr);
        if (action == QStringLiteral("folder")) {
            QTest::mouseClick(find<QPushButton>(&view, "showInFileManagerButton"), Qt::LeftButton);
            // The fake records the request whether or not it then reports a failure.
            QCOMPARE(ready.platform.workspace->revealed, QStringList{ready.folderPath()});
        } else if (action == QStringLiteral("open photo")) {
            QTest::mouseClick(row, Qt::LeftButton);
            QCOMPARE(ready.platform.workspace->openedFiles.size(), 1);
        } else {
            // The second action of the row's menu is the one that records a shown file.
            row->findChild<QMenu*>(QStringLiteral("recentFileMenu"))->actions()[1]->trigger();
            QCOMPARE(ready.platform.workspace->shownFiles.size(), 1);
        }
        // Every visible notice is collected, so a success must leave none and a failure exactly
        // one.
        QStringList notices;
        for (const IconLabel* label : shown<IconLabel>(&view, "notice")) {
            notices << label->text();
        }
        QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList{notice});
    }

    // Until the camera is set up (a folder, a password, a photo ever
    // received) the way to the guide is a button in sight, not only a menu entry.
    void setUpCameraButtonUntilAPhotoArrived_data() {
        // The button goes away only when a folder is set, the keyring has answered and a photo has
        // arrived before. If any one of these is missing, it stays.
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
        // An unavailable keyring leaves the password empty, as the next check confirms.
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
        // The spy is created only now, so only the click below can count.
        QSignalSpy guide(&view, &PanelView::guideRequested);
        if (shown) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(guide.size(), 1);
        }
        // Only the "set up, no photo yet" row goes on to receive its first photo.
        if (!withFolder || !passwordRead || photoBefore) {
            return;
        }
        // The first photo: the button goes, and stays gone at the next launch.
        model->handle(ServerEvent{
            ServerEvent::Received{ReceivedFile::make("IMG_0001.JPG", "IMG_0001.JPG", 1000, "127.0.0.1")}});
        // The first photo also writes cameraReceived into the stored preferences.
        QVERIFY(!button->isVisibleTo(&view));
        QCOMPARE(ready.platform.preferences->stored.value(QStringLiteral("cameraReceived")).toBool(), true);
        // The first model is destroyed before a second one is launched on the same fake platform,
        // whose preferences keep the stored flag.
        model.reset();
        model = ready.platform.launch();
        QVERIFY(model->cameraReceived());
        PanelView next(*model);
        QVERIFY(!find<QPushButton>(&next, "setUpCameraButton")->isVisibleTo(&next));
    }

    // actions() also returns hidden actions, so "Show in File Manager" is listed whether or not it
    // is visible. The actions are triggered in a different order from the one in which the spies
    // are checked, and each signal must fire exactly once.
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

    // The width stays at panelWidth while the height follows contentHeight. The three received
    // files make the panel taller than when it was idle.
    void panelIsFixedWidthAndFitsItsContent() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        PanelView view(*model);
        view.show();
        // settle lets pending layout work finish. The height is still polled with QTRY because the
        // resize can come later.
        settle();
        QCOMPARE(view.width(), PanelView::panelWidth);
        QTRY_COMPARE(view.height(), contentHeight(view));
        const int idle = view.height();
        model->start();
        for (int i = 0; i < 3; ++i) {
            // The names run from IMG_0000.JPG to IMG_0002.JPG.
            model->handle(ServerEvent{ServerEvent::Received{
                ReceivedFile::make("IMG_000" + std::to_string(i) + ".JPG",
                                   "IMG_000" + std::to_string(i) + ".JPG", 1000, "127.0.0.1")}});
        }
        settle();
        QCOMPARE(view.width(), PanelView::panelWidth);
        QTRY_COMPARE(view.height(), contentHeight(view));
        // On failure, the message shows both heights.
        QVERIFY2(view.height() > idle, qPrintable(QStringLiteral("%1 <= %2").arg(view.height()).arg(idle)));
    }
};

// Creates the application object and runs each private slot, with each _data function feeding its
// test function.
QTEST_MAIN(PanelViewTest)
#include "PanelViewTest.moc"
