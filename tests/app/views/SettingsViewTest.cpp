// The settings form on a model with fake desktop services: every edit goes
// into the model, what the running server took is locked (with its footer)
// while receiving, the port field's rules, "New", and "Open at login"
// showing what the desktop did.

#include "ViewTestSupport.h"

#include "app/views/SettingsView.h"
#include "app/widgets/EyeButton.h"
#include "app/widgets/ToggleSwitch.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace ViewTestSupport;

// Tests the settings form by building a fresh fake platform, launching a ReceiverModel from it and
// putting a SettingsView on that model in each slot, so no slot sees another's model or widgets.
// Each test finds child widgets by object name, drives them with QtTest key and mouse events, and
// then checks three things: the model's getters and signals, the fake credential store's stored
// password and write counter, and widget state such as enabled, visible, echo mode and tooltip.
// Data-driven slots read their `_data` rows through QFETCH and QTEST. Some state outlives a slot:
// portField sets the process-wide default QLocale, and failedStartLeavesEverythingEditable deletes
// the receive folder and recreates it.
class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls initTestCase once, before the first test slot.
    void initTestCase() { findIconThemes(); }

    // The view is built and shown before start() and stop(), so it must follow status changes
    // while it is open, not only read the status when it is constructed.
    void lockedWhileReceiving() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        SettingsView view(*model);
        view.show();
        // The object names are what ties this test to the view: renaming a widget in the view
        // makes find fail here.
        const QList<QWidget*> locked = {find<QLineEdit>(&view, "userField"),
                                        find<QLineEdit>(&view, "passwordField"),
                                        find<QPushButton>(&view, "newPasswordButton"),
                                        find<QLineEdit>(&view, "portField"),
                                        find<ToggleSwitch>(&view, "acceptRAWSwitch"),
                                        find<ToggleSwitch>(&view, "lockToFirstCameraSwitch")};
        // These two switches stay usable while receiving; free[1] is startOnLaunchSwitch.
        const QList<QWidget*> free = {find<ToggleSwitch>(&view, "openAtLoginSwitch"),
                                      find<ToggleSwitch>(&view, "startOnLaunchSwitch")};
        auto* footer = find<QLabel>(&view, "lockedFooter");
        // The footer's text is already set while it is hidden, before anything has started.
        QCOMPARE(footer->text(), QStringLiteral("Stop receiving to change these."));

        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        for (QWidget* widget : locked) {
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        }
        for (QWidget* widget : free) {
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        }
        QVERIFY(footer->isVisibleTo(&view));
        // Clicking a free switch while running must reach the model, not just look enabled;
        // startOnLaunch starts false, so one click makes it true.
        QTest::mouseClick(free[1], Qt::LeftButton);
        QVERIFY(model->startOnLaunch());

        model->stop();
        // `locked + free` joins the two lists, so all eight widgets must be enabled again after
        // stop().
        for (QWidget* widget : locked + free) {
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        }
        QVERIFY(!footer->isVisibleTo(&view));
    }

    void failedStartLeavesEverythingEditable() {
        ReadyPlatform ready;
        // The preference is seeded before launch(), so the model starts with it already stored.
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("lo"));
        auto model = ready.platform.launch();
        // The folder goes away under the model: the start fails.
        const QString folder = ready.folderPath();
        // The folder is deleted after launch() but before start(), so start() reports failed
        // rather than running.
        QVERIFY(QDir(folder).removeRecursively());
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::failed);
        // The view is made only after the failure, so it reads a failed status at construction,
        // and failed must count as not receiving.
        SettingsView view(*model);
        view.show();
        QVERIFY(find<QLineEdit>(&view, "userField")->isEnabled());
        QVERIFY(find<ToggleSwitch>(&view, "acceptRAWSwitch")->isEnabled());
        QVERIFY(!find<QLabel>(&view, "lockedFooter")->isVisibleTo(&view));
        // Recreates the folder before `ready` goes out of scope.
        QVERIFY(QDir().mkpath(folder));
    }

    void editsGoIntoTheModel() {
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* user = find<QLineEdit>(&view, "userField");
        // selectAll makes the typed text replace the old name; no Enter is sent, so each keystroke
        // must reach the model on its own.
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("fuji"));
        QCOMPARE(model->username(), QStringLiteral("fuji"));
        auto* password = find<QLineEdit>(&view, "passwordField");
        password->selectAll();
        QTest::keyClicks(password, QStringLiteral("pw"));
        // Unlike the user name, the password is checked only after Enter ends the edit.
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(model->password(), QStringLiteral("pw"));

        auto* acceptRAW = find<ToggleSwitch>(&view, "acceptRAWSwitch");
        // acceptRAW starts on with FakePlatform, and so does lockToFirstCamera, since one click
        // makes each false.
        QVERIFY(acceptRAW->isChecked());
        QTest::mouseClick(acceptRAW, Qt::LeftButton);
        QVERIFY(!model->acceptRAW());
        QTest::mouseClick(find<ToggleSwitch>(&view, "lockToFirstCameraSwitch"), Qt::LeftButton);
        QVERIFY(!model->lockToFirstCamera());
        // And back from the model.
        model->setAcceptRAW(true);
        // The binding runs both ways: a model setter must move the switch without any click.
        QVERIFY(acceptRAW->isChecked());
    }

    // Every refused row keeps the model at 2121 and puts 2121 back in the field. Numbers below
    // 1024, including 0 and -1, get the administrator message; letters, empty input, "2,122" and
    // values above 65535 get the range message. For example, "1023" gets the low message and
    // "70000" gets the range one.
    void portField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("problem"); // the line under the login, empty: none

        const QString low =
            QStringLiteral("Ports below 1024 need administrator rights: choose one from 1024 to 65535.");
        const QString range = QStringLiteral("Choose a port from 1024 to 65535.");
        QTest::newRow("low port refused") << "21" << qint64(2121) << "2121" << low;
        QTest::newRow("just below the range") << "1023" << qint64(2121) << "2121" << low;
        QTest::newRow("letters leave it") << "abc" << qint64(2121) << "2121" << range;
        QTest::newRow("above the range leaves it") << "70000" << qint64(2121) << "2121" << range;
        QTest::newRow("zero leaves it") << "0" << qint64(2121) << "2121" << low;
        QTest::newRow("negative leaves it") << "-1" << qint64(2121) << "2121" << low;
        QTest::newRow("lowest") << "1024" << qint64(1024) << "1024"
                                << "";
        QTest::newRow("highest") << "65535" << qint64(65535) << "65535"
                                 << "";
        QTest::newRow("another") << "2122" << qint64(2122) << "2122"
                                 << "";
        QTest::newRow("grouping is not a number") << "2,122" << qint64(2121) << "2121" << range;
        QTest::newRow("empty leaves it") << "" << qint64(2121) << "2121" << range;
    }

    void portField() {
        QFETCH(QString, typed);
        // Setting the default locale to US English makes ',' its group separator, which the
        // "2,122" row relies on; the default stays set for later slots in this process.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* port = find<QLineEdit>(&view, "portField");
        // 2121 is the port a fresh FakePlatform model starts with.
        QCOMPARE(port->text(), QStringLiteral("2121"));
        QCOMPARE(port->toolTip(), QStringLiteral("Ports 1024–65535; 2121 unless the camera needs another."));
        port->setFocus();
        port->selectAll();
        // Backspace empties the selected text, so the "empty" row types nothing and Enter submits
        // an empty field.
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, typed);
        QTest::keyClick(port, Qt::Key_Return);
        QTEST(model->port(), "port");
        QTEST(port->text(), "shown");
        QFETCH(QString, problem);
        auto* problems = find<QLabel>(&view, "loginProblems");
        // The problem line is shown exactly when the row expects a message, and hidden for
        // accepted ports.
        QCOMPARE(problems->isVisibleTo(&view), !problem.isEmpty());
        QCOMPARE(problems->text(), problem);
        // A port taken afterwards ends the refusal.
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("2125"));
        // After any refusal, an accepted port such as 2125 must reach the model and hide the line.
        QTest::keyClick(port, Qt::Key_Return);
        QCOMPARE(model->port(), qint64(2125));
        QVERIFY(!problems->isVisibleTo(&view));
    }

    // An empty user name or password cannot log in any camera: the form
    // refuses it where it is typed, says why under the login rows, and keeps
    // what was saved. Closing the window ends the editing the same way.
    void emptyLoginIsRefused_data() {
        // The field column is the widget's object name, passed to find().
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("byClosing"); // the window closes instead of Enter
        QTest::addColumn<QString>("whileEmpty");
        QTest::addColumn<QString>("refused");
        QTest::newRow("user name") << "userField" << false << "Enter a user name: the camera logs in with it."
                                   << "A user name is needed: “camera” is kept.";
        QTest::newRow("password") << "passwordField" << false
                                  << "Enter a password: the camera logs in with it."
                                  << "A password is needed: the previous one is kept.";
        // Closing the window still keeps the saved value, but leaves no message behind, so refused
        // is empty.
        QTest::newRow("password, window closed")
            << "passwordField" << true << "Enter a password: the camera logs in with it."
            << "";
    }

    void emptyLoginIsRefused() {
        QFETCH(QString, field);
        QFETCH(bool, byClosing);
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("old-password");
        auto model = platform.launch();
        // The spy watches only the changed signal for the field under test; a count of zero at the
        // end proves the model never took the empty value.
        QSignalSpy saved(model.get(), field == QStringLiteral("userField") ? &ReceiverModel::usernameChanged
                                                                           : &ReceiverModel::passwordChanged);
        // The baseline is taken after launch(), so only writes made through the form count.
        const int writes = platform.credentials->writes;
        SettingsView view(*model);
        view.show();
        auto* edit = find<QLineEdit>(&view, qPrintable(field));
        auto* problems = find<QLabel>(&view, "loginProblems");
        QVERIFY(!problems->isVisibleTo(&view));
        const QString before = edit->text();
        QVERIFY(!before.isEmpty());

        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The warning appears as soon as the field is cleared, before Enter or closing.
        QVERIFY(problems->isVisibleTo(&view));
        QTEST(problems->text(), "whileEmpty");
        QCOMPARE(edit->text(), QString());
        if (byClosing) {
            view.hide();
        } else {
            QTest::keyClick(edit, Qt::Key_Return);
        }
        // Ending the edit puts the saved text back into the field.
        QCOMPARE(edit->text(), before);
        QCOMPARE(model->username(), QStringLiteral("camera"));
        QCOMPARE(model->password(), QStringLiteral("old-password"));
        QCOMPARE(saved.count(), 0);
        QCOMPARE(platform.credentials->writes, writes);
        QFETCH(QString, refused);
        // Closed: the refusal is past, the next opening shows the fields as saved.
        QCOMPARE(problems->isVisibleTo(&view), !refused.isEmpty());
        QCOMPARE(problems->text(), refused);
        if (byClosing) {
            return;
        }

        // Typing a value again is taken, and the line goes.
        edit->selectAll();
        // A non-empty value typed after a refusal is accepted and hides the line again.
        QTest::keyClicks(edit, QStringLiteral("fuji"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(field == QStringLiteral("userField") ? model->username() : model->password(),
                 QStringLiteral("fuji"));
        QVERIFY(!problems->isVisibleTo(&view));
    }

    void newMakesAFreshPassword() {
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("old-password");
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* button = find<QPushButton>(&view, "newPasswordButton");
        QCOMPARE(button->toolTip(), QStringLiteral("Make a new random password"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(model->password() != QStringLiteral("old-password"));
        // The new password's length must be CameraPassword::length.
        QCOMPARE(model->password().size(), CameraPassword::length);
        // QTRY_COMPARE polls the event loop until a timeout, so the keyring write may finish after
        // the click returns.
        QTRY_COMPARE(platform.credentials->password, std::optional<QString>(model->password()));
        QCOMPARE(find<QLineEdit>(&view, "passwordField")->text(), model->password());
    }

    // Each keyring write may raise an unlock prompt: one per edit, when it ends.
    void passwordIsWrittenWhenEditingEnds_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Enter") << "enter";
        QTest::newRow("leaving the field") << "focus";
        QTest::newRow("closing the window") << "close";
    }

    void passwordIsWrittenWhenEditingEnds() {
        QFETCH(QString, end);
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("old-password");
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        view.activateWindow();
        // Focus-out only comes through once the window is active, and the "focus" row depends on
        // it.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* password = find<QLineEdit>(&view, "passwordField");
        password->setFocus();
        password->selectAll();
        const QString typed = QStringLiteral("typed-one-by-one");
        QTest::keyClicks(password, typed);
        // A change from the model meanwhile leaves the typing alone.
        model->setAcceptRAW(false);
        QCOMPARE(password->text(), typed);
        QCOMPARE(model->password(), QStringLiteral("old-password"));
        // Typing alone writes nothing: the keyring is written only when the edit ends.
        QCOMPARE(platform.credentials->writes, 0);

        if (end == "enter") {
            QTest::keyClick(password, Qt::Key_Return);
        } else if (end == "focus") {
            find<QLineEdit>(&view, "userField")->setFocus();
        } else {
            view.close();
        }
        QCOMPARE(model->password(), typed);
        QTRY_COMPARE(platform.credentials->password, std::optional<QString>(typed));
        QCOMPARE(platform.credentials->writes, 1);

        // Ending again without a change writes nothing.
        if (end != "close") {
            password->setFocus();
            QTest::keyClick(password, Qt::Key_Return);
            find<QLineEdit>(&view, "userField")->setFocus();
            view.close();
        }
        QCOMPARE(platform.credentials->writes, 1);
    }

    // The view is never shown here; only its state right after construction is checked.
    void passwordFieldSaysWhenTheKeyringIsUnread() {
        FakePlatform platform;
        platform.credentials->available = false;
        auto model = platform.launch();
        SettingsView view(*model);
        auto* password = find<QLineEdit>(&view, "passwordField");
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->placeholderText(), QStringLiteral("Not read from the keyring"));
        // The field stays enabled, so a password can still be typed even though none was read.
        QVERIFY(password->isEnabled());
    }

    // The inner scope destroys the first view with the password revealed; a new view on the same
    // model must start masked again, so the revealed state is not kept in the model.
    void passwordMaskedEachTimeTheFormIsMade() {
        FakePlatform platform;
        auto model = platform.launch();
        {
            SettingsView view(*model);
            auto* field = find<QLineEdit>(&view, "passwordField");
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            auto* eye = find<EyeButton>(&view, "passwordEyeButton");
            QTest::mouseClick(eye, Qt::LeftButton);
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            QCOMPARE(eye->toolTip(), QStringLiteral("Hide"));
        }
        SettingsView again(*model);
        QCOMPARE(find<QLineEdit>(&again, "passwordField")->echoMode(), QLineEdit::Password);
    }

    void passwordMaskedAgainWhenTheWindowIsHidden() {
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* field = find<QLineEdit>(&view, "passwordField");
        auto* eye = find<EyeButton>(&view, "passwordEyeButton");
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        // Hiding and showing again masks the field, resets the eye's tooltip and glyph, and keeps
        // the text.
        view.hide();
        view.show();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Show"));
        QVERIFY(shows(eye, Icons::Glyph::eye));
        QCOMPARE(field->text(), QStringLiteral("k7mq2xwt9p"));
    }

    void openAtLoginShowsWhatTheDesktopDid_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("on");
        QTest::newRow("registered") << false << true;
        // With the desktop refusing, the switch must fall back to off.
        QTest::newRow("refused") << true << false;
    }

    void openAtLoginShowsWhatTheDesktopDid() {
        QFETCH(bool, refused);
        FakePlatform platform;
        if (refused) {
            // A non-empty failure makes the fake login item refuse to register.
            platform.loginItem->failure = QStringLiteral("read-only file system");
        }
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* login = find<ToggleSwitch>(&view, "openAtLoginSwitch");
        QVERIFY(!login->isChecked());
        QTest::mouseClick(login, Qt::LeftButton);
        // The switch shows the login item's result, not simply the click.
        QTEST(login->isChecked(), "on");
        QTEST(platform.loginItem->enabled, "on");
    }

    void tooltipsAndWidth() {
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        // The form's width is fixed at SettingsView::formWidth.
        QCOMPARE(view.width(), SettingsView::formWidth);
        QCOMPARE(find<ToggleSwitch>(&view, "acceptRAWSwitch")->toolTip(), QStringLiteral("Off: JPG only."));
        QCOMPARE(
            find<ToggleSwitch>(&view, "lockToFirstCameraSwitch")->toolTip(),
            QStringLiteral("Other devices are refused until you stop receiving, even with the password."));
        // The open-at-login switch has no tooltip.
        QCOMPARE(find<ToggleSwitch>(&view, "openAtLoginSwitch")->toolTip(), QString());
    }
};

// QTEST_MAIN supplies main() for this test class; the .moc include is needed because a Q_OBJECT
// class is declared inside a .cpp file.
QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
