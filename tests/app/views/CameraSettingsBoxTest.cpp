// The camera settings box: the server address (or a dash without one), the
// password's bullets and eye button, and the copy buttons with their
// clipboard and check mark.

#include "ViewTestSupport.h"

#include "app/views/CameraSettingsBox.h"
#include "app/widgets/CopyButton.h"
#include "app/widgets/EyeButton.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>

using namespace ViewTestSupport;
using Kind = NetworkInterface::Kind;

// Qt Test class for the camera settings box; each test builds its own model, and only
// copyButtonShowsCheckMarkForAMoment uses a CopyButton on its own, without a box.
class CameraSettingsBoxTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { findIconThemes(); }

    void serverRow_data() {
        QTest::addColumn<QString>("listed"); // name of the one listed interface, empty for none
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("copy");

        QTest::newRow("chosen interface") << "eth0"
                                          << "eth0"
                                          << "10.1.0.1" << true;
        QTest::newRow("no interface at all") << ""
                                             << ""
                                             << "–" << false;
        QTest::newRow("chosen interface gone") << "eth0"
                                               << "enx1"
                                               << "–" << false;
    }

    void serverRow() {
        QFETCH(QString, listed);
        QFETCH(QString, chosen);
        FakePlatform platform;
        if (!listed.isEmpty()) {
            platform.interfaces->push_back(
                interface(listed.toLatin1().constData(), "eth0", Kind::ethernet, {"10.1.0.1", "10.1.0.5"}));
        }
        if (!chosen.isEmpty()) {
            // Stored before launch, so the model finds the choice when it starts.
            platform.preferences->stored.insert(QStringLiteral("interface"), chosen);
        }
        auto model = platform.launch();
        CameraSettingsBox box(*model);
        box.show();
        QTEST(find<QLabel>(&box, "serverValue")->text(), "server");
        auto* copy = find<CopyButton>(&box, "serverCopyButton");
        QTEST(copy->isVisibleTo(&box), "copy");
        // The copied value is checked only where the button is shown.
        if (copy->isVisibleTo(&box)) {
            QCOMPARE(copy->value(), QStringLiteral("10.1.0.1"));
        }
        QCOMPARE(box.title(), QStringLiteral("In the camera’s FTP settings"));
        QCOMPARE(find<QLabel>(&box, "passiveModeValue")->text(), QStringLiteral("On"));
    }

    // The box is built before the setters, so its labels must follow later changes of the model.
    void valuesFollowTheModel() {
        FakePlatform platform;
        auto model = platform.launch();
        CameraSettingsBox box(*model);
        model->setPort(21);
        model->setUsername(QStringLiteral("nikon"));
        QCOMPARE(find<QLabel>(&box, "portValue")->text(), QStringLiteral("21"));
        QCOMPARE(find<QLabel>(&box, "userValue")->text(), QStringLiteral("nikon"));
        QCOMPARE(find<CopyButton>(&box, "userCopyButton")->value(), QStringLiteral("nikon"));
    }

    // The camera must be given the port the server has bound, not a setting it could not take.
    void portIsTheOneTheServerListensOn() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        CameraSettingsBox box(*model);
        auto* port = find<QLabel>(&box, "portValue");
        // 70000 is above the largest TCP port, and the box shows 65535.
        model->setPort(70000);
        QCOMPARE(port->text(), QStringLiteral("65535"));
        // Port 0 lets the system pick a free port; once running, the box shows the port actually
        // bound, not 0.
        model->setPort(0);
        model->start();
        QCOMPARE(model->status().kind, ReceiverModel::Status::Kind::running);
        QVERIFY(model->listeningPort() > 0);
        QCOMPARE(port->text(), QString::number(model->listeningPort()));
        model->stop();
    }

    void passwordBulletsAndEye_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("bullets");
        QTest::newRow("generated") << "k7mq2xwt9p" << QString(10, QChar(0x2022));
        QTest::newRow("short") << "abc"
                               << "•••";
        QTest::newRow("accented letters count once") << "e\u0301te\u0301"
                                                     << "•••";
        QTest::newRow("empty") << ""
                               << "";
    }

    void passwordBulletsAndEye() {
        QFETCH(QString, password);
        FakePlatform platform;
        // A stored password is given to the platform before launch, and setPassword then replaces
        // it with the row's value.
        platform.credentials->password = QStringLiteral("placeholder");
        auto model = platform.launch();
        model->setPassword(password);
        CameraSettingsBox box(*model);
        auto* value = find<QLabel>(&box, "passwordValue");
        auto* eye = find<EyeButton>(&box, "passwordEyeButton");
        QTEST(value->text(), "bullets");
        QVERIFY(shows(eye, Icons::Glyph::eye));
        QCOMPARE(eye->toolTip(), QStringLiteral("Show"));

        // Each click toggles between the clear text and the bullets, swapping the glyph and the
        // tooltip.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(value->text(), password);
        QVERIFY(shows(eye, Icons::Glyph::eyeSlash));
        QCOMPARE(eye->toolTip(), QStringLiteral("Hide"));

        QTest::mouseClick(eye, Qt::LeftButton);
        QTEST(value->text(), "bullets");
    }

    void copyTakesTheRealPasswordWhileHidden() {
        FakePlatform platform;
        platform.credentials->password = QStringLiteral("k7mq2xwt9p");
        auto model = platform.launch();
        CameraSettingsBox box(*model);
        box.show();
        // The clipboard is filled first, so a copy that did nothing would leave "before" and fail.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(find<CopyButton>(&box, "passwordCopyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("k7mq2xwt9p"));
        // Copying does not reveal the password in the label.
        QCOMPARE(find<QLabel>(&box, "passwordValue")->text(), QString(10, QChar(0x2022)));
    }

    void copyButtonShowsCheckMarkForAMoment() {
        CopyButton button;
        button.setValue(QStringLiteral("10.1.0.1"));
        button.show();
        QCOMPARE(button.toolTip(), QStringLiteral("Copy"));
        QVERIFY(shows(&button, Icons::Glyph::docOnDoc));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("10.1.0.1"));
        QVERIFY(shows(&button, Icons::Glyph::checkmark));
        // The mark must still show one second after the click.
        QTest::qWait(1000);
        // Checked only when the wait itself did not run late on a busy machine.
        if (clock.elapsed() < 1400) {
            QVERIFY(shows(&button, Icons::Glyph::checkmark));
        }
        // Then it goes back to the copy glyph within three more seconds.
        QTRY_VERIFY_WITH_TIMEOUT(shows(&button, Icons::Glyph::docOnDoc), 3000);
        QVERIFY(!shows(&button, Icons::Glyph::checkmark));
        // At least 1.5 s has passed since just before the click, so the mark lasts about that long
        // or longer.
        QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(CameraSettingsBoxTest)
#include "CameraSettingsBoxTest.moc"
