// The panel, the settings window and both routes of the guide on a real X
// server (Xvfb), as a user sees them: each is drawn on screen, grabbed from
// the screen into a PNG under <build>/screenshots/ (for a person to look
// at), and checked for what a screenshot shows wrong: a width other than
// the fixed one, a text cut off, a symbol that the icon theme did not draw,
// rows of one box of different heights, values of a window's rows that do
// not start at the same x, a drop-down panel without a border, and a text
// that cannot be read against what is behind it (under 4.5:1), a focus ring
// that does not stand out from what is around it (under 3:1). Every window
// is drawn twice, in a light and in a dark palette.
//
// Receiving is real: an FTP server on an interface of a network namespace
// made for the test (the computer's end of a direct cable, 10.1.0.1/24).

#include "Palettes.h"
#include "ViewTestSupport.h"
#include "XvfbServer.h"

#include "FakeFirewall.h"
#include "FakeNetworkProfiles.h"
#include "app/ComputerSetup.h"
#include "app/ConnectionLog.h"
#include "app/views/ConnectionLogWindow.h"
#include "app/views/GuideView.h"
#include "app/views/InterfacePicker.h"
#include "app/views/PanelView.h"
#include "app/views/SettingsView.h"
#include "app/widgets/CopyButton.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/EyeButton.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ToggleSwitch.h"
#include "app/widgets/ValueGrid.h"
#include "app/widgets/ViewStyle.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "PreviewFixtures.h"
#include "RemovableDrive.h"
#include "TmpfsMount.h"
#include "app/PreviewLoader.h"
#include "app/views/RecentFileRow.h"

#include <QAbstractButton>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

using namespace ViewTestSupport;
using Palettes::darkPalette;
using Palettes::lightPalette;
using Palettes::Scheme;
using namespace std::chrono_literals;

namespace {

// WCAG 2's relative luminance and contrast ratio, computed here rather than
// taken from the code under test.
double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

double contrastRatio(QRgb a, QRgb b) {
    const double first = luminance(a);
    const double second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The text a widget draws itself, with nothing around it that is not text:
// labels, and buttons drawn without a frame. Empty for anything else.
QString drawnText(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->pixmap().isNull() ? label->text() : QString();
    }
    if (const auto* label = qobject_cast<const ElidedLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        return button->isFlat() ? button->text() : QString();
    }
    if (const auto* button = qobject_cast<const QToolButton*>(widget)) {
        return button->autoRaise() && button->toolButtonStyle() != Qt::ToolButtonIconOnly ? button->text()
                                                                                          : QString();
    }
    return {};
}

} // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT

public:
    explicit ScreenshotTest(Scheme scheme)
        : scheme(scheme) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
        QDir().mkpath(folder);
        screenshots = QDir(folder).absolutePath();
    }

