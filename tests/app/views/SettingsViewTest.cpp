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

using namespace ViewTestSupport;

class SettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { findIconThemes(); }

    void lockedWhileReceiving() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        SettingsView view(*model);
        view.show();
        const QList<QWidget*> locked = {find<QLineEdit>(&view, "userField"),
                                        find<QLineEdit>(&view, "passwordField"),
                                        find<QPushButton>(&view, "newPasswordButton"),
                                        find<QLineEdit>(&view, "portField"),
                                        find<ToggleSwitch>(&view, "acceptRAWSwitch"),
                                        find<ToggleSwitch>(&view, "lockToFirstCameraSwitch")};
        const QList<QWidget*> free = {find<ToggleSwitch>(&view, "openAtLoginSwitch"),
                                      find<ToggleSwitch>(&view, "startOnLaunchSwitch")};
        auto* footer = find<QLabel>(&view, "lockedFooter");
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
        QTest::mouseClick(free[1], Qt::LeftButton);
        QVERIFY(model->startOnLaunch());

        model->stop();
        for (QWidget* widget : locked + free) {
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        }
        QVERIFY(!footer->isVisibleTo(&view));
    }

    void failedStartLeavesEverythingEditable() {
        ReadyPlatform ready;
        ready.platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("lo"));
        auto model = ready.platform.launch();
        // The folder goes away under the model: the start fails.
        const QString folder = ready.folderPath();
        QVERIFY(QDir(folder).removeRecursively());
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::failed);
        SettingsView view(*model);
        view.show();
        QVERIFY(find<QLineEdit>(&view, "userField")->isEnabled());
        QVERIFY(find<ToggleSwitch>(&view, "acceptRAWSwitch")->isEnabled());
        QVERIFY(!find<QLabel>(&view, "lockedFooter")->isVisibleTo(&view));
        QVERIFY(QDir().mkpath(folder));
    }

    void editsGoIntoTheModel() {
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* user = find<QLineEdit>(&view, "userField");
        user->selectAll();
        QTest::keyClicks(user, QStringLiteral("fuji"));
        QCOMPARE(model->username(), QStringLiteral("fuji"));
        auto* password = find<QLineEdit>(&view, "passwordField");
        password->selectAll();
        QTest::keyClicks(password, QStringLiteral("pw"));
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(model->password(), QStringLiteral("pw"));
        // Emptied fields are allowed.
        user->selectAll();
        QTest::keyClick(user, Qt::Key_Backspace);
        QCOMPARE(model->username(), QString());

        auto* acceptRAW = find<ToggleSwitch>(&view, "acceptRAWSwitch");
        QVERIFY(acceptRAW->isChecked());
        QTest::mouseClick(acceptRAW, Qt::LeftButton);
        QVERIFY(!model->acceptRAW());
        QTest::mouseClick(find<ToggleSwitch>(&view, "lockToFirstCameraSwitch"), Qt::LeftButton);
        QVERIFY(!model->lockToFirstCamera());
        // And back from the model.
        model->setAcceptRAW(true);
        QVERIFY(acceptRAW->isChecked());
    }

    void portField_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("shown");
        QTest::newRow("low port taken as it is") << "21" << qint64(21) << "21";
        QTest::newRow("letters leave it") << "abc" << qint64(2121) << "2121";
        QTest::newRow("above the range leaves it") << "70000" << qint64(2121) << "2121";
        QTest::newRow("zero leaves it") << "0" << qint64(2121) << "2121";
        QTest::newRow("negative leaves it") << "-1" << qint64(2121) << "2121";
        QTest::newRow("lowest") << "1" << qint64(1) << "1";
        QTest::newRow("highest") << "65535" << qint64(65535) << "65535";
        QTest::newRow("grouping is not a number") << "2,122" << qint64(2121) << "2121";
        QTest::newRow("empty leaves it") << "" << qint64(2121) << "2121";
    }

    void portField() {
        QFETCH(QString, typed);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* port = find<QLineEdit>(&view, "portField");
        QCOMPARE(port->text(), QStringLiteral("2121"));
        QCOMPARE(port->toolTip(), QStringLiteral("Ports 1024–65535; 2121 unless the camera needs another."));
        port->setFocus();
        port->selectAll();
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, typed);
        QTest::keyClick(port, Qt::Key_Return);
        QTEST(model->port(), "port");
        QTEST(port->text(), "shown");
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
        QCOMPARE(model->password().size(), CameraPassword::length);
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

    void passwordFieldSaysWhenTheKeyringIsUnread() {
        FakePlatform platform;
        platform.credentials->available = false;
        auto model = platform.launch();
        SettingsView view(*model);
        auto* password = find<QLineEdit>(&view, "passwordField");
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->placeholderText(), QStringLiteral("Not read from the keyring"));
        QVERIFY(password->isEnabled());
    }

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
        QTest::newRow("refused") << true << false;
    }

    void openAtLoginShowsWhatTheDesktopDid() {
        QFETCH(bool, refused);
        FakePlatform platform;
        if (refused) {
            platform.loginItem->failure = QStringLiteral("read-only file system");
        }
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        auto* login = find<ToggleSwitch>(&view, "openAtLoginSwitch");
        QVERIFY(!login->isChecked());
        QTest::mouseClick(login, Qt::LeftButton);
        QTEST(login->isChecked(), "on");
        QTEST(platform.loginItem->enabled, "on");
    }

    void tooltipsAndWidth() {
        FakePlatform platform;
        auto model = platform.launch();
        SettingsView view(*model);
        view.show();
        QCOMPARE(view.width(), SettingsView::formWidth);
        QCOMPARE(find<ToggleSwitch>(&view, "acceptRAWSwitch")->toolTip(), QStringLiteral("Off: JPG only."));
        QCOMPARE(
            find<ToggleSwitch>(&view, "lockToFirstCameraSwitch")->toolTip(),
            QStringLiteral("Other devices are refused until you stop receiving, even with the password."));
        QCOMPARE(find<ToggleSwitch>(&view, "openAtLoginSwitch")->toolTip(), QString());
    }
};

QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
