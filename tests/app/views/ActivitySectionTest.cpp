// The activity section on a model fed with server events: the summary in
// English with its plural and decimal sizes, the camera or lock at the end
// of the summary, recent files, blocked addresses with their countdowns and
// "Unblock", notices with their repeat count, and "Clear".

#include "ViewTestSupport.h"

#include "app/PreviewLoader.h"
#include "app/views/ActivitySection.h"
#include "app/views/PanelView.h"
#include "app/views/RecentFileRow.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/ViewStyle.h"

#include "PreviewFixtures.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <fstream>

using namespace ViewTestSupport;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;
using Event = ServerEvent;

// Qt Test class whose private slots each run as one test, and a slot ending in _data fills the
// rows that the slot of the same name reads with QFETCH and QTEST; each test builds its own
// FakePlatform and model, so no state passes between tests.
class ActivitySectionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before all tests: the US English locale makes sizes use a decimal point, and
    // installing the translations makes the expected English texts match the shown ones.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ReceiverApp::installTranslations(*QCoreApplication::instance());
        findIconThemes();
    }

    // Sizes count in thousands, not 1024s: 2,500,000 bytes is 2.5 MB, and 1,000,000 + 2,000,000 +
    // 345,678 = 3,345,678 bytes rounds to 3.3 MB; 1,500 bytes gives 1.5 kB, where 1024s would give
    // 1.46.
    void summaryCountsPhotosInEnglish_data() {
        QTest::addColumn<QList<qint64>>("sizes");
        QTest::addColumn<QString>("summary");

        QTest::newRow("none") << QList<qint64>{} << "No photos yet";
        QTest::newRow("one photo, decimal megabytes") << QList<qint64>{2'500'000} << "1 photo · 2.5 MB";
        QTest::newRow("three photos") << QList<qint64>{1'000'000, 2'000'000, 345'678} << "3 photos · 3.3 MB";
        QTest::newRow("kilobytes are thousands") << QList<qint64>{1'500} << "1 photo · 1.5 kB";
    }

    // Each size becomes one Received event, and the summary label is read only after all of them,
    // so it shows the total; with no sizes no event is sent and the empty text is expected.
    void summaryCountsPhotosInEnglish() {
        QFETCH(QList<qint64>, sizes);
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        int number = 0;
        for (qint64 size : sizes) {
            // The pre-increment gives IMG_1.JPG, IMG_2.JPG and so on, so no two events carry the
            // same name.
            const std::string name = "IMG_" + std::to_string(++number) + ".JPG";
            model->handle(Event{Event::Received{ReceivedFile::make(name, name, size, "10.1.0.2")}});
        }
        QTEST(find<QLabel>(&section, "summary")->text(), "summary");
    }

    // The rate uses the same decimal units with one decimal, e.g. 850,000 bytes per second shows
    // as 850.0 kB/s; with waiting set the rate is replaced by the word, and a zero byte count
    // shows no rate at all.
    void arrivalTextShowsSizeAndRateOrWaiting_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("text");
        QTest::newRow("just opened") << qint64{0} << 0.0 << false << "0 bytes";
        QTest::newRow("arriving") << qint64{2'400'000} << 850'000.0 << false << "2.4 MB · 850.0 kB/s";
        QTest::newRow("fast") << qint64{48'000'000} << 11'200'000.0 << false << "48.0 MB · 11.2 MB/s";
        QTest::newRow("stalled") << qint64{2'400'000} << 0.0 << true << "2.4 MB · waiting";
    }

    // Static, so it is called without a model or a widget.
    void arrivalTextShowsSizeAndRateOrWaiting() {
        QFETCH(qint64, bytes);
        QFETCH(double, rate);
        QFETCH(bool, waiting);
        QTEST(ActivitySection::arrivalText(bytes, rate, waiting), "text");
    }

    void arrivingFilesShowAboveTheRecentOnesUntilTheyEnd() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        const auto started = std::chrono::system_clock::now();
        model->handle(Event{Event::Received{ReceivedFile::make("A.JPG", "A.JPG", 1000, "10.1.0.2")}});
        // Two arrivals from different addresses, both starting with zero bytes.
        model->handle(Event{Event::Receiving{"B.JPG", "10.1.0.2", 0, started}});
        model->handle(Event{Event::Receiving{"C.JPG", "10.1.0.3", 0, started}});
        // A second Receiving event for B.JPG updates its existing row rather than adding one,
        // which is why two rows are expected and not three.
        model->handle(Event{Event::Receiving{"B.JPG", "10.1.0.2", 1'200'000, started}});
        settle();
        QList<QWidget*> rows = shown(&section, "arrivingFile");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(find<ElidedLabel>(rows[0], "arrivingFileName")->text(), "B.JPG");
        // Only the size part is fixed; the rate after it depends on how much time has passed since
        // started.
        QVERIFY2(find<QLabel>(rows[0], "arrivingFileProgress")->text().startsWith("1.2 MB · "),
                 qPrintable(find<QLabel>(rows[0], "arrivingFileProgress")->text()));
        // C.JPG has received no bytes yet, so its bar has a maximum of 0, which makes QProgressBar
        // show a busy indicator instead of a percentage.
        QCOMPARE(find<QProgressBar>(rows[1], "arrivingFileBusy")->accessibleName(), "Receiving C.JPG");
        QCOMPARE(find<QProgressBar>(rows[1], "arrivingFileBusy")->maximum(), 0);
        // Arriving rows are placed above the first recent row, compared by their vertical
        // positions within the section.
        QVERIFY(rows[0]->mapTo(&section, QPoint()).y() <
                shown(&section, "recentFile").front()->mapTo(&section, QPoint()).y());

        // The Received event for B.JPG ends its arrival, so one row is left, the one for C.JPG.
        model->handle(Event{Event::Received{ReceivedFile::make("B.JPG", "B.JPG", 2'000'000, "10.1.0.2")}});
        settle();
        QCOMPARE(shown(&section, "arrivingFile").size(), 1);
        // C.JPG never arrived; the disconnect of its sender removes that row, and the whole
        // container is hidden once it is empty.
        model->handle(Event{Event::Disconnected{"10.1.0.3"}});
        settle();
        QVERIFY(shown(&section, "arrivingFile").isEmpty());
        QVERIFY(!find<QWidget>(&section, "arrivingFiles")->isVisibleTo(&section));
    }

    void summaryEndShowsLockOrCamera() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        auto* lock = find<QToolButton>(&section, "lockedClientButton");
        auto* camera = find<IconLabel>(&section, "connectedClientLabel");
        // Before any connection neither the lock button nor the camera label is visible.
        QVERIFY(!lock->isVisibleTo(&section));
        QVERIFY(!camera->isVisibleTo(&section));

        model->handle(Event{Event::Connected{"192.168.2.9"}});
        model->handle(Event{Event::Connected{"192.168.2.10"}});
        // The smallest in plain string order.
        QVERIFY(camera->isVisibleTo(&section));
        QCOMPARE(camera->text(), QStringLiteral("192.168.2.10"));
        QVERIFY(shows(camera, Icons::Glyph::camera));

        model->handle(Event{Event::Locked{"192.168.2.9"}});
        QVERIFY(lock->isVisibleTo(&section));
        QVERIFY(!camera->isVisibleTo(&section));
        QCOMPARE(lock->text(), QStringLiteral("192.168.2.9"));
        // A pin, not a padlock: being served alone says nothing of encryption.
        QVERIFY(shows(lock, Icons::Glyph::pinFill));
        QVERIFY(!lock->icon().isNull()); // bundled: drawn whatever the icon theme
        // The pin and the encryption shield come from different bundled files, so the lock never
        // looks like the encryption mark.
        QVERIFY(Icons::bundledFile(Icons::Glyph::pinFill) !=
                Icons::bundledFile(Icons::Glyph::lockShieldFill));
        QCOMPARE(lock->accessibleName(),
                 QStringLiteral("Only 192.168.2.9 is served: serve the next camera that logs in"));
        QCOMPARE(lock->toolTip(),
                 QStringLiteral("Only this camera is served. Click to serve the next camera that logs in."));
        QVERIFY(!find<QLabel>(&section, "encryptionMark")->isVisibleTo(&section)); // a plain connection

        // Clicking the lock clears the locked client in the model, and the camera label returns
        // with the smallest connected address.
        QTest::mouseClick(lock, Qt::LeftButton);
        QVERIFY(!model->activity().lockedClient());
        QVERIFY(!lock->isVisibleTo(&section));
        QCOMPARE(camera->text(), QStringLiteral("192.168.2.10"));

        // Once both cameras have disconnected, nothing is left to show at the end of the summary.
        model->handle(Event{Event::Disconnected{"192.168.2.9"}});
        model->handle(Event{Event::Disconnected{"192.168.2.10"}});
        QVERIFY(!camera->isVisibleTo(&section));
    }

    // The shield beside the address shown, connected or locked to, while that
    // camera's connection is encrypted, and after it ended with the version
    // of that last session; its accessible name and description say which.
    void encryptionMarkBesideAnEncryptedCamera() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        auto* mark = find<QLabel>(&section, "encryptionMark");
        // Connected but not yet secured: no shield.
        model->handle(Event{Event::Connected{"192.168.2.9"}});
        QVERIFY(!mark->isVisibleTo(&section));

        // The Secured event names the protocol and the cipher, and the present-tense description
        // quotes both.
        model->handle(Event{Event::Secured{"192.168.2.9", "TLSv1.3", "TLS_AES_256_GCM_SHA384"}});
        QVERIFY(mark->isVisibleTo(&section));
        QVERIFY(shows(mark, Icons::Glyph::lockShieldFill));
        QVERIFY(!mark->pixmap().isNull()); // bundled: drawn whatever the icon theme
        QCOMPARE(mark->accessibleName(), QStringLiteral("Encrypted connection"));
        const QString description =
            QStringLiteral("The connection of 192.168.2.9 is encrypted (TLSv1.3, TLS_AES_256_GCM_SHA384).");
        QCOMPARE(mark->accessibleDescription(), description);
        QCOMPARE(mark->toolTip(), description);
        // Right after the address.
        settle();
        auto* camera = find<IconLabel>(&section, "connectedClientLabel");
        // The shield starts at or after the right edge of the address label; settle() runs first
        // so that the geometry has been laid out.
        QVERIFY(mark->geometry().left() >= camera->geometry().right());

        // Another camera with the smaller address is shown instead: a plain one.
        model->handle(Event{Event::Connected{"192.168.2.10"}});
        QCOMPARE(camera->text(), QStringLiteral("192.168.2.10"));
        QVERIFY(!mark->isVisibleTo(&section));
        // The lock points back to the secured camera, so the shield returns, now after the lock
        // button.
        model->handle(Event{Event::Locked{"192.168.2.9"}});
        QVERIFY(mark->isVisibleTo(&section));
        settle();
        QVERIFY(mark->geometry().left() >=
                find<QToolButton>(&section, "lockedClientButton")->geometry().right());

        // The connection ends; the lock and the shield stay, in the past tense.
        model->handle(Event{Event::Disconnected{"192.168.2.9"}});
        QVERIFY(mark->isVisibleTo(&section));
        QVERIFY(shows(mark, Icons::Glyph::lockShieldFill));
        // The past-tense text names only the protocol of the last session, not its cipher.
        QCOMPARE(mark->accessibleName(), QStringLiteral("Last connection encrypted"));
        const QString last = QStringLiteral("The last connection of 192.168.2.9 was encrypted (TLSv1.3).");
        QCOMPARE(mark->accessibleDescription(), last);
        QCOMPARE(mark->toolTip(), last);

        // The next session logs in unencrypted: no shield.
        model->handle(Event{Event::Connected{"192.168.2.9"}});
        model->handle(Event{Event::LoggedIn{"192.168.2.9"}});
        QVERIFY(!mark->isVisibleTo(&section));
        QVERIFY(mark->accessibleName().isEmpty());
    }

    void recentFilesNewestFirstWithTakenNameTooltip() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        model->handle(Event{Event::Received{ReceivedFile::make("A.JPG", "A.JPG", 10, "10.1.0.2")}});
        // The first name is the one sent, the second the one saved under, so the row shows B-1.JPG
        // and its tooltip explains the rename.
        model->handle(Event{Event::Received{ReceivedFile::make("B.JPG", "B-1.JPG", 10, "10.1.0.2")}});
        settle();
        const QList<ElidedLabel*> names = shown<ElidedLabel>(&section, "recentFileName");
        QCOMPARE(names.size(), 2);
        // Newest first: B-1.JPG, received last, is at index 0, and A.JPG, kept under its own name,
        // has no tooltip.
        QCOMPARE(names[0]->text(), QStringLiteral("B-1.JPG"));
        QCOMPARE(names[0]->toolTip(), QStringLiteral("Sent as B.JPG; that name was taken."));
        QCOMPARE(names[1]->text(), QStringLiteral("A.JPG"));
        QCOMPARE(names[1]->toolTip(), QString());
        QCOMPARE(shown(&section, "recentFileTime").size(), 2);
    }

    // Under an hour the text is m:ss; from an hour on it is h:mm:ss, e.g. 3725 s = 3600 + 2×60 + 5
    // gives 1:02:05, and hours never roll over into days, so 90000 s gives 25:00:00.
    void countdownText_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("ended") << 0 << "0:00";
        QTest::newRow("under a minute") << 59 << "0:59";
        QTest::newRow("a minute") << 60 << "1:00";
        QTest::newRow("an hour shows hours") << 3600 << "1:00:00";
        QTest::newRow("hours, minutes, seconds") << 3725 << "1:02:05";
        QTest::newRow("a day") << 90000 << "25:00:00";
    }

    void countdownText() {
        QFETCH(int, seconds);
        QTEST(ActivitySection::countdownText(std::chrono::seconds(seconds)), "text");
    }

    void blockedAddressesSortedWithLiveCountdown() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        const Clock::time_point now = Clock::now();
        // The blocks end 2 s and 3725 s from now, that is 1:02:05.
        model->handle(Event{Event::Blocked{"10.1.0.9", now + 2s}});
        model->handle(Event{Event::Blocked{"10.1.0.10", now + 3725s}});
        settle();
        QList<QWidget*> rows = shown(&section, "blockedClient");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->property("client").toString(), QStringLiteral("10.1.0.10"));
        QCOMPARE(rows[1]->property("client").toString(), QStringLiteral("10.1.0.9"));
        auto* label = find<IconLabel>(rows[0], "blockedLabel");
        QCOMPARE(label->text(), QStringLiteral("10.1.0.10 blocked: wrong passwords"));
        QVERIFY(shows(label, Icons::Glyph::handRaisedFill));
        QCOMPARE(label->toolTip(),
                 QStringLiteral("Refused for a minute after 5 wrong passwords, longer if they go on."));
        auto* longCountdown = find<QLabel>(rows[0], "blockedCountdown");
        auto* shortCountdown = find<QLabel>(rows[1], "blockedCountdown");
        // The font counts as fixed pitch either by its own flag or by the font the system actually
        // resolved.
        QVERIFY(longCountdown->font().fixedPitch() || QFontInfo(longCountdown->font()).fixedPitch());
        // Two texts are accepted because a second may pass between taking now and reading the
        // label.
        QVERIFY2(longCountdown->text() == "1:02:05" || longCountdown->text() == "1:02:04",
                 qPrintable(longCountdown->text()));
        QVERIFY2(shortCountdown->text() == "0:02" || shortCountdown->text() == "0:01",
                 qPrintable(shortCountdown->text()));
        // It counts down by itself, to zero at the end of the block.
        QTRY_COMPARE_WITH_TIMEOUT(shortCountdown->text(), QStringLiteral("0:00"), 4000);
        QVERIFY(Clock::now() >= now + 2s);

        // Unblocking removes the address from the model's blocked clients and its row from the
        // section, leaving the other block alone.
        QTest::mouseClick(find<QAbstractButton>(rows[0], "unblockButton"), Qt::LeftButton);
        settle();
        QCOMPARE(model->activity().blockedClients().count(QStringLiteral("10.1.0.10")), 0u);
        rows = shown(&section, "blockedClient");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->property("client").toString(), QStringLiteral("10.1.0.9"));
    }

    void noticeShowsItsRepeatCount_data() {
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("thenBlocked"); // one more wrong password, which imposes a block
        QTest::addColumn<QString>("text");
        QTest::newRow("once") << 1 << false << "10.1.0.7: wrong user name or password.";
        QTest::newRow("four times") << 4 << false << "10.1.0.7: wrong user name or password. (4×)";
        // Four refusals and then the block give a count of five, so the Blocked event counts as
        // one more repeat of the same notice.
        QTest::newRow("five, the fifth blocks") << 4 << true << "10.1.0.7: wrong user name or password. (5×)";
    }

    void noticeShowsItsRepeatCount() {
        QFETCH(int, times);
        QFETCH(bool, thenBlocked);
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        // Repeated refusals from one address are expected to merge into one notice with a count,
        // not one notice each.
        for (int i = 0; i < times; ++i) {
            model->handle(Event{Event::Refused{"10.1.0.7", Event::Refusal::wrongPassword}});
        }
        if (thenBlocked) {
            model->handle(Event{Event::Blocked{"10.1.0.7", Clock::now() + 60s}});
        }
        settle();
        const QList<IconLabel*> notices = shown<IconLabel>(&section, "notice");
        QCOMPARE(notices.size(), 1);
        QTEST(notices.front()->text(), "text");
        QVERIFY(shows(notices.front(), Icons::Glyph::warning));
    }

    void longNoticeWrapsAndIsNeverCut() {
        FakePlatform platform;
        auto model = platform.launch();
        // In the panel, whose height follows the wrapped lines.
        PanelView section(*model);
        section.show();
        // Each repeat of the part is 36 characters, so the name alone is 4 × 36 + 4 = 148
        // characters without a space, and the wrap must break inside it.
        const QString name = QStringLiteral("A_VERY_LONG_FILE_NAME_FROM_A_CAMERA_").repeated(4) + ".JPG";
        const QString text = name + QStringLiteral(" not saved: Input/output error");
        model->activity().addNotice(text);
        settle();
        const auto* notice = find<IconLabel>(&section, "notice")->findChild<ElidedLabel*>();
        // QTRY waits until the layout has given the label the height its wrapped text needs at its
        // current width.
        QTRY_COMPARE(notice->height(), notice->heightForWidth(notice->width()));
        const QStringList lines = notice->shownText().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('|'))));
        // Spaces are dropped before comparing because a break may fall at a space; every other
        // character must still be there, so nothing was elided.
        QCOMPARE(lines.join(QString()).remove(QLatin1Char(' ')), QString(text).remove(QLatin1Char(' ')));
        // The height holds at least one font line per wrapped line.
        QVERIFY(notice->height() >= int(lines.size()) * notice->fontMetrics().height());
    }

    void unreadKeyringNoticeOffersToTryAgain() {
        FakePlatform platform;
        // A stored password in a locked keyring cannot be read at launch, which produces a notice
        // with a retry button.
        platform.credentials->password = QStringLiteral("stored pw");
        platform.credentials->locked = true;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        QCOMPARE(shown<IconLabel>(&section, "notice").size(), 1);
        auto* retry = find<QPushButton>(&section, "retryPasswordReadButton");
        QVERIFY(retry->isVisibleTo(&section));
        QCOMPARE(retry->text(), QStringLiteral("Try Again"));
        // Clear would not remove it: not offered for it alone.
        QVERIFY(!find<QPushButton>(&section, "clearButton")->isVisibleTo(&section));

        // With the keyring unlocked the retry reads the stored password; QTRY waits because the
        // state may change only later.
        platform.credentials->locked = false;
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(model->passwordState(), ReceiverModel::PasswordState::known);
        settle();
        QCOMPARE(model->password(), QStringLiteral("stored pw"));
        // Once the password is known, the notice and its button are gone.
        QVERIFY(shown(&section, "notice").isEmpty());
        QVERIFY(shown(&section, "retryPasswordReadButton").isEmpty());
    }

    void clearOnlyWithSomethingToClear() {
        FakePlatform platform;
        auto model = platform.launch();
        ActivitySection section(*model);
        section.show();
        auto* clear = find<QPushButton>(&section, "clearButton");
        QVERIFY(!clear->isVisibleTo(&section));
        // The Blocked event also adds a notice, so Clear shows at once.
        model->handle(Event{Event::Blocked{"10.1.0.9", Clock::now() + 60s}});
        // The wrong password that imposed the block is a notice; cleared, the block alone offers no Clear.
        QVERIFY(clear->isVisibleTo(&section));
        // Clearing the activity removes the notice but not the block, and the block alone leaves
        // Clear hidden.
        model->activity().clear();
        QVERIFY(!clear->isVisibleTo(&section));
        QCOMPARE(shown(&section, "blockedClient").size(), 1);

        model->activity().addNotice(QStringLiteral("Disk full: A.JPG not received."));
        QVERIFY(clear->isVisibleTo(&section));
        // A received file is added before the click, so Clear must also reset the count, the
        // summary and the recent rows.
        model->handle(Event{Event::Received{ReceivedFile::make("A.JPG", "A.JPG", 10, "10.1.0.2")}});
        QTest::mouseClick(clear, Qt::LeftButton);
        settle();
        QCOMPARE(model->activity().receivedCount(), 0);
        QVERIFY(model->activity().notices().empty());
        QVERIFY(!clear->isVisibleTo(&section));
        QCOMPARE(find<QLabel>(&section, "summary")->text(), QStringLiteral("No photos yet"));
        QVERIFY(shown(&section, "recentFile").isEmpty());
        QVERIFY(shown(&section, "notice").isEmpty());
        // Blocks are not activity: they stay.
        QCOMPARE(shown(&section, "blockedClient").size(), 1);
    }
    // Each row shows its photo's own preview in the symbol's place and at its
    // size, and larger in its tooltip; a file without one keeps the symbol.
    void recentFilesShowTheirPreviews() {
        ReadyPlatform ready;
        std::string error;
        // A solid red 600 × 400 JPEG is written into the folder before launch.
        QVERIFY2(PreviewFixtures::makeSolidJpeg(ready.folder.path() / "RED.JPG", 600, 400, 0xFF0000, &error),
                 error.c_str());
        // BROKEN.JPG is 3000 bytes of 'x', not a JPEG, so it yields no preview.
        std::ofstream(ready.folder.path() / "BROKEN.JPG") << std::string(3000, 'x');
        auto model = ready.platform.launch();
        ActivitySection section(*model);
        section.show();
        // The preview takes the size of the photo symbol, one line height of the callout font.
        const int symbolSide = QFontMetrics(ViewStyle::font(ViewStyle::Text::callout)).height();
        model->handle(Event{Event::Received{ReceivedFile::make("RED.JPG", "RED.JPG", 10, "10.1.0.2")}});
        model->handle(
            Event{Event::Received{ReceivedFile::make("BROKEN.JPG", "BROKEN.JPG", 3000, "10.1.0.2")}});
        settle();
        auto* loader = section.findChild<PreviewLoader*>();
        QVERIFY(loader != nullptr);
        QSignalSpy answers(loader, &PreviewLoader::ready);
        // The worker runs at idle priority. A row rebuilt meanwhile asks again
        // and is answered from the cache, so there may be more answers than files.
        QTRY_VERIFY_WITH_TIMEOUT(answers.size() >= 2, 60000);
        // value(1) is the older row, RED.JPG; this waits until its preview has actually been drawn
        // there.
        QTRY_VERIFY_WITH_TIMEOUT(showsPreview(shown<QLabel>(&section, "recentFilePreview").value(1)), 60000);
        settle();
        const QList<QLabel*> icons = shown<QLabel>(&section, "recentFilePreview");
        QCOMPARE(icons.size(), 2);
        // Newest first: the broken file keeps the photo symbol.
        QVERIFY(shows(icons[0], Icons::Glyph::photo));
        QVERIFY(showsPreview(icons[1]));
        for (QLabel* icon : icons) {
            QCOMPARE(icon->size(), QSize(symbolSide, symbolSide));
        }
        const QImage preview = icons[1]->pixmap().toImage();
        // The pixmap holds device pixels, so its size is the logical size times the device pixel
        // ratio.
        QCOMPARE(preview.size(), QSize(symbolSide, symbolSide) * icons[1]->devicePixelRatioF());
        // The centre pixel of the preview must be clearly red, as in the source image.
        QCOMPARE(QColor(preview.pixel(preview.width() / 2, preview.height() / 2)).red() > 200, true);
        const QList<RecentFileRow*> rows = shown<RecentFileRow>(&section, "recentFile");
        QVERIFY(rows[1]->toolTip().contains(QStringLiteral("<img src=\"data:image/png;base64,")));
        // The tooltip image keeps the photo's 3:2 shape: 600/400 = 240/160 = 1.5.
        QVERIFY(rows[1]->toolTip().contains(QStringLiteral("width=\"240\" height=\"160\"")));
        // Without a preview the row has no tooltip.
        QVERIFY(rows[0]->toolTip().isEmpty());

        // A new file rebuilds the rows: the preview made stays, without a new decode.
        model->handle(Event{Event::Received{ReceivedFile::make("C.JPG", "C.JPG", 10, "10.1.0.2")}});
        settle();
        // After C.JPG is added the order is C, BROKEN, RED, so index 2 is RED.JPG.
        QVERIFY(showsPreview(shown<QLabel>(&section, "recentFilePreview")[2]));
    }

    // A click, Enter or Space opens the photo with the desktop's viewer; the
    // context menu opens it or shows it in the file manager. The row's
    // accessible name tells the name, size and time.
    void rowsOpenTheirPhoto() {
        ReadyPlatform ready;
        auto model = ready.platform.launch();
        ActivitySection section(*model, nullptr, false);
        section.show();
        ReceivedFile file = ReceivedFile::make("A.JPG", "A.JPG", 2'500'000, "10.1.0.2");
        model->handle(Event{Event::Received{file}});
        settle();
        auto* row = shown<RecentFileRow>(&section, "recentFile").value(0);
        QVERIFY(row != nullptr);
        const QString path = ready.folderPath() + QStringLiteral("/A.JPG");
        QCOMPARE(row->path(), path);

        // A click, Return and Space each open the file once; Tab only moves focus, so three opens
        // are expected.
        QTest::mouseClick(row, Qt::LeftButton);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QTest::keyClick(row, Qt::Key_Space);
        QTest::keyClick(row, Qt::Key_Tab);
        QCOMPARE(ready.platform.workspace->openedFiles, QStringList(3, path));

        auto* menu = row->findChild<QMenu*>(QStringLiteral("recentFileMenu"));
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Open"));
        QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Show in File Manager"));
        // The file-manager action is triggered first, then Open, which brings the opens to four.
        menu->actions()[1]->trigger();
        menu->actions()[0]->trigger();
        QCOMPARE(ready.platform.workspace->shownFiles, QStringList{path});
        QCOMPARE(ready.platform.workspace->openedFiles.size(), 4);

        const QString time = find<QLabel>(row, "recentFileTime")->text();
        // The accessible name takes the same time text the row shows.
        QCOMPARE(row->accessibleName(), QStringLiteral("A.JPG, 2.5 MB, received at %1").arg(time));

        // Received into another folder than the one chosen now: the row
        // still opens the file where it was saved.
        ready.platform.folderPicker->answer = QStringLiteral("/elsewhere");
        model->chooseFolder();
        model->handle(Event{Event::Received{ReceivedFile::make("B.JPG", "B.JPG", 10, "10.1.0.2")}});
        settle();
        const QList<RecentFileRow*> rows = shown<RecentFileRow>(&section, "recentFile");
        QCOMPARE(rows[0]->path(), QStringLiteral("/elsewhere/B.JPG"));
        QCOMPARE(rows[1]->path(), path);
    }
};

QTEST_MAIN(ActivitySectionTest)
#include "ActivitySectionTest.moc"
