// The views as someone meets them with the keyboard and a screen reader:
// the role, name and state each control is read with; the keys that work a
// switch and the guide's route choice; the Tab key going through each
// window in the order the screen shows; and the buttons that are the only
// way to a function drawn also where the desktop has no icon theme.

#include "ViewTestSupport.h"

#include "app/views/GuideView.h"
#include "app/views/PanelView.h"
#include "app/views/SettingsView.h"
#include "app/widgets/AccessibleApplication.h"
#include "app/widgets/ToggleSwitch.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

using namespace ViewTestSupport;
using Event = ServerEvent;

// Registering these types with the meta-type system lets them be used as QTest data columns and
// read back with QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(QAccessible::Role)
Q_DECLARE_METATYPE(Qt::Key)
Q_DECLARE_METATYPE(Icons::Glyph)

namespace {

// One of the application's windows on a model that can receive.
struct Window {
    // Members are destroyed in reverse order of declaration. So the view goes first, then the
    // model it was given by reference, and the platform that launched the model goes last.
    ReadyPlatform ready;
    std::unique_ptr<ReceiverModel> model;
    std::unique_ptr<QWidget> view;

    // "panel" and "settings" choose those views; any other string, such as "guide", builds a
    // GuideView.
    explicit Window(const QString& which) {
        model = ready.platform.launch();
        if (which == QLatin1String("panel")) {
            view = std::make_unique<PanelView>(*model);
        } else if (which == QLatin1String("settings")) {
            view = std::make_unique<SettingsView>(*model);
        } else {
            view = std::make_unique<GuideView>(*model, nullptr);
        }
        view->show();
        view->activateWindow();
        // Keyboard tests need this window to be the active one. Otherwise key clicks and
        // QApplication::focusWidget would be about some other window.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }
};

QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// A widget counts as a Tab stop only if its policy includes TabFocus and it is visible and enabled
// relative to the window, so a hidden or disabled ancestor excludes it. A widget whose focus is
// redirected by a proxy is also left out.
bool takesTab(const QWidget* widget, const QWidget* window) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(window) &&
           widget->isEnabledTo(window) && widget->focusProxy() == nullptr;
}

// The controls Tab should reach, as a reader goes through the window: rows
// from top to bottom (controls whose heights overlap share a row), each row
// from left to right.
QList<QWidget*> screenOrder(QWidget* window) {
    QList<QWidget*> controls;
    // findChildren lists a parent before its descendants. So when a nested widget comes up, any
    // enclosing Tab stop is already in controls and the ancestor check can drop the nested one.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A control inside another that takes the focus is part of it.
        const bool inner = std::any_of(controls.begin(), controls.end(),
                                       [&](const QWidget* other) { return other->isAncestorOf(widget); });
        if (takesTab(widget, window) && !inner) {
            controls << widget;
        }
    }
    // Positions are mapped into the window's coordinates, so widgets under different parents and
    // layouts can be compared directly.
    const auto box = [window](const QWidget* widget) {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    };
    // Sorting by vertical centre first lets the row grouping below walk the controls from top to
    // bottom.
    std::sort(controls.begin(), controls.end(),
              [&](const QWidget* a, const QWidget* b) { return box(a).center().y() < box(b).center().y(); });
    QList<QList<QWidget*>> rows;
    for (QWidget* control : controls) {
        // A control joins the current row when its vertical span overlaps the last control added
        // there. For example, if the last one spans y 10–30, a control spanning 25–45 joins that
        // row, while one spanning 31–50 starts a new row.
        if (!rows.isEmpty() && box(rows.last().last()).bottom() >= box(control).top() &&
            box(control).bottom() >= box(rows.last().last()).top()) {
            rows.last() << control;
        } else {
            rows.append({control});
        }
    }
    QList<QWidget*> order;
    for (QList<QWidget*>& row : rows) {
        // Within a row the order is by left edge. The rows are then joined top to bottom into one
        // Tab order.
        std::sort(row.begin(), row.end(),
                  [&](const QWidget* a, const QWidget* b) { return box(a).x() < box(b).x(); });
        order << row;
    }
    return order;
}

// Builds a failure message with one line per widget: its objectName, then its accessible name, or
// the button text when no accessible name is set.
QString names(const QList<QWidget*>& widgets) {
    QStringList result;
    for (const QWidget* widget : widgets) {
        QString name = widget->accessibleName();
        if (name.isEmpty()) {
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                name = button->text();
            }
        }
        result << QStringLiteral("%1 \"%2\"").arg(widget->objectName(), name);
    }
    return result.join(QLatin1Char('\n'));
}

