// The connection log: the bounded hand-over from the server's threads (never
// waits on the main thread, keeps the newest 2,000 lines, counts the drops),
// the batches the main thread takes (only while lines are pending), and the
// window: rows coloured by outcome and read whole by a screen reader, the
// filter by camera, Copy All and Save with what they confirm, and the
// dropped count.
#include "app/ConnectionLog.h"
#include "app/ConnectionLogQueue.h"
#include "app/views/ConnectionLogWindow.h"
#include "app/widgets/ViewStyle.h"

#include "ViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using namespace ViewTestSupport;

Q_DECLARE_METATYPE(TranscriptLine)

namespace {

TranscriptLine exchange(const std::string& client, const std::string& command, const std::string& reply) {
    return Transcript::exchange(client, command, reply + "\r\n");
}

TranscriptLine numbered(int number) {
    return exchange("10.1.0.2", "NOOP " + std::to_string(number), "200 OK.");
}

} // namespace

class ConnectionLogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ReceiverApp::installTranslations(*QCoreApplication::instance()); }

    void queueKeepsTheNewestAndCountsTheDropped() {
        ConnectionLogQueue queue;
        QCOMPARE(queue.capacity(), std::size_t(2000));
        int wakes = 0;
        for (int i = 0; i < 2500; ++i) {
            wakes += queue.push(numbered(i)) ? 1 : 0;
        }
        QCOMPARE(wakes, 1); // one wake-up for the whole flood
        ConnectionLogQueue::Batch batch = queue.take();
        QCOMPARE(batch.lines.size(), std::size_t(2000));
        QCOMPARE(batch.dropped, std::uint64_t(500));
        QCOMPARE(batch.lines.front().command, std::string("NOOP 500"));
        QCOMPARE(batch.lines.back().command, std::string("NOOP 2499"));
        // Taken: empty, the count starts again, and the next push wakes.
        QVERIFY(queue.take().lines.empty());
        QVERIFY(queue.push(numbered(1)));
        QCOMPARE(queue.take().dropped, std::uint64_t(0));
    }

    // Four threads flood the sink while the main thread does not run its
    // event loop at all: every push returns, the log ends at its bound.
    void floodNeverWaitsForTheMainThreadAndStaysBounded() {
        ConnectionLog log;
        auto sink = log.sink();
        auto flood = std::async(std::launch::async, [sink] {
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t) {
                threads.emplace_back([sink, t] {
                    for (int i = 0; i < 2500; ++i) {
                        sink(numbered(t * 2500 + i));
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
        });
        // A generous bound: the pushes need milliseconds; only a push that
        // waited for this (busy) thread would never end.
        QCOMPARE(flood.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        QCOMPARE(log.rowCount(), 0); // nothing reached the main thread yet
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 2000, 5000);
        QCOMPARE(log.dropped(), quint64(8000));
        QTRY_VERIFY_WITH_TIMEOUT(!log.isBatchDue(), 5000); // at rest: no timer runs
    }

    // Batches at most every 250 ms; later lines push the oldest out.
    void batchesComeLaterAndTheOldestGo() {
        ConnectionLog log(3);
        auto sink = log.sink();
        sink(numbered(1));
        sink(numbered(2));
        QVERIFY(log.isBatchDue() || QTest::qWaitFor([&] { return log.isBatchDue(); }, 1000));
        QCOMPARE(log.rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 2, 3000);
        sink(numbered(3));
        sink(numbered(4));
        QTRY_COMPARE_WITH_TIMEOUT(log.line(2).command, std::string("NOOP 4"), 3000);
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(log.line(0).command, std::string("NOOP 2"));
        QCOMPARE(log.dropped(), quint64(1));
    }

    void rowsSayTheWholeLineInTheirOutcomesColour() {
        ConnectionLog log;
        auto sink = log.sink();
        sink(exchange("10.1.0.2", "", "220 Ready."));
        sink(exchange("10.1.0.2", "PASS s3cret", "230 Logged in."));
        sink(exchange("10.1.0.2", "PASS wrong", "530 Login incorrect."));
        TranscriptLine blocked = Transcript::note("10.1.0.2", TranscriptLine::Note::blocked);
        blocked.value = 60;
        sink(blocked);
        sink(exchange("10.1.0.2", "STOR A.JPG", "452 Disk full."));
        sink(Transcript::note("10.1.0.2", TranscriptLine::Note::closed));
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 6, 3000);

        const auto row = [&](int number, int role) {
            return log.data(log.index(number), role);
        };
        QVERIFY(row(1, Qt::DisplayRole)
                    .toString()
                    .endsWith(QStringLiteral("10.1.0.2         PASS ***  →  230 Logged in.")));
        QVERIFY(!row(1, Qt::DisplayRole).toString().contains(QStringLiteral("s3cret")));
        QCOMPARE(
            row(3, ConnectionLog::TextRole).toString(),
            QStringLiteral("Blocked for 60 s after too many wrong passwords. The panel can unblock it."));
        // Nothing a camera sends starts a line of its own or reaches a terminal as a control.
        TranscriptLine named = Transcript::note("10.1.0.2", TranscriptLine::Note::notAPhoto);
        named.name = "a\rb\x1b[2J\x7f.MOV";
        QVERIFY(ConnectionLog::text(named).startsWith(
            QStringLiteral("a\uFFFDb\uFFFD[2J\uFFFD.MOV is not a photo")));
        // A screen reader hears all of it.
        const QString spoken = row(2, Qt::AccessibleTextRole).toString();
        QVERIFY2(
            spoken.contains(QStringLiteral("10.1.0.2 sent PASS ***, server answered 530 Login incorrect.")),
            qPrintable(spoken));
        // One colour per outcome, each readable on the palette.
        const QColor success = row(1, Qt::ForegroundRole).value<QColor>();
        const QColor refusal = row(2, Qt::ForegroundRole).value<QColor>();
        const QColor error = row(4, Qt::ForegroundRole).value<QColor>();
        const QColor info = row(5, Qt::ForegroundRole).value<QColor>();
        QCOMPARE(QSet<QRgb>({success.rgb(), refusal.rgb(), error.rgb(), info.rgb()}).size(), 4);
        QCOMPARE(row(3, Qt::ForegroundRole).value<QColor>(), refusal);
        for (const QColor& color : {success, refusal, error, info}) {
            const QColor base = QApplication::palette().color(QPalette::Base);
            QVERIFY(ViewStyle::contrastRatio(color, base) >= ViewStyle::textContrast);
        }
    }

    // The refusals of FTP over TLS in plain words: a login without
    // encryption, and a handshake that failed, by its cause, with OpenSSL's
    // reason for a support request.
    void encryptionRefusalsInPlainWords_data() {
        using Note = TranscriptLine::Note;
        QTest::addColumn<TranscriptLine>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        const auto failed = [](Note note, const char* reason, bool data) {
            TranscriptLine line = Transcript::tlsFailed("10.1.0.2", TlsFailure{}, data);
            line.note = note;
            line.detail = reason;
            return line;
        };
        QTest::newRow("plain login")
            << Transcript::note("10.1.0.2", Note::encryptionRequired)
            << "Refused: tried to log in without encryption. Set the camera’s server "
               "type to FTPS, or set Encryption to Allowed."
            << int(TranscriptLine::Outcome::refusal);
        QTest::newRow("certificate not trusted")
            << Transcript::tlsFailed(
                   "10.1.0.2", TlsFailure{TlsFailure::Kind::certificateRejected, "tlsv1 alert unknown ca"},
                   false)
            << "Encrypting the connection failed: the camera does not trust the certificate. Import the "
               "camera "
               "certificate (Settings, “Save Camera Certificate…”) into the camera. (OpenSSL: tlsv1 alert "
               "unknown ca)"
            << int(TranscriptLine::Outcome::error);
        QTest::newRow("old TLS on the data connection")
            << failed(Note::tlsVersionRefused, "unsupported protocol", true)
            << "Encrypting the data connection failed: the camera offers only TLS versions older than 1.2, "
               "which are not safe. Update the camera’s firmware. (OpenSSL: unsupported protocol)"
            << int(TranscriptLine::Outcome::error);
        QTest::newRow("other cause") << failed(Note::tlsFailed, "bad key share", false)
                                     << "Encrypting the connection failed: bad key share"
                                     << int(TranscriptLine::Outcome::error);
    }

    void encryptionRefusalsInPlainWords() {
        QFETCH(TranscriptLine, line);
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QCOMPARE(ConnectionLog::text(line), text);
        QCOMPARE(int(line.outcome), outcome);
        QVERIFY(ConnectionLog::spokenText(line).endsWith(text));
    }

    void windowFiltersByCameraCopiesAndSaysWhatWasDropped() {
        ConnectionLog log(4);
        ConnectionLogWindow window(log);
        window.show();
        QVERIFY(find<QLabel>(&window, "emptyLabel")->isVisible());
        QVERIFY(!find<QLabel>(&window, "droppedLabel")->isVisible());
        QVERIFY(!find<QPushButton>(&window, "copyAllButton")->isEnabled());
        auto sink = log.sink();
        sink(exchange("10.1.0.2", "USER camera", "331 Password required."));
        sink(exchange("10.1.0.3", "USER other", "331 Password required."));
        sink(exchange("10.1.0.2", "PASS x", "230 Logged in."));
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 3, 3000);
        QVERIFY(!find<QLabel>(&window, "emptyLabel")->isVisible());

        auto* cameras = find<QComboBox>(&window, "cameraFilter");
        QCOMPARE(cameras->count(), 3);
        QCOMPARE(cameras->itemText(0), QStringLiteral("All cameras"));
        QCOMPARE(cameras->itemText(1), QStringLiteral("10.1.0.2"));
        QCOMPARE(cameras->itemText(2), QStringLiteral("10.1.0.3"));
        cameras->setCurrentIndex(1);
        auto* list = find<QListView>(&window, "logList");
        QCOMPARE(list->model()->rowCount(), 2);
        find<QPushButton>(&window, "copyAllButton")->click();
        const QStringList copied =
            QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        QVERIFY(copied[0].endsWith(QStringLiteral("USER camera  →  331 Password required.")));
        QVERIFY(copied[1].endsWith(QStringLiteral("PASS ***  →  230 Logged in.")));

        // Two more lines: one goes from the top of four, and the window says so.
        sink(exchange("10.1.0.2", "NOOP", "200 OK."));
        sink(exchange("10.1.0.3", "NOOP", "200 OK."));
        QTRY_COMPARE_WITH_TIMEOUT(log.dropped(), quint64(1), 3000);
        QVERIFY(find<QLabel>(&window, "droppedLabel")->isVisible());
        QCOMPARE(find<QLabel>(&window, "droppedLabel")->text(), QStringLiteral("1 earlier line dropped"));
        QCOMPARE(window.cameraFilter(), QStringLiteral("10.1.0.2"));
        QCOMPARE(list->model()->rowCount(), 2); // USER went, NOOP came
        cameras->setCurrentIndex(0);
        QCOMPARE(list->model()->rowCount(), 4);
    }

    // "Copy All" and "Save…" say what they did, as the certificate's button
    // does: how many lines were copied, where they were saved, or why not.
    void copyAndSaveSayWhatTheyDid() {
        ConnectionLog log;
        ConnectionLogWindow window(log);
        window.show();
        auto* outcome = find<QLabel>(&window, "copySaveOutcome");
        QVERIFY(!outcome->isVisible());
        auto sink = log.sink();
        for (int number = 1; number <= 132; ++number) {
            sink(numbered(number));
        }
        sink(exchange("10.1.0.3", "USER other", "331 Password required."));
        QTRY_COMPARE_WITH_TIMEOUT(log.rowCount(), 133, 3000);

        window.setCameraFilter(QStringLiteral("10.1.0.2"));
        find<QPushButton>(&window, "copyAllButton")->click();
        QVERIFY(outcome->isVisible());
        QCOMPARE(outcome->text(), QStringLiteral("Copied 132 lines"));
        QCOMPARE(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 132);
        window.setCameraFilter(QStringLiteral("10.1.0.3"));
        // Another filter shows other lines: what was copied is no longer what is shown.
        QVERIFY(!outcome->isVisible());
        find<QPushButton>(&window, "copyAllButton")->click();
        QCOMPARE(outcome->text(), QStringLiteral("Copied 1 line"));

        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("connection-log.txt"));
        window.saveTo(file);
        QCOMPARE(outcome->text(), QStringLiteral("Saved to %1").arg(file));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(saved.readAll()), window.shownText());

        const QString nowhere = folder.filePath(QStringLiteral("missing/connection-log.txt"));
        window.saveTo(nowhere);
        QVERIFY(outcome->isVisible());
        QVERIFY2(outcome->text().startsWith(QStringLiteral("Not saved to %1: ").arg(nowhere)),
                 qPrintable(outcome->text()));
    }
};

QTEST_MAIN(ConnectionLogTest)
#include "ConnectionLogTest.moc"