private Q_SLOTS:
    void initTestCase() {
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        findIconThemes();
        if (::geteuid() != 0) {
            QSKIP("Making a network namespace needs root.");
        }
        computer.emplace();
        camera.emplace();
        QVERIFY(computer->addVethPair("enx00e04c", "10.1.0.1/24", *camera, "cam0", "10.1.0.2/24"));
        // The server's sockets are made on this thread: they belong to the namespace.
        inside.emplace(*computer);
    }

    void cleanupTestCase() {
        inside.reset();
        camera.reset();
        computer.reset();
    }

    void panelNotReceiving() {
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = platform.launch();
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-off"));
    }

    // The first launch: nothing chosen yet, the way to the guide in sight.
    void panelFirstRun() {
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        auto model = platform.launch();
        QVERIFY(model->isFirstRun());
        PanelView panel(*model);
        QVERIFY(find<QPushButton>(&panel, "setUpCameraButton")->isVisibleTo(&panel));
        capture(panel, QStringLiteral("panel-first-run"));
    }

    // The keyring did not answer: the notice and its button, in full.
    void panelKeyringUnread() {
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        platform.credentials->available = false;
        auto model = platform.launch();
        QTRY_COMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-keyring-unread"));
    }

    // The keyring's unlock prompt is up: the panel says what receiving waits for.
    void panelKeyringWaits() {
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        platform.credentials->locked = true;
        platform.credentials->prompts = true;
        auto model = platform.launch();
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::waitingForUnlock);
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-keyring-waits"));
    }

    void panelReceiving() {
        ReadyPlatform ready;
        const QString photos = ready.folderPath() + QStringLiteral("/Photos");
        QVERIFY(QDir().mkpath(photos));
        ready.platform.preferences->stored.insert(QStringLiteral("folderBookmark"), photos);
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.preferences->stored.insert(QStringLiteral("port"), 2121);
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        ready.platform.workspace->mainApplication = QStringLiteral("org.pellicor.Pellicor.desktop");
        auto model = ready.platform.launch();
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);

        using Event = ServerEvent;
        model->handle(Event{Event::Connected{"10.1.0.2"}});
        model->handle(Event{Event::Locked{"10.1.0.2"}});
        model->handle(Event{
            Event::Received{ReceivedFile::make("DSCF0412.JPG", "DSCF0412.JPG", 6'140'000, "10.1.0.2")}});
        model->handle(Event{
            Event::Received{ReceivedFile::make("DSCF0413.JPG", "DSCF0413-1.JPG", 5'870'000, "10.1.0.2")}});
        // Five wrong passwords: four refused, the fifth blocks.
        for (int i = 0; i < 4; ++i) {
            model->handle(Event{Event::Refused{"10.1.0.7", ServerEvent::Refusal::wrongPassword}});
        }
        model->handle(Event{Event::Blocked{"10.1.0.7", std::chrono::system_clock::now() + 47s}});
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-receiving"));
        model->stop();
    }

    // Five photos of five formats, each row with its own preview in the
    // symbol's place; then one row's tooltip with the larger preview.
    void panelWithPreviews() {
        ReadyPlatform ready;
        const QString photos = ready.folderPath() + QStringLiteral("/Photos");
        QVERIFY(QDir().mkpath(photos));
        std::string error;
        auto made = PreviewFixtures::makeAll(ready.folder.path() / "made", &error);
        QVERIFY2(made, error.c_str());
        ready.platform.preferences->stored.insert(QStringLiteral("folderBookmark"), photos);
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = ready.platform.launch();
        PanelView panel(*model);
        auto* loader = panel.findChild<PreviewLoader*>();
        QVERIFY(loader != nullptr);
        QSignalSpy answers(loader, &PreviewLoader::ready);
        const std::vector<std::pair<std::string, std::string>> received{{"thumbnail.jpg", "DSCF0412.JPG"},
                                                                        {"fujifilm.raf", "DSCF0413.RAF"},
                                                                        {"canon.cr3", "IMG_2231.CR3"},
                                                                        {"nikon-like.nef", "DSC_0815.NEF"},
                                                                        {"phone.heic", "IMG_4410.HEIC"}};
        for (const auto& [fixture, name] : received) {
            const std::filesystem::path target = std::filesystem::path(photos.toStdString()) / name;
            std::filesystem::copy_file(ready.folder.path() / "made" / fixture, target);
            model->handle(ServerEvent{ServerEvent::Received{ReceivedFile::make(
                name, name, std::int64_t(std::filesystem::file_size(target)), "10.1.0.2")}});
        }
        QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 5, 60000); // the worker runs at idle priority
        capture(panel, QStringLiteral("panel-previews"));
        const QList<QLabel*> previews = shown<QLabel>(&panel, "recentFilePreview");
        QCOMPARE(previews.size(), 5);
        for (const QLabel* preview : previews) {
            QVERIFY(showsPreview(preview));
        }

        auto* row = shown<RecentFileRow>(&panel, "recentFile").value(2);
        QVERIFY(row != nullptr);
        const QPoint at = row->mapToGlobal(QPoint(20, row->height() / 2));
        QToolTip::showText(at, row->toolTip(), row);
        QTest::qWait(500);
        const QPixmap screen = panel.screen()->grabWindow(0);
        const QString file = screenshots + QStringLiteral("/panel-preview-tooltip.png");
        QVERIFY2(screen.save(file), qPrintable(file));
        QToolTip::hideText();
    }

    // The longest texts the panel meets: a 15-character address blocked, a
    // server address of the same length, an interface with a long model
    // name, shown as the drop-down under a tray.
    void panelWithLongNames() {
        ReadyPlatform ready;
        const QString photos = ready.folderPath() + QStringLiteral("/Photos");
        QVERIFY(QDir().mkpath(photos));
        ready.platform.preferences->stored.insert(QStringLiteral("folderBookmark"), photos);
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(
            NetworkInterface{"enx00e04c68a1b2",
                             "Realtek Semiconductor Co., Ltd. RTL8153 Gigabit Ethernet Adapter",
                             NetworkInterface::Kind::ethernet,
                             {"192.168.100.101"}});
        ready.platform.preferences->stored.insert(QStringLiteral("interface"),
                                                  QStringLiteral("enx00e04c68a1b2"));
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = ready.platform.launch();
        using Event = ServerEvent;
        model->handle(Event{Event::Blocked{"192.168.100.200", std::chrono::system_clock::now() + 3599s}});
        model->handle(Event{Event::Blocked{"192.168.100.201", std::chrono::system_clock::now() + 47s}});
        PanelView panel(*model);
        // As it drops down from the tray: a window without a frame.
        panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        panel.move(40, 40);
        capture(panel, QStringLiteral("panel-long-names"), QStringLiteral("192.168.100.101"));

        // The unblock buttons are no taller than a line of their row's text.
        for (const QWidget* row : shown(&panel, "blockedClient")) {
            const auto* unblock = find<QAbstractButton>(row, "unblockButton");
            const int line = QFontMetrics(ViewStyle::font(ViewStyle::Text::caption)).height();
            QVERIFY2(unblock->height() <= line + 8, qPrintable(QString::number(unblock->height())));
        }
        // The drop-down has a border that sets it apart from what is behind.
        const QImage image = panel.grab().toImage();
        const QColor window = panel.palette().color(QPalette::Window);
        for (const QPoint& edge :
             {QPoint(0, image.height() / 2), QPoint(image.width() - 1, image.height() / 2),
              QPoint(image.width() / 2, 0), QPoint(image.width() / 2, image.height() - 1)}) {
            QVERIFY2(image.pixelColor(edge) != window,
                     qPrintable(QStringLiteral("no border at %1,%2").arg(edge.x()).arg(edge.y())));
        }
    }

    // Two files sent at once by curl at a limited rate from the camera's
    // namespace: a row each while they arrive, with sizes that grow; the rows
    // go when the files are received.
    void panelTwoFilesArriving() {
        ReadyPlatform ready;
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.preferences->stored.insert(QStringLiteral("port"), 2121);
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = ready.platform.launch();
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        PanelView panel(*model);
        panel.show();

        TempDirectory photos("pellicor-arriving");
        std::vector<std::string> uploads;
        for (const char* name : {"DSCF0414.JPG", "DSCF0415.JPG"}) {
            const auto photo = photos.path() / name;
            QVERIFY(PhotoFixtures::makeJpeg(photo, 900'000));
            uploads.push_back("curl -sS --connect-timeout 10 --max-time 60 --limit-rate 150k --user "
                              "camera:k7mq2xwt9p -T " +
                              shellQuote(photo.string()) + " ftp://10.1.0.1:2121/");
        }
        std::vector<CommandResult> results(uploads.size());
        std::vector<std::jthread> cameras; // joined when they go, also after a failure
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            cameras.emplace_back([&, i] { results[i] = camera->run(uploads[i]); });
        }
        const auto rows = [&] {
            return shown<QWidget>(&panel, "arrivingFile");
        };
        QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, 15000);
        const auto sizes = [&] {
            QStringList texts;
            for (QWidget* row : rows()) {
                texts << find<QLabel>(row, "arrivingFileProgress")->text();
            }
            return texts;
        };
        // Each row's size grows while it is shown, at least twice.
        const QStringList first = sizes();
        QTRY_VERIFY_WITH_TIMEOUT(sizes().size() == 2 && sizes()[0] != first[0] && sizes()[1] != first[1],
                                 10000);
        const QStringList second = sizes();
        QTRY_VERIFY_WITH_TIMEOUT(sizes().size() == 2 && sizes()[0] != second[0] && sizes()[1] != second[1],
                                 10000);
        for (QWidget* row : rows()) {
            QVERIFY(
                find<QProgressBar>(row, "arrivingFileBusy")->accessibleName().startsWith("Receiving DSCF04"));
        }
        capture(panel, QStringLiteral("panel-arriving"));

        QTRY_COMPARE_WITH_TIMEOUT(model->activity().receivedCount(), 2, 30000);
        QTRY_COMPARE(rows().size(), 0);
        for (std::jthread& thread : cameras) {
            thread.join();
        }
        for (const CommandResult& result : results) {
            QVERIFY2(result.status == 0, result.output.c_str());
        }
        model->stop();
    }

    // The folder's drive unmounted while receiving: receiving has stopped by
    // itself and the status line says why; the photo refused is named.
    void panelDriveRemoved() {
        RemovableDrive drive;
        const QString photos = QString::fromStdString((drive.mountPoint() / "Photos").string());
        QVERIFY(QDir().mkpath(photos));
        ReadyPlatform ready;
        readyOnTheCable(ready, photos);
        auto model = ready.platform.launch();
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        using Event = ServerEvent;
        model->handle(Event{
            Event::Received{ReceivedFile::make("DSCF0412.JPG", "DSCF0412.JPG", 6'140'000, "10.1.0.2")}});
        model->handle(Event{Event::Rejected{"DSCF0413.JPG", "10.1.0.2",
                                            Event::Rejection::of(Event::Rejection::Kind::driveRemoved)}});
        drive.unmount(RemovableDrive::Unmount::plain);
        QTRY_COMPARE_WITH_TIMEOUT(
            model->status(), ReceiverModel::Status::failed(QStringLiteral("The folder’s drive was removed.")),
            15000);
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-drive-removed"));
    }

    // A small drive: while receiving, the panel says at once that photos
    // are refused, with the free space and the minimum.
    void panelLowSpace() {
        TmpfsMount disk(16'000'000);
        const QString photos = QString::fromStdString((disk.path() / "Photos").string());
        QVERIFY(QDir().mkpath(photos));
        ReadyPlatform ready;
        readyOnTheCable(ready, photos);
        auto model = ready.platform.launch();
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        const auto lowSpace = [&model] {
            return std::count_if(model->activity().notices().begin(), model->activity().notices().end(),
                                 [](const auto& notice) {
                                     return notice.action == ReceiverActivity::Notice::Action::freeSpace;
                                 });
        };
        QTRY_COMPARE_WITH_TIMEOUT(lowSpace(), 1, 15000);
        using Event = ServerEvent;
        model->handle(Event{Event::Rejected{"DSCF0417.JPG", "10.1.0.2",
                                            Event::Rejection::of(Event::Rejection::Kind::diskFull)}});
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-low-space"));
        model->stop();
    }

    // The cable is in, the port has no address yet: listed and chosen, the
    // switch off, and the hint leads to the guide's step that gives one.
    void panelPortWithoutAddress() {
        ReadyPlatform ready;
        readyOnTheCable(ready, ready.folderPath());
        ready.platform.interfaces->front().addresses.clear();
        auto model = ready.platform.launch();
        PanelView panel(*model);
        capture(panel, QStringLiteral("panel-no-address"), QStringLiteral("no address yet"));
    }

    // While receiving the cable is pulled: the switch stays on, the status
    // line and the hint say that receiving waits for the cable.
    void panelCableOut() {
        ReadyPlatform ready;
        readyOnTheCable(ready, ready.folderPath());
        auto model = ready.platform.launch();
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        PanelView panel(*model);
        ready.platform.interfaces->front().carrier = false;
        ready.platform.networkMonitor->notify();
        QTRY_COMPARE(model->chosenLink(), ReceiverModel::Link::cableOut);
        capture(panel, QStringLiteral("panel-cable-out"));
        model->stop();
    }

    void settingsWindow_data() {
        QTest::addColumn<bool>("receiving");
        QTest::newRow("settings") << false;
        QTest::newRow("settings-receiving") << true;
    }

    // The form refusing an emptied password and a port below 1024, and saying why.
    void settingsRefusal() {
        ReadyPlatform ready;
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = ready.platform.launch();
        SettingsView settings(*model);
        settings.show();
        auto* password = settings.findChild<QLineEdit*>(QStringLiteral("passwordField"));
        password->selectAll();
        QTest::keyClick(password, Qt::Key_Backspace);
        QTest::keyClick(password, Qt::Key_Return);
        auto* port = settings.findChild<QLineEdit*>(QStringLiteral("portField"));
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("21"));
        QTest::keyClick(port, Qt::Key_Return);
        const auto* problems = settings.findChild<QLabel*>(QStringLiteral("loginProblems"));
        QVERIFY(problems && problems->isVisible());
        capture(settings, QStringLiteral("settings-refused"));
    }

    void settingsWindow() {
        QFETCH(bool, receiving);
        ReadyPlatform ready;
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = ready.platform.launch();
        if (receiving) {
            model->start();
            QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        }
        SettingsView settings(*model);
        capture(settings, QString::fromLatin1(QTest::currentDataTag()));
        model->stop();
    }

    // The keyboard focus on a copy button, an eye button and a switch that is
    // on, each grabbed from the screen with and without the focus. What the
    // focus adds is its ring: its colour (the one most of the changed pixels
    // have) stands 3:1 (WCAG's measure for the parts of a control) from the
    // colour those pixels have without the focus.
    void focusRings() {
        QWidget window;
        window.setObjectName(QStringLiteral("focusScene"));
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        auto* copy = new CopyButton(&window);
        copy->setObjectName(QStringLiteral("copy"));
        auto* eye = new EyeButton(&window);
        eye->setObjectName(QStringLiteral("eye"));
        auto* toggle = new ToggleSwitch(QStringLiteral("Receive photos"), &window);
        toggle->setObjectName(QStringLiteral("switch-on"));
        toggle->setChecked(true);
        for (QWidget* control :
             {static_cast<QWidget*>(copy), static_cast<QWidget*>(eye), static_cast<QWidget*>(toggle)}) {
            row->addWidget(control);
        }
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList report;
        for (QWidget* control :
             {static_cast<QWidget*>(copy), static_cast<QWidget*>(eye), static_cast<QWidget*>(toggle)}) {
            checkFocusRing(window, control, control->objectName(), report);
        }
        // The guide's route choice: the chosen segment and the other.
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        GuideView guide(*model);
        guide.show();
        guide.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&guide));
        for (const char* segment : {"ethernetRouteButton", "wifiRouteButton"}) {
            checkFocusRing(guide, find<QWidget>(&guide, segment), QLatin1String(segment), report);
        }
        QFile file(screenshots + QStringLiteral("/focus") +
                   (scheme == Scheme::dark ? QStringLiteral("-dark") : QString()) + QStringLiteral(".txt"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(report.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
    }

    // The connection log with a line of each outcome, and the drops said.
    void connectionLogWindow() {
        ConnectionLog log(12);
        const auto sink = log.sink();
        const auto exchange = [&](const char* client, const char* command, const char* reply) {
            sink(Transcript::exchange(client, command, std::string(reply) + "\r\n"));
        };
        const auto note = [&](const char* client, TranscriptLine::Note kind, const char* name = "",
                              const char* detail = "", std::int64_t value = 0) {
            TranscriptLine line = Transcript::note(client, kind);
            line.name = name;
            line.detail = detail;
            line.value = value;
            sink(line);
        };
        exchange("10.1.0.2", "NOOP", "200 OK.");
        exchange("10.1.0.2", "", "220 Ready.");
        exchange("10.1.0.2", "USER camera", "331 Password required.");
        exchange("10.1.0.2", "PASS secret", "230 Logged in.");
        exchange("10.1.0.2", "EPSV", "229 Entering Extended Passive Mode (|||50023|)");
        exchange("10.1.0.2", "STOR DSC_0412.NEF", "553 File type not accepted.");
        note("10.1.0.2", TranscriptLine::Note::rawNotAccepted, "DSC_0412.NEF");
        exchange("10.1.0.2", "STOR DSC_0413.JPG", "150 Ready to receive.");
        exchange("10.1.0.2", "STOR DSC_0413.JPG", "452 Disk full.");
        exchange("10.1.0.3", "PASS wrong", "530 Login incorrect.");
        note("10.1.0.3", TranscriptLine::Note::blocked, "", "", 60);
        note("192.168.1.40", TranscriptLine::Note::outsideNetwork, "", "10.1.0.1");
        note("10.1.0.2", TranscriptLine::Note::closed);
        log.takePending();
        ConnectionLogWindow window(log);
        window.resize(820, 380);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QString name =
            QStringLiteral("connection-log") + (scheme == Scheme::dark ? QStringLiteral("-dark") : QString());
        const QPixmap shot = window.screen()->grabWindow(window.winId());
        const QString file = screenshots + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(shot.save(file), qPrintable(file));
        qInfo("%s: %dx%d", qPrintable(file), shot.width(), shot.height());
        checkContrast(window, shot.toImage(), screenshots + QLatin1Char('/') + name + QStringLiteral(".txt"));
        // The rows' colours, on the list's own background.
        const QColor base = window.palette().color(QPalette::Base);
        for (auto outcome : {TranscriptLine::Outcome::success, TranscriptLine::Outcome::refusal,
                             TranscriptLine::Outcome::error, TranscriptLine::Outcome::info}) {
            QVERIFY(ViewStyle::contrastRatio(ConnectionLog::color(outcome), base) >= 4.5);
        }

        // "Copy All" says what it copied.
        window.findChild<QPushButton*>(QStringLiteral("copyAllButton"))->click();
        QTest::qWait(200);
        const QString copiedName = QStringLiteral("connection-log-copied") +
                                   (scheme == Scheme::dark ? QStringLiteral("-dark") : QString());
        const QPixmap copied = window.screen()->grabWindow(window.winId());
        const QString copiedFile = screenshots + QLatin1Char('/') + copiedName + QStringLiteral(".png");
        QVERIFY2(copied.save(copiedFile), qPrintable(copiedFile));
        checkContrast(window, copied.toImage(),
                      screenshots + QLatin1Char('/') + copiedName + QStringLiteral(".txt"));
    }

    void guideRoutes_data() {
        QTest::addColumn<bool>("wifi");
        QTest::newRow("guide-ethernet") << false;
        QTest::newRow("guide-wifi") << true;
    }

    void guideRoutes() {
        QFETCH(bool, wifi);
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = platform.launch();
        GuideView guide(*model);
        guide.show();
        if (wifi) {
            guide.setRoute(GuideView::Route::wifi);
        }
        capture(guide, QString::fromLatin1(QTest::currentDataTag()));
    }

    // The guide doing the computer's half, one state each.
    void guideComputerSetup_data() {
        QTest::addColumn<QString>("state");
        for (const char* state :
             {"guide-port-ready", "guide-port-done", "guide-port-refused", "guide-firewall-blocks",
              "guide-firewall-allows", "guide-firewall-refused", "guide-firewall-ufw", "guide-wifi-network",
              "guide-port-waiting", "guide-port-others", "guide-firewall-administrator",
              "guide-firewall-administrator-opened", "guide-firewall-administrator-nopolkit"}) {
            QTest::newRow(state) << QString::fromLatin1(state);
        }
    }

    void guideComputerSetup() {
        QFETCH(QString, state);
        FakePlatform platform;
        platform.interfaces->push_back(cable());
        platform.interfaces->push_back(
            NetworkInterface{"wlp2s0", "Wi-Fi", NetworkInterface::Kind::wifi, {"192.168.1.20"}});
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        platform.preferences->stored.insert(QStringLiteral("interface"), state.contains(QLatin1String("wifi"))
                                                                             ? QStringLiteral("wlp2s0")
                                                                             : QStringLiteral("enx00e04c"));
        auto profiles = std::make_shared<FakeNetworkProfiles::State>();
        auto firewall = std::make_shared<FakeFirewall::State>();
        profiles->wifi = {{QStringLiteral("wlp2s0"), QStringLiteral("Studio 5G")}};
        if (state.contains(QLatin1String("port"))) {
            profiles->managedPorts = {QStringLiteral("enx00e04c")};
        }
        if (state.contains(QLatin1String("refused"))) {
            profiles->refuse = NetworkProfiles::Failure::notAuthorised;
            firewall->refuse = Firewall::Failure::notAuthorised;
        }
        firewall->kind = state.contains(QLatin1String("ufw"))        ? Firewall::State::Kind::ufw
                         : state.contains(QLatin1String("firewall")) ? Firewall::State::Kind::blocks
                                                                     : Firewall::State::Kind::none;
        if (state.endsWith(QLatin1String("allows"))) {
            firewall->open[QString()] = {QStringLiteral("2121"), QStringLiteral("50000-50100")};
        }
        if (state.contains(QLatin1String("administrator"))) {
            // firewalld for administrators only; the password typed is not kept.
            firewall->readable = false;
            firewall->keepsAuthorisation = false;
            firewall->canAsk = !state.endsWith(QLatin1String("nopolkit"));
        }
        if (state.endsWith(QLatin1String("waiting"))) {
            profiles->unplugged = {QStringLiteral("enx00e04c")};
        }
        if (state.endsWith(QLatin1String("others"))) {
            profiles->othersActive = {
                {QStringLiteral("enx00e04c"), QStringLiteral("Camera (Pellicor FTP Server)")}};
        }
        auto model = platform.launch();
        ComputerSetup setup(*model, std::make_unique<FakeNetworkProfiles>(profiles),
                            std::make_unique<FakeFirewall>(firewall));
        GuideView guide(*model, &setup);
        guide.show();
        QTest::qWait(100);
        if (state == QLatin1String("guide-port-done") || state == QLatin1String("guide-port-refused")) {
            QTest::mouseClick(guide.findChild<QPushButton*>(QStringLiteral("setUpPortButton")),
                              Qt::LeftButton);
            QTRY_VERIFY(!setup.portSetup().result.isEmpty());
        }
        if (state == QLatin1String("guide-port-waiting")) {
            QTest::mouseClick(guide.findChild<QPushButton*>(QStringLiteral("setUpPortButton")),
                              Qt::LeftButton);
            QTRY_VERIFY(setup.portSetup().waiting);
        }
        if (state == QLatin1String("guide-firewall-administrator-opened")) {
            QTest::mouseClick(guide.findChild<QPushButton*>(QStringLiteral("allowInFirewallButton")),
                              Qt::LeftButton);
            QTRY_VERIFY(!setup.firewall().result.isEmpty());
        }
        if (state == QLatin1String("guide-firewall-refused")) {
            QTest::mouseClick(guide.findChild<QPushButton*>(QStringLiteral("allowInFirewallButton")),
                              Qt::LeftButton);
            QTRY_VERIFY(!setup.firewall().result.isEmpty());
        }
        QTest::qWait(100);
        capture(guide, state);
    }

    void panelFirewallBlocks_data() {
        QTest::addColumn<bool>("readable");
        QTest::newRow("panel-firewall-blocks") << true;
        QTest::newRow("panel-firewall-administrator") << false;
    }

    void panelFirewallBlocks() {
        QFETCH(bool, readable);
        ReadyPlatform ready;
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto profiles = std::make_shared<FakeNetworkProfiles::State>();
        auto firewall = std::make_shared<FakeFirewall::State>();
        firewall->kind = Firewall::State::Kind::blocks;
        firewall->readable = readable;
        auto model = ready.platform.launch();
        ComputerSetup setup(*model, std::make_unique<FakeNetworkProfiles>(profiles),
                            std::make_unique<FakeFirewall>(firewall));
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        PanelView panel(*model, &setup);
        QTRY_COMPARE(setup.firewall().kind, readable
                                                ? ComputerSetup::FirewallCheck::Kind::blocks
                                                : ComputerSetup::FirewallCheck::Kind::needsAdministrator);
        capture(panel, QString::fromLatin1(QTest::currentDataTag()));
        model->stop();
    }

    // Encryption required: the settings with the certificate, the guide's
    // certificate step, and the panel while receiving: the camera box's server
    // type, the pin of the camera receiving is held to and the shield of its
    // encrypted connection, then, once it ended, the shield of its last
    // session with the refusals of encryption as notices.
    // The certificate authority is made in a data folder of the test's own.
    void ftpsScenes() {
        QTemporaryDir data;
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        ReadyPlatform ready;
        const QString photos = ready.folderPath() + QStringLiteral("/Photos");
        QVERIFY(QDir().mkpath(photos));
        readyOnTheCable(ready, photos);
        ready.platform.preferences->stored.insert(QStringLiteral("encryption"), QStringLiteral("required"));
        auto model = ready.platform.launch();
        {
            SettingsView settings(*model);
            capture(settings, QStringLiteral("settings-ftps"));
            const auto* fingerprint = settings.findChild<QLabel*>(QStringLiteral("certificateFingerprint"));
            QVERIFY(fingerprint && fingerprint->text().startsWith(QStringLiteral("SHA-256 fingerprint: ")));
        }
        {
            GuideView guide(*model);
            capture(guide, QStringLiteral("guide-ftps"));
            // The Wi-Fi route under "Required": nothing travels unencrypted.
            guide.setRoute(GuideView::Route::wifi);
            capture(guide, QStringLiteral("guide-wifi-ftps"));
        }
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        // A camera over an encrypted connection, the one receiving is locked to.
        using Event = ServerEvent;
        model->handle(Event{Event::Connected{"10.1.0.2"}});
        model->handle(Event{Event::Secured{"10.1.0.2", "TLSv1.3", "TLS_AES_256_GCM_SHA384"}});
        model->handle(Event{Event::Locked{"10.1.0.2"}});
        {
            PanelView panel(*model);
            capture(panel, QStringLiteral("panel-ftps"));
            const auto* mark = panel.findChild<QLabel*>(QStringLiteral("encryptionMark"));
            QVERIFY(mark && mark->isVisible());
            const auto* serverType = panel.findChild<QLabel*>(QStringLiteral("serverTypeValue"));
            QVERIFY(serverType && serverType->text() == QStringLiteral("FTPS (explicit)"));
        }
        // The camera's connection ended (its last one was encrypted); another camera set to plain
        // FTP, one that does not trust the certificate, and a file that failed the content check.
        model->handle(Event{Event::Rejected{"DSCF0414.JPG", "10.1.0.2", Event::Rejection::incomplete(true)}});
        model->handle(Event{Event::Disconnected{"10.1.0.2"}});
        model->handle(Event{Event::Refused{"10.1.0.3", Event::Refusal::encryptionRequired}});
        model->handle(Event{Event::TlsFailed{
            "10.1.0.4", TlsFailure{TlsFailure::Kind::certificateRejected, "tlsv1 alert unknown ca"}, false}});
        {
            PanelView panel(*model);
            capture(panel, QStringLiteral("panel-ftps-refusals"));
            const auto* mark = panel.findChild<QLabel*>(QStringLiteral("encryptionMark"));
            QVERIFY(mark && mark->isVisible());
            QCOMPARE(mark->accessibleName(), QStringLiteral("Last connection encrypted"));
        }
        model->stop();
        if (previous.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", previous);
        }
    }

private:
    // Receiving on the cable's interface into `folder`, on the usual port.
    static void readyOnTheCable(ReadyPlatform& ready, const QString& folder) {
        ready.platform.preferences->stored.insert(QStringLiteral("folderBookmark"), folder);
        ready.platform.interfaces->clear();
        ready.platform.interfaces->push_back(cable());
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        ready.platform.preferences->stored.insert(QStringLiteral("port"), 2121);
        ready.platform.credentials->password = QStringLiteral("k7mq2xwt9p");
    }

    static NetworkInterface cable() {
        return NetworkInterface{
            "enx00e04c", "USB 10/100/1000 LAN", NetworkInterface::Kind::ethernet, {"10.1.0.1"}};
    }

    // Grabs `control` from the screen without and with the focus and checks
    // what the focus adds (see focusRings); a line for the report.
    void checkFocusRing(QWidget& window, QWidget* control, const QString& scene, QStringList& report) {
        const auto grab = [&] {
            QTest::qWait(100);
            return window.screen()
                ->grabWindow(window.winId())
                .toImage()
                .copy(QRect(control->mapTo(&window, QPoint(0, 0)), control->size()).adjusted(-2, -2, 2, 2))
                .convertToFormat(QImage::Format_RGB32);
        };
        control->clearFocus();
        const QImage without = grab();
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        const QImage with = grab();
        const QString name =
            QStringLiteral("focus-") + scene + (scheme == Scheme::dark ? QStringLiteral("-dark") : QString());
        const QString file = screenshots + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(window.screen()->grabWindow(window.winId()).save(file), qPrintable(file));
        qInfo("%s", qPrintable(file));
        QHash<QRgb, int> ringColours;
        QHash<QRgb, int> behindColours;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    ++ringColours[with.pixel(x, y) & RGB_MASK];
                    ++behindColours[without.pixel(x, y) & RGB_MASK];
                }
            }
        }
        QVERIFY2(!ringColours.isEmpty(), qPrintable(name + QStringLiteral(": the focus shows nothing")));
        const auto mostCommon = [](const QHash<QRgb, int>& counts) {
            QRgb found = counts.constBegin().key();
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (it.value() > counts.value(found)) {
                    found = it.key();
                }
            }
            return found;
        };
        const QRgb ring = mostCommon(ringColours);
        const QRgb behind = mostCommon(behindColours);
        const double ratio = contrastRatio(ring, behind);
        int changed = 0;
        for (int count : ringColours) {
            changed += count;
        }
        const QString line = QStringLiteral("%1:1  ring %2 on %3, %4 pixels  %5")
                                 .arg(ratio, 0, 'f', 2)
                                 .arg(QColor(ring).name(), QColor(behind).name())
                                 .arg(changed)
                                 .arg(scene);
        report << line;
        QVERIFY2(ratio >= 3.0, qPrintable(line));
        // A ring, not a dot: at least the control's outline.
        QVERIFY2(changed >= control->width() + control->height(), qPrintable(line));
    }

    // Shows the view as a window, grabs it from the screen, and checks it.
    void capture(QWidget& view, const QString& scene, const QString& address = QStringLiteral("10.1.0.1")) {
        const QString name = scheme == Scheme::dark ? scene + QStringLiteral("-dark") : scene;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Let the height settle to the content and the window manager follow.
        QTRY_COMPARE(view.height(), contentHeight(view));
        QTest::qWait(200);
        const QPixmap shot = view.screen()->grabWindow(view.winId());
        const QString file = screenshots + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(shot.save(file), qPrintable(file));
        qInfo("%s: %dx%d", qPrintable(file), shot.width(), shot.height());
        QCOMPARE(shot.height(), view.height());
        checkNothingCut(view);
        checkPickerShowsAddress(view, address);
        checkEverySymbolDrawn(view);
        checkRowsAligned(view);
        checkContrast(view, shot.toImage(), screenshots + QLatin1Char('/') + name + QStringLiteral(".txt"));
    }

    // Every text the window shows can be read: in each text's box, the
    // colour most pixels have is its background, the pixel that stands out
    // most from it is its rendered colour, and the two are at least 4.5:1
    // apart (WCAG AA). Disabled controls are exempt, as in WCAG. The
    // measurements go to a text file beside the screenshot.
    static void checkContrast(const QWidget& view, const QImage& image, const QString& reportFile) {
        constexpr double minimum = 4.5;
        QStringList report;
        QStringList failures;
        for (const QWidget* widget : view.findChildren<QWidget*>()) {
            const QString text = drawnText(widget).simplified();
            if (text.isEmpty() || !widget->isVisibleTo(&view) || !widget->isEnabled()) {
                continue;
            }
            const QRect contents = widget->contentsRect();
            const QRect box = QRect(widget->mapTo(&view, contents.topLeft()), contents.size()) & image.rect();
            QHash<QRgb, int> counts;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    ++counts[image.pixel(x, y) & RGB_MASK];
                }
            }
            if (counts.isEmpty()) {
                continue;
            }
            QRgb background = counts.constBegin().key();
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (it.value() > counts.value(background)) {
                    background = it.key();
                }
            }
            QRgb foreground = background;
            for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
                if (contrastRatio(it.key(), background) > contrastRatio(foreground, background)) {
                    foreground = it.key();
                }
            }
            const double ratio = contrastRatio(foreground, background);
            const QString line = QStringLiteral("%1:1  %2 on %3  %4 \"%5\"")
                                     .arg(ratio, 0, 'f', 2)
                                     .arg(QColor(foreground).name(), QColor(background).name(),
                                          widget->objectName().isEmpty()
                                              ? QString::fromLatin1(widget->metaObject()->className())
                                              : widget->objectName(),
                                          text.left(60));
            report << line;
            if (ratio < minimum) {
                failures << line;
            }
        }
        QFile file(reportFile);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(report.join(QLatin1Char('\n')).toUtf8() + '\n');
        }
        QVERIFY2(!report.isEmpty(), "no text measured");
        QVERIFY2(failures.isEmpty(),
                 qPrintable(QStringLiteral("under %1:1:\n").arg(minimum) + failures.join(QLatin1Char('\n'))));
    }

    // The rows of the camera box are equally high, the panel's picker and
    // folder start at the same x, and so do the settings' login fields and
    // the values of all the guide's grids.
    static void checkRowsAligned(const QWidget& view) {
        const auto left = [&](const QWidget* widget) {
            return widget->mapTo(&view, QPoint(0, 0)).x();
        };
        QList<const QWidget*> fields;
        for (const char* name : {"userField", "passwordField", "portField"}) {
            if (const auto* field = view.findChild<QLineEdit*>(QLatin1String(name))) {
                fields << field;
            }
        }
        for (const QWidget* field : fields) {
            QVERIFY2(left(field) == left(fields.constFirst()),
                     qPrintable(QStringLiteral("%1 starts at x %2, %3 at %4")
                                    .arg(field->objectName())
                                    .arg(left(field))
                                    .arg(fields.constFirst()->objectName())
                                    .arg(left(fields.constFirst()))));
        }
        std::optional<int> valuesX;
        for (const ValueGrid* grid : view.findChildren<ValueGrid*>()) {
            if (!grid->isVisibleTo(&view)) {
                continue;
            }
            const auto* layout = static_cast<const QGridLayout*>(grid->layout());
            for (int row = 0; row < layout->rowCount(); ++row) {
                const QLayoutItem* value = layout->itemAtPosition(row, 1);
                if (value == nullptr) {
                    continue;
                }
                const int x = grid->mapTo(&view, value->geometry().topLeft()).x();
                valuesX = valuesX.value_or(x);
                QVERIFY2(x == *valuesX,
                         qPrintable(QStringLiteral("a value of %1 starts at x %2, another at %3")
                                        .arg(grid->objectName())
                                        .arg(x)
                                        .arg(*valuesX)));
            }
        }
        if (const auto* box = view.findChild<QWidget*>(QStringLiteral("cameraSettingsBox"))) {
            const auto* grid = static_cast<const QGridLayout*>(box->layout());
            for (int row = 1; row < grid->rowCount(); ++row) {
                QVERIFY2(grid->cellRect(row, 1).height() == grid->cellRect(0, 1).height(),
                         qPrintable(QStringLiteral("row %1 is %2 pixels high, row 0 %3")
                                        .arg(row)
                                        .arg(grid->cellRect(row, 1).height())
                                        .arg(grid->cellRect(0, 1).height())));
            }
        }
        const auto* picker = view.findChild<QWidget*>(QStringLiteral("networkPicker"));
        if (picker == nullptr) {
            return;
        }
        for (const char* name : {"folderLabel", "noFolderLabel"}) {
            const auto* folder = view.findChild<QWidget*>(QLatin1String(name));
            if (folder != nullptr && folder->isVisibleTo(&view)) {
                QCOMPARE(folder->mapTo(&view, QPoint(0, 0)).x(), picker->mapTo(&view, QPoint(0, 0)).x());
            }
        }
    }

    // Labels that may not shorten their text are as wide as it needs.
    static void checkNothingCut(const QWidget& view) {
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&view) || label->wordWrap() || label->text().isEmpty() ||
                !label->pixmap().isNull()) {
                continue;
            }
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() >= needed,
                     qPrintable(QStringLiteral("\"%1\" is cut: %2 of %3 pixels")
                                    .arg(label->text())
                                    .arg(label->contentsRect().width())
                                    .arg(needed)));
        }
        for (const QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&view) && !button->text().isEmpty()) {
                QVERIFY2(button->width() >= button->minimumSizeHint().width(),
                         qPrintable(QStringLiteral("button \"%1\" is squeezed").arg(button->text())));
            }
        }
        // Texts that shorten themselves have room enough in these scenes.
        for (const ElidedLabel* label : view.findChildren<ElidedLabel*>()) {
            if (label->isVisibleTo(&view)) {
                QCOMPARE(label->shownText().replace(QLatin1Char('\n'), QLatin1Char(' ')).simplified(),
                         label->text().simplified());
            }
        }
    }

    static void checkPickerShowsAddress(const QWidget& view, const QString& address) {
        for (const InterfacePicker* picker : view.findChildren<InterfacePicker*>()) {
            QVERIFY2(picker->shownText().endsWith(address), qPrintable(picker->shownText()));
        }
    }

    // A symbol the icon theme did not draw leaves an empty spot: a square
    // label of fixed size (a symbol's place) without a picture, a button of
    // an icon alone without one.
    static void checkEverySymbolDrawn(const QWidget& view) {
        for (const QWidget* widget : view.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&view)) {
                continue;
            }
            const QString where = widget->objectName() + QLatin1Char(' ') + widget->parent()->objectName();
            if (const auto* label = qobject_cast<const QLabel*>(widget)) {
                const bool symbolPlace = label->text().isEmpty() &&
                                         label->minimumSize() == label->maximumSize() &&
                                         label->width() == label->height();
                QVERIFY2(!symbolPlace || !label->pixmap().isNull(), qPrintable(where));
            } else if (const auto* button = qobject_cast<const QToolButton*>(widget);
                       button != nullptr &&
                       (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly)) {
                QVERIFY2(!button->icon().isNull(), qPrintable(where));
            }
        }
    }

    Scheme scheme;
    QString screenshots;
    std::optional<NetworkNamespace> computer;
    std::optional<NetworkNamespace> camera;
    std::optional<NetworkNamespace::ThreadInside> inside;
};

int main(int argc, char* argv[]) {
    // The X server outlives the application that draws on it.
    XvfbServer xvfb;
    if (!xvfb.becomeDisplay()) {
        return 1;
    }
    QApplication application(argc, argv);
    int failed = 0;
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
        // The views take their colours from the application's palette when they are made.
        QApplication::setPalette(scheme == Scheme::light ? lightPalette() : darkPalette());
        ScreenshotTest test(scheme);
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}

#include "ScreenshotTest.moc"