// How much of the picture is drawn: the share of its pixels that are not
// (nearly) transparent.
double coverage(const QIcon& icon, int side) {
    // The image is converted to ARGB32 so that qAlpha reads a real alpha channel from pixel(). The
    // share is taken over the image's actual size, not over side×side.
    const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
    // A null image would make the division below zero by zero; it counts as nothing drawn.
    if (image.isNull()) {
        return 0;
    }
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only pixels more opaque than 64 of 255 count, so faint antialiased edges do not make
            // a blank icon look drawn.
            drawn += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
        }
    }
    // For example, 64 drawn pixels in a 16×16 image give 64 / 256 = 0.25.
    return double(drawn) / (image.width() * image.height());
}

} // namespace

class KeyboardAndScreenReaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every other test in this class.
    void initTestCase() {
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        findIconThemes();
    }

    // Each row gives the window to build, the control's objectName, the role and name a screen
    // reader must report, and whether the control has an on/off state.
    void controlsAreReadWithTheirRoleAndState_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("twoState");

        QTest::newRow("Receive switch")
            << "panel"
            << "receiveSwitch" << QAccessible::CheckBox << "Receive photos" << true;
        QTest::newRow("More actions") << "panel"
                                      << "moreButton" << QAccessible::ButtonMenu << "More actions" << false;
        QTest::newRow("copy server address")
            << "panel"
            << "serverCopyButton" << QAccessible::Button << "Copy server address" << false;
        QTest::newRow("panel's eye") << "panel"
                                     << "passwordEyeButton" << QAccessible::Button << "Show password"
                                     << false;
        QTest::newRow("RAW switch") << "settings"
                                    << "acceptRAWSwitch" << QAccessible::CheckBox << "Accept RAW and HEIF"
                                    << true;
        QTest::newRow("first camera switch") << "settings"
                                             << "lockToFirstCameraSwitch" << QAccessible::CheckBox
                                             << "Only the first camera that logs in" << true;
        QTest::newRow("open at login switch")
            << "settings"
            << "openAtLoginSwitch" << QAccessible::CheckBox << "Open at login" << true;
        QTest::newRow("start switch")
            << "settings"
            << "startOnLaunchSwitch" << QAccessible::CheckBox << "Start receiving when opened" << true;
        QTest::newRow("cable route") << "guide"
                                     << "ethernetRouteButton" << QAccessible::RadioButton << "Ethernet cable"
                                     << true;
        QTest::newRow("Wi-Fi route") << "guide"
                                     << "wifiRouteButton" << QAccessible::RadioButton << "Wi-Fi" << true;
    }

    void controlsAreReadWithTheirRoleAndState() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(bool, twoState);
        Window win(window);
        auto* widget = win.view->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        QAccessibleInterface* reader = accessible(widget);
        QVERIFY(reader != nullptr);
        // QTEST compares the value against the data column with the given name in the current row.
        QTEST(reader->role(), "role");
        QTEST(reader->text(QAccessible::Name), "name");
        // Switches and route choices must report themselves as checkable; plain buttons and the
        // menu button must not.
        QCOMPARE(reader->state().checkable, twoState);
        // The state read is the state shown.
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        // For two-state controls, the reported checked state must match isChecked(); any other
        // control must never report checked.
        QCOMPARE(reader->state().checked, twoState && button->isChecked());
        // Every listed control must be reachable by the keyboard.
        QVERIFY(reader->state().focusable);
    }

    // The screen reader's list of applications names it as the desktop does.
    void applicationIsReadUnderItsDisplayName() {
        // The accessible application object must carry this name. The next check requires
        // QCoreApplication::applicationName to stay different from it.
        AccessibleApplication::setName(QStringLiteral("Pellicor FTP Server"));
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QVERIFY(application != nullptr);
        QCOMPARE(application->role(), QAccessible::Application);
        QCOMPARE(application->text(QAccessible::Name), QStringLiteral("Pellicor FTP Server"));
        // The settings stay where they were.
        QCOMPARE(QCoreApplication::applicationName() == QStringLiteral("Pellicor FTP Server"), false);
    }

    // Each key runs as its own row, and each one must flip the switch on its own.
    void keysFlipASwitch_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::newRow("Space") << Qt::Key_Space;
        QTest::newRow("Return") << Qt::Key_Return;
        QTest::newRow("Enter (keypad)") << Qt::Key_Enter;
    }

    void keysFlipASwitch() {
        QFETCH(Qt::Key, key);
        Window win(QStringLiteral("settings"));
        auto* raw = find<ToggleSwitch>(win.view.get(), "acceptRAWSwitch");
        QSignalSpy clicks(raw, &ToggleSwitch::clicked);
        const bool before = win.model->acceptRAW();
        // Focus is given as if it arrived by Tab. The key events then go straight to the switch.
        raw->setFocus(Qt::TabFocusReason);
        QTest::keyClick(raw, key);
        // QTRY_COMPARE polls until the click arrives, in case it is delivered later than the key
        // event.
        QTRY_COMPARE(clicks.size(), 1);
        QCOMPARE(win.model->acceptRAW(), !before);
        QCOMPARE(raw->isChecked(), !before);
        // A second press must bring the model back to where it started, which shows the key
        // toggles the setting rather than setting it once.
        QTest::keyClick(raw, key);
        QTRY_COMPARE(clicks.size(), 2);
        QCOMPARE(win.model->acceptRAW(), before);
    }

    // The RAW switch's description says what its state means now.
    void rawSwitchDescribesItsState() {
        Window win(QStringLiteral("settings"));
        auto* raw = find<ToggleSwitch>(win.view.get(), "acceptRAWSwitch");
        // The model is changed directly, not through the switch, so the description has to follow
        // the model.
        win.model->setAcceptRAW(false);
        QCOMPARE(accessible(raw)->text(QAccessible::Description), QStringLiteral("Off: JPG only."));
        win.model->setAcceptRAW(true);
        QCOMPARE(accessible(raw)->text(QAccessible::Description), QStringLiteral("On: JPG, RAW and HEIF."));
        QCOMPARE(raw->toolTip(), QStringLiteral("Off: JPG only."));
    }

    // Both routes are stops of the Tab key; Space, Enter and the arrows choose.
    void routeChoiceByKeyboard() {
        Window win(QStringLiteral("guide"));
        auto* ethernet = find<QAbstractButton>(win.view.get(), "ethernetRouteButton");
        auto* wifi = find<QAbstractButton>(win.view.get(), "wifiRouteButton");
        auto* wifiSteps = find<QWidget>(win.view.get(), "wifiSteps");
        // The guide opens with the Ethernet route chosen.
        QVERIFY(ethernet->isChecked());
        ethernet->setFocus(Qt::TabFocusReason);
        QTest::keyClick(ethernet, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), wifi);
        QVERIFY(ethernet->isChecked()); // Tab moves, it does not choose

        QTest::keyClick(wifi, Qt::Key_Return);
        QTRY_VERIFY(wifi->isChecked());
        QVERIFY(!ethernet->isChecked());
        // Choosing Wi-Fi must show the Wi-Fi steps.
        QVERIFY(wifiSteps->isVisibleTo(win.view.get()));

        // Choosing the chosen one again keeps it.
        QTest::keyClick(wifi, Qt::Key_Space);
        QVERIFY(wifi->isChecked());

        // The Left arrow moves both the focus and the choice back to Ethernet, which hides the
        // Wi-Fi steps again.
        QTest::keyClick(wifi, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), ethernet);
        QVERIFY(ethernet->isChecked());
        QVERIFY(!wifi->isChecked());
        QVERIFY(!wifiSteps->isVisibleTo(win.view.get()));

        // QWidget treats Tab with Shift as a backward move. Leaving Ethernet backwards and then
        // pressing Tab must land on Ethernet again, so the stop before it leads straight to it.
        QTest::keyClick(ethernet, Qt::Key_Tab, Qt::ShiftModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ethernet);
    }

    void tabFollowsTheScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("panel with photos") << "panel";
        QTest::newRow("settings") << "settings";
        QTest::newRow("guide") << "guide";
    }

    void tabFollowsTheScreen() {
        QFETCH(QString, window);
        Window win(window);
        if (window == QLatin1String("panel")) {
            // The panel has to be running and to receive two files, so that rows added after the
            // panel was built take part in the Tab order.
            win.model->start();
            QTRY_COMPARE(win.model->status().kind, ReceiverModel::Status::Kind::running);
            // Rows that come after the panel was made.
            win.model->handle(Event{Event::Received{ReceivedFile::make("A.JPG", "A.JPG", 10, "127.0.0.1")}});
            win.model->handle(Event{Event::Received{ReceivedFile::make("B.JPG", "B.JPG", 10, "127.0.0.1")}});
            settle();
            QCOMPARE(shown(win.view.get(), "recentFile").size(), 2);
        }
        QVERIFY(QTest::qWaitForWindowActive(win.view.get()));
        const QList<QWidget*> expected = screenOrder(win.view.get());
        // At least three stops are required so the order being compared means something. On
        // failure, the stops that were found are printed.
        QVERIFY2(expected.size() >= 3, qPrintable(names(expected)));

        QList<QWidget*> forward;
        // Focus is recorded before each Tab press. After n presses over n stops the focus must
        // have wrapped round to the first stop, which the comparison after the loop checks.
        expected.first()->setFocus(Qt::TabFocusReason);
        for (qsizetype step = 0; step < expected.size(); ++step) {
            forward << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY2(forward == expected, qPrintable(QStringLiteral("Tab went:\n%1\n\nthe screen shows:\n%2")
                                                     .arg(names(forward), names(expected))));
        // Round again to the first.
        QCOMPARE(QApplication::focusWidget(), expected.first());

        // Each Shift+Tab result is prepended. Starting at A in [A, B, C], the presses reach C,
        // then B, then A, and prepending builds [A, B, C] again, so this equals expected only if
        // going backwards is the exact reverse.
        QList<QWidget*> backward;
        for (qsizetype step = 0; step < expected.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(QApplication::focusWidget());
        }
        QVERIFY2(backward == expected, qPrintable(names(backward)));
    }

    void glyphsWithoutAnIconTheme_data() {
        QTest::addColumn<Icons::Glyph>("glyph");
        QTest::newRow("•••") << Icons::Glyph::ellipsisCircle;
        QTest::newRow("copy") << Icons::Glyph::docOnDoc;
        QTest::newRow("copied") << Icons::Glyph::checkmark;
        QTest::newRow("show") << Icons::Glyph::eye;
        QTest::newRow("hide") << Icons::Glyph::eyeSlash;
        QTest::newRow("lock") << Icons::Glyph::lockFill;
    }

    void glyphsWithoutAnIconTheme() {
        QFETCH(Icons::Glyph, glyph);
        // The theme is hidden until restore is destroyed at the end of this test. The first loop
        // then checks that none of the glyph's theme names can still be found.
        const auto restore = hideIconThemes();
        for (const QString& name : Icons::themeNames(glyph)) {
            QVERIFY2(!QIcon::hasThemeIcon(name), qPrintable(name));
        }
        // At each size the glyph must cover between 15% and 85% of its square: neither blank nor a
        // solid block.
        for (int side : {14, 16, 32}) {
            const double drawn = coverage(Icons::tinted(glyph, Qt::black), side);
            QVERIFY2(drawn > 0.15 && drawn < 0.85,
                     qPrintable(QStringLiteral("%1 px: %2").arg(side).arg(drawn)));
        }
    }

    // The panel's buttons that show a symbol alone are never blank.
    void panelButtonsWithoutAnIconTheme() {
        // restore is declared before win, so the themes stay hidden while the panel is built and
        // checked, and are only put back after the panel is destroyed.
        const auto restore = hideIconThemes();
        Window win(QStringLiteral("panel"));
        for (const char* name : {"moreButton", "serverCopyButton", "userCopyButton", "passwordCopyButton",
                                 "passwordEyeButton"}) {
            auto* button = find<QToolButton>(win.view.get(), name);
            QVERIFY(button != nullptr);
            // Each icon is measured at the size the button actually draws it.
            QVERIFY2(coverage(button->icon(), button->iconSize().width()) > 0.15, name);
        }
    }

private:
    // Leaves the glyphs nowhere to come from but the application's own
    // pictures, until the result goes.
    std::shared_ptr<void> hideIconThemes() {
        // An empty temporary directory becomes the only theme search path, so no theme can be
        // found in it.
        auto empty = std::make_shared<QTemporaryDir>();
        const QStringList paths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        const QString theme = QIcon::themeName();
        const QString fallbackTheme = QIcon::fallbackThemeName();
        QIcon::setThemeSearchPaths({empty->path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("none"));
        QIcon::setFallbackThemeName(QStringLiteral("none"));
        // A shared_ptr built from a null pointer with a deleter still calls the deleter when the
        // last copy goes. That restores the saved paths and theme names, and the copy of empty
        // captured in the lambda keeps the directory until then.
        return std::shared_ptr<void>(nullptr, [=](void*) {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setFallbackSearchPaths(fallbackPaths);
            QIcon::setThemeName(theme);
            QIcon::setFallbackThemeName(fallbackTheme);
            (void)empty;
        });
    }
};

// Creates the application object and runs each private slot as a test, with each _data slot
// supplying the rows for its test.
QTEST_MAIN(KeyboardAndScreenReaderTest)
#include "KeyboardAndScreenReaderTest.moc"
