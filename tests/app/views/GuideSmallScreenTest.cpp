// The set-up guide on a common laptop screen: 1366×768 on a real X server
// (Xvfb) with a window manager (openbox), whose title bar takes its share.
// The guide with everything it can show (encryption on, the port to set
// up, a firewall that blocks the camera) is taller than what is left: its
// window must lie inside the available area, frame and all, scroll to its
// last step, and be able to shrink. Screenshots of the top and of the end
// of the steps, and of the whole screen, in a light and a dark palette, go
// to <build>/screenshots/ for a person to look at.

#include "Palettes.h"
#include "ViewTestSupport.h"
#include "XvfbServer.h"

#include "FakeFirewall.h"
#include "FakeNetworkProfiles.h"
#include "app/ComputerSetup.h"
#include "app/views/GuideStep.h"
#include "app/views/GuideView.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/prctl.h>

using namespace ViewTestSupport;
using Palettes::Scheme;

namespace {

constexpr int screenWidth = 1366;
constexpr int screenHeight = 768;
constexpr int waitLimitMs = 10000;

// The standard output of an X client on this process's display.
QString x11(const QString& tool, const QStringList& arguments) {
    QProcess client;
    client.start(tool, arguments);
    if (!client.waitForFinished(10000)) {
        client.kill();
        client.waitForFinished(3000);
        return {};
    }
    return QString::fromUtf8(client.readAllStandardOutput());
}

} // namespace

class GuideSmallScreenTest : public QObject {
    Q_OBJECT

public:
    explicit GuideSmallScreenTest(Scheme scheme)
        : scheme(scheme) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
        QDir().mkpath(folder);
        screenshots = QDir(folder).absolutePath();
    }

private Q_SLOTS:
    void initTestCase() {
        findIconThemes();
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(screenWidth, screenHeight));
    }

    void guideFitsTheScreenAndScrollsToItsLastStep() {
        // Encryption on: the camera's certificate is part of the profile step.
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QByteArray previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const auto restore = qScopeGuard([&previous] { qputenv("XDG_DATA_HOME", previous); });
        FakePlatform platform;
        platform.preferences->stored.insert(QStringLiteral("encryption"), QStringLiteral("required"));
        platform.interfaces->push_back(NetworkInterface{
            "enx00e04c", "USB 10/100/1000 LAN", NetworkInterface::Kind::ethernet, {"10.1.0.1"}});
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("enx00e04c"));
        auto profiles = std::make_shared<FakeNetworkProfiles::State>();
        profiles->managedPorts = {QStringLiteral("enx00e04c")};
        auto firewall = std::make_shared<FakeFirewall::State>();
        firewall->kind = Firewall::State::Kind::blocks;
        auto model = platform.launch();
        ComputerSetup setup(*model, std::make_unique<FakeNetworkProfiles>(profiles),
                            std::make_unique<FakeFirewall>(firewall));
        GuideView guide(*model, &setup);
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        const QRect area = guide.screen()->availableGeometry();

        // The whole window, its title bar too, lies inside the available
        // area: nothing under a panel, nothing off the screen.
        QTRY_VERIFY2_WITH_TIMEOUT(guide.windowHandle()->frameMargins().top() > 0, "no frame", waitLimitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(area.contains(guide.frameGeometry()),
                                  qPrintable(describe(guide.frameGeometry())), waitLimitMs);
        // Its steps are taller than that: they scroll, and the window can be made smaller.
        QScrollArea* scroller = guide.scrollArea();
        QVERIFY(scroller != nullptr);
        QVERIFY2(contentHeight(guide) > guide.height(),
                 qPrintable(
                     QStringLiteral("content %1, window %2").arg(contentHeight(guide)).arg(guide.height())));
        QVERIFY(scroller->verticalScrollBar()->isVisible());
        QVERIFY(guide.minimumHeight() < guide.height());
        QCOMPARE(guide.width(), GuideView::guideWidth);
        QTest::qWait(200);
        save(guide.screen()->grabWindow(guide.winId()), QStringLiteral("guide-1366x768"));

        // The last step is reached by scrolling, whole.
        auto* last = find<GuideStep>(&guide, "folderStep");
        QVERIFY(!isWhollyInView(*scroller, *last));
        QTRY_VERIFY_WITH_TIMEOUT(scrolledToTheEnd(*scroller, *last), waitLimitMs);
        QTest::qWait(200);
        save(guide.screen()->grabWindow(guide.winId()), QStringLiteral("guide-1366x768-end"));
        save(guide.screen()->grabWindow(0), QStringLiteral("guide-1366x768-screen"));

        // Made smaller by the user, it still scrolls to the end.
        guide.resize(guide.width(), guide.minimumHeight());
        QTRY_COMPARE_WITH_TIMEOUT(guide.height(), guide.minimumHeight(), waitLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(scrolledToTheEnd(*scroller, *last), waitLimitMs);
    }

private:
    static QString describe(const QRect& rect) {
        return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
    }

    // Scrolls to the end (again, while the layout still settles) and says
    // whether `widget` is then in view.
    static bool scrolledToTheEnd(QScrollArea& scroller, const QWidget& widget) {
        scroller.verticalScrollBar()->setValue(scroller.verticalScrollBar()->maximum());
        return isWhollyInView(scroller, widget);
    }

    static bool isWhollyInView(const QScrollArea& scroller, const QWidget& widget) {
        const QRect shown(widget.mapTo(scroller.viewport(), QPoint(0, 0)), widget.size());
        return scroller.viewport()->rect().contains(shown);
    }

    void save(const QPixmap& shot, const QString& scene) {
        const QString name = scheme == Scheme::dark ? scene + QStringLiteral("-dark") : scene;
        const QString file = screenshots + QLatin1Char('/') + name + QStringLiteral(".png");
        QVERIFY2(shot.save(file), qPrintable(file));
        qInfo("%s: %dx%d", qPrintable(file), shot.width(), shot.height());
    }

    Scheme scheme;
    QString screenshots;
};

int main(int argc, char* argv[]) {
    XvfbServer xvfb("1366x768x24");
    if (!xvfb.becomeDisplay()) {
        return 1;
    }
    QApplication application(argc, argv);
    QProcess windowManager;
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    windowManager.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    const auto stopWindowManager = qScopeGuard([&windowManager] {
        windowManager.terminate();
        if (!windowManager.waitForFinished(5000)) {
            windowManager.kill();
            windowManager.waitForFinished(5000);
        }
    });
    if (!windowManager.waitForStarted() ||
        !QTest::qWaitFor(
            [] {
                return x11(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"));
            },
            waitLimitMs)) {
        std::fprintf(stderr, "openbox did not start\n");
        return 1;
    }

    int failed = 0;
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
        QApplication::setPalette(scheme == Scheme::light ? Palettes::lightPalette()
                                                         : Palettes::darkPalette());
        GuideSmallScreenTest test(scheme);
        failed += QTest::qExec(&test, argc, argv);
    }
    return failed;
}

#include "GuideSmallScreenTest.moc"
