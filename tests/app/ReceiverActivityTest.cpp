// The activity: what the server's events mean for the user (counters,
// recent files, arriving files, notices, blocked addresses), on a fake boot
// timer and a fake clock.

#include "app/ReceiverActivity.h"
#include "FakeBootTimer.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

// Registering both types lets the data columns and QFETCH carry whole events, including the
// optional end in the arrivals rows.
Q_DECLARE_METATYPE(ServerEvent)
Q_DECLARE_METATYPE(std::optional<ServerEvent>)

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

constexpr int waitMilliseconds = 10000; // bound of every wait for something that must happen

// An activity on a boot timer the test fires and a clock the test sets.
struct Fixture {
    // The state is shared: the activity schedules through bootTimer, while the test reads
    // fake.timer->scheduled and fires the entries by hand, or switches the timer to real time.
    std::shared_ptr<FakeBootTimer::State> timer = std::make_shared<FakeBootTimer::State>();
    FakeBootTimer bootTimer{timer};
    // Members are built in the order they are declared, so the timer and the clock exist before
    // the activity that is given them. The tests move this clock by hand, for example in steps of
    // 250ms, to drive rates and waiting.
    ReceiverActivity::Monotonic::time_point clock{std::chrono::hours(1)};
    // The lambda reads the clock each time it is called, so a later change to fake.clock is seen
    // by the activity on its next event.
    ReceiverActivity activity{bootTimer, [this] {
                                  return clock;
                              }};
};

// The start time is a fixed system-clock value two hours past the epoch, apart from the monotonic
// fake clock; the rate test expects Arrival::started to equal it.
ServerEvent receiving(const std::string& name, const std::string& client, std::int64_t bytes) {
    return ServerEvent{ServerEvent::Receiving{name, client, bytes, Clock::time_point(std::chrono::hours(2))}};
}

// Joining name and client as name@client keeps two uploads of the same file name from different
// cameras apart in comparisons.
QStringList arrivingNames(const ReceiverActivity& activity) {
    QStringList names;
    for (const auto& arrival : activity.arrivals()) {
        names.append(arrival.name + QLatin1Char('@') + arrival.client);
    }
    return names;
}

// The name goes into both of the first two arguments of ReceivedFile::make, and the client is
// always 10.1.0.2. So a Received for A.JPG ends only the upload of A.JPG from 10.1.0.2.
ServerEvent received(const std::string& name, std::int64_t size) {
    return ServerEvent{ServerEvent::Received{ReceivedFile::make(name, name, size, "10.1.0.2")}};
}

// Uses the system clock, unlike the fake monotonic clock, because blocked clients are keyed to a
// system time_point.
ServerEvent blocked(const std::string& client, Clock::time_point until) {
    return ServerEvent{ServerEvent::Blocked{client, until}};
}

// The texts are returned in the activity's order, newest first, which is what the expected lists
// spell out.
QStringList noticeTexts(const ReceiverActivity& activity) {
    QStringList texts;
    for (const auto& notice : activity.notices()) {
        texts.append(notice.text);
    }
    return texts;
}

// The counts line up index by index with noticeTexts, so a merged notice shows as a count above 1
// at the same place.
QList<int> noticeCounts(const ReceiverActivity& activity) {
    QList<int> counts;
    for (const auto& notice : activity.notices()) {
        counts.append(notice.count);
    }
    return counts;
}

QStringList recentNames(const ReceiverActivity& activity) {
    QStringList names;
    for (const auto& file : activity.recentFiles()) {
        names.append(QString::fromStdString(file.name));
    }
    return names;
}

} // namespace

// A fresh Fixture in each test keeps notices, counters and timers from carrying over between tests
// and data rows.
class ReceiverActivityTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs one server event with the single notice text it must produce. The rows cover
    // each refusal, each TLS failure kind and each rejection kind.
    void noticeTextOfEachEvent_data() {
        using Kind = ServerEvent::Rejection::Kind;
        auto rejected = [](ServerEvent::Rejection rejection) {
            return ServerEvent{ServerEvent::Rejected{"IMG_0001.JPG", "10.1.0.2", std::move(rejection)}};
        };
        auto refused = [](ServerEvent::Refusal refusal) {
            return ServerEvent{ServerEvent::Refused{"10.1.0.2", refusal}};
        };
        QTest::addColumn<ServerEvent>("event");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password")
            << refused(ServerEvent::Refusal::wrongPassword) << "10.1.0.2: wrong user name or password.";
        // No camera connected holds the lock (it is blocked, or gone for now).
        QTest::newRow("other camera") << refused(ServerEvent::Refusal::otherCameraActive)
                                      << "10.1.0.2 refused: another camera holds the lock.";
        QTest::newRow("too many") << refused(ServerEvent::Refusal::tooManyConnections)
                                  << "10.1.0.2 refused: too many connections.";
        QTest::newRow("without encryption")
            << refused(ServerEvent::Refusal::encryptionRequired)
            << "10.1.0.2 tried to log in without encryption: set the camera’s server type to FTPS, or set "
               "Encryption to Allowed.";
        // The reason text appears in the notice only for Kind::other; the other kinds give fixed
        // advice. The data flag is true only in the hung-up row, whose text differs from the
        // rejected-certificate row.
        const auto tlsFailed = [](TlsFailure::Kind kind, const char* reason, bool data) {
            return ServerEvent{ServerEvent::TlsFailed{"10.1.0.2", TlsFailure{kind, reason}, data}};
        };
        QTest::newRow("certificate not trusted")
            << tlsFailed(TlsFailure::Kind::certificateRejected, "tlsv1 alert unknown ca", false)
            << "10.1.0.2: encrypted connection failed: the camera does not trust the certificate. Import the "
               "camera certificate (Settings, “Save Camera Certificate…”) into the camera.";
        QTest::newRow("old TLS only")
            << tlsFailed(TlsFailure::Kind::versionRefused, "unsupported protocol", false)
            << "10.1.0.2: encrypted connection failed: the camera offers only TLS versions older than 1.2, "
               "which are not safe. Update the camera’s firmware.";
        QTest::newRow("data connection hung up")
            << tlsFailed(TlsFailure::Kind::closedByClient, "unexpected eof while reading", true)
            << "10.1.0.2: encrypted connection failed: the camera ended the connection while it was being "
               "encrypted; it may not trust the certificate. Import the camera certificate (Settings, "
               "“Save Camera Certificate…”) into the camera.";
        QTest::newRow("other TLS failure") << tlsFailed(TlsFailure::Kind::other, "bad key share", false)
                                           << "10.1.0.2: encrypted connection failed: bad key share";
        QTest::newRow("file type") << rejected(ServerEvent::Rejection::of(Kind::fileType))
                                   << "IMG_0001.JPG: file type not accepted.";
        QTest::newRow("incomplete") << rejected(ServerEvent::Rejection::of(Kind::incomplete))
                                    << "IMG_0001.JPG: transfer cut off, not kept.";
        // Rejection::incomplete(true) gives a different text from of(Kind::incomplete): the file
        // arrived whole but failed the content check.
        QTest::newRow("content check failed")
            << rejected(ServerEvent::Rejection::incomplete(true))
            << "IMG_0001.JPG: arrived, but not a whole photo (content check), not kept.";
        QTest::newRow("too large") << rejected(ServerEvent::Rejection::of(Kind::tooLarge))
                                   << "IMG_0001.JPG: too large.";
        QTest::newRow("disk full") << rejected(ServerEvent::Rejection::of(Kind::diskFull))
                                   << "Disk full: IMG_0001.JPG not received.";
        // The system's error message is appended to the notice unchanged.
        QTest::newRow("write failed") << rejected(ServerEvent::Rejection::writeFailed("Input/output error"))
                                      << "IMG_0001.JPG not saved: Input/output error";
        QTest::newRow("drive removed") << rejected(ServerEvent::Rejection::of(Kind::driveRemoved))
                                       << "IMG_0001.JPG not received: the folder’s drive was removed.";
    }

    // With one event on an empty activity, exactly one notice with count 1 is expected, and
    // noticesChanged must fire only once.
    void noticeTextOfEachEvent() {
        QFETCH(ServerEvent, event);
        QFETCH(QString, text);
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        QSignalSpy changed(&activity, &ReceiverActivity::noticesChanged);
        activity.handle(event);
        QCOMPARE(noticeTexts(activity), QStringList{text});
        QCOMPARE(activity.notices().front().count, 1);
        QCOMPARE(changed.count(), 1);
    }

    // Five wrong passwords: four are refused, the fifth imposes the block;
    // the notice counts all five.
    void theWrongPasswordThatBlocksIsCountedToo() {
        // The four refusals merge into one notice with count 4. The Blocked event raises that
        // count to 5 rather than adding a notice of its own.
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        for (int i = 0; i < 4; ++i) {
            activity.handle(
                ServerEvent{ServerEvent::Refused{"10.1.0.7", ServerEvent::Refusal::wrongPassword}});
        }
        // The fake timer holds the scheduled end without firing it, so the client stays blocked
        // for the check below.
        activity.handle(blocked("10.1.0.7", Clock::now() + 60s));
        QCOMPARE(noticeTexts(activity), QStringList{"10.1.0.7: wrong user name or password."});
        QCOMPARE(noticeCounts(activity), QList<int>{5});
        QCOMPARE(activity.blockedClients().size(), std::size_t(1));
    }

    // "Connected" only while the camera holding the lock is connected.
    void otherCameraRefusalSaysWhetherTheLockHolderIsConnected() {
        // The same refusal is handled twice, and its text depends on whether the lock holder is
        // still connected.
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        const ServerEvent refused{ServerEvent::Refused{"10.1.0.3", ServerEvent::Refusal::otherCameraActive}};
        activity.handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        activity.handle(ServerEvent{ServerEvent::Locked{"10.1.0.2"}});
        activity.handle(refused);
        QCOMPARE(noticeTexts(activity), QStringList{"10.1.0.3 refused: another camera is connected."});
        // The lock holder's connection ends (it was blocked, or it is done for now): it still holds the lock.
        activity.handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        // Only the newest notice is checked here, because notices from earlier steps stay below
        // it.
        activity.handle(blocked("10.1.0.2", Clock::now() + 60s));
        activity.handle(refused);
        QCOMPARE(noticeTexts(activity).front(), "10.1.0.3 refused: another camera holds the lock.");
    }

    // A camera's encrypted control connection is known while it lasts and
    // after it ended (its last session was encrypted), until the camera logs
    // in unencrypted or the server starts or stops; each change is signalled once.
    void securedClientsFollowTheirConnections() {
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        QSignalSpy changed(&activity, &ReceiverActivity::securedClientsChanged);
        const ServerEvent secured{ServerEvent::Secured{"10.1.0.2", "TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"}};
        activity.handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        activity.handle(ServerEvent{ServerEvent::Connected{"10.1.0.3"}});
        activity.handle(secured);
        // The same Secured event a second time changes nothing, so the count stays at 1.
        activity.handle(secured);
        using Encryption = ReceiverActivity::Encryption;
        const std::map<QString, Encryption> expected{
            {"10.1.0.2", Encryption{"TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384"}}};
        QCOMPARE(activity.securedClients(), expected);
        QCOMPARE(changed.count(), 1);

        activity.handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.3"}});
        QCOMPARE(changed.count(), 1);
        activity.handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        // After the disconnect the entry stays, with its third field false, meaning the last
        // session was encrypted but has ended.
        const std::map<QString, Encryption> ended{
            {"10.1.0.2", Encryption{"TLSv1.2", "ECDHE-RSA-AES256-GCM-SHA384", false}}};
        QCOMPARE(activity.securedClients(), ended);
        QCOMPARE(changed.count(), 2);

        // Encrypted again: current again; a login of another camera changes nothing.
        activity.handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        activity.handle(secured);
        activity.handle(ServerEvent{ServerEvent::LoggedIn{"10.1.0.2"}});
        activity.handle(ServerEvent{ServerEvent::LoggedIn{"10.1.0.3"}});
        QCOMPARE(activity.securedClients(), expected);
        QCOMPARE(changed.count(), 3);

        // A later session logs in without encryption: its last session is not encrypted.
        activity.handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        activity.handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        // A new connection alone does not drop the ended entry; only the unencrypted login does.
        QCOMPARE(activity.securedClients(), ended);
        activity.handle(ServerEvent{ServerEvent::LoggedIn{"10.1.0.2"}});
        QVERIFY(activity.securedClients().empty());
        QCOMPARE(changed.count(), 5);

        activity.handle(secured);
        activity.clearConnections();
        QVERIFY(activity.securedClients().empty());
        QCOMPARE(changed.count(), 7);
    }

    // Trace of the last row: A, A merge into A(2); B, C, D and E fill five places; F pushes out
    // A(2); the second F merges into F(2). The row A B A shows that only neighbours merge.
    void noticesMergeInARowAndKeepFive_data() {
        QTest::addColumn<QStringList>("arrivals");
        QTest::addColumn<QStringList>("texts"); // newest first
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("A A A") << QStringList{"A", "A", "A"} << QStringList{"A"} << QList<int>{3};
        QTest::newRow("A B A") << QStringList{"A", "B", "A"} << QStringList{"A", "B", "A"}
                               << QList<int>{1, 1, 1};
        QTest::newRow("six distinct") << QStringList{"1", "2", "3", "4", "5", "6"}
                                      << QStringList{"6", "5", "4", "3", "2"} << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("a merged one pushed out")
            << QStringList{"A", "A", "B", "C", "D", "E", "F", "F"} << QStringList{"F", "E", "D", "C", "B"}
            << QList<int>{2, 1, 1, 1, 1};
    }

    // The front id is recorded before each add. A merged notice must keep it, and a new one must
    // differ; the first add compares against an empty optional.
    void noticesMergeInARowAndKeepFive() {
        QFETCH(QStringList, arrivals);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, counts);
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        std::set<Uuid> ids;
        std::size_t newOnes = 0;
        for (qsizetype i = 0; i < arrivals.size(); ++i) {
            std::optional<Uuid> front;
            if (!activity.notices().empty()) {
                front = activity.notices().front().id;
            }
            activity.addNotice(arrivals[i]);
            // A merged notice keeps its identity; a new one has a new identity.
            bool merged = i > 0 && arrivals[i] == arrivals[i - 1];
            newOnes += merged ? 0 : 1;
            QCOMPARE(activity.notices().front().id == front, merged);
            ids.insert(activity.notices().front().id);
        }
        QCOMPARE(noticeTexts(activity), texts);
        QCOMPARE(noticeCounts(activity), counts);
        // The set also keeps the ids of notices pushed out, so with six distinct texts it holds 6,
        // equal to newOnes.
        QCOMPARE(ids.size(), newOnes);

        activity.clear();
        QVERIFY(activity.notices().empty());
    }

    // Too little space on the folder's drive is one notice, on top when it
    // comes, with the figures of the latest report; Clear leaves it, and it
    // goes once there is enough again.
    void tooLittleFreeSpaceIsOneNoticeKeptUpToDate() {
        // The spy starts after the earlier notice is added, so the five signals come from: first
        // report, disk-full rejection, updated report, clear, and the report of enough space.
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        // The second FreeSpace field is the 500 MB needed. Bytes are shown as decimal megabytes
        // with one decimal, so 312'400'000 reads 312.4 MB.
        const auto space = [](std::int64_t available) {
            return ServerEvent{ServerEvent::FreeSpace{available, 500'000'000}};
        };
        // Counting notices with the freeSpace action shows that a second report updates the one
        // notice instead of adding another.
        const auto kept = [&activity] {
            return std::count_if(activity.notices().begin(), activity.notices().end(),
                                 [](const auto& notice) {
                                     return notice.action == ReceiverActivity::Notice::Action::freeSpace;
                                 });
        };
        activity.addNotice(QStringLiteral("earlier"));
        QSignalSpy changed(&activity, &ReceiverActivity::noticesChanged);

        activity.handle(space(312'400'000));
        QCOMPARE(noticeTexts(activity),
                 (QStringList{"Disk full: 312.4 MB free, 500.0 MB needed to receive photos.", "earlier"}));
        QCOMPARE(kept(), 1);
        activity.handle(ServerEvent{ServerEvent::Rejected{
            "IMG_0001.JPG", "10.1.0.2", ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::diskFull)}});
        activity.handle(space(12'000'000));
        // The updated free-space notice comes above the later rejection, so a new report moves it
        // back to the top.
        QCOMPARE(noticeTexts(activity),
                 (QStringList{"Disk full: 12.0 MB free, 500.0 MB needed to receive photos.",
                              "Disk full: IMG_0001.JPG not received.", "earlier"}));
        QCOMPARE(kept(), 1);

        activity.clear();
        QCOMPARE(noticeTexts(activity),
                 QStringList{"Disk full: 12.0 MB free, 500.0 MB needed to receive photos."});
        // Available space equal to the amount needed counts as enough, and removes the notice.
        activity.handle(space(500'000'000));
        QCOMPARE(noticeTexts(activity), QStringList());
        QCOMPARE(changed.count(), 5);
    }

    // Sizes 100 to 600 add up to 2100 bytes. All six files are counted, but only the five newest
    // are listed, newest first.
    void recentFilesKeepTheFiveNewest() {
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        for (int i = 1; i <= 6; ++i) {
            activity.handle(received("IMG_000" + std::to_string(i) + ".JPG", i * 100));
        }
        QCOMPARE(activity.receivedCount(), 6);
        QCOMPARE(activity.receivedBytes(), 2100);
        QCOMPARE(recentNames(activity), (QStringList{"IMG_0006.JPG", "IMG_0005.JPG", "IMG_0004.JPG",
                                                     "IMG_0003.JPG", "IMG_0002.JPG"}));
        // A kept file is no notice.
        QVERIFY(activity.notices().empty());

        activity.clear();
        QCOMPARE(activity.receivedCount(), 0);
        QCOMPARE(activity.receivedBytes(), 0);
        QVERIFY(activity.recentFiles().empty());
    }

    // A Rejected or Received event ends only the upload with that name and client. A Disconnected
    // event ends every upload of that camera, including B.JPG. An empty row stands for
    // clearArrivals, which ends all of them.
    void arrivalsEndOnEveryWayAnUploadEnds_data() {
        using Kind = ServerEvent::Rejection::Kind;
        auto rejected = [](ServerEvent::Rejection rejection) {
            return std::optional<ServerEvent>(
                ServerEvent{ServerEvent::Rejected{"A.JPG", "10.1.0.2", std::move(rejection)}});
        };
        QTest::addColumn<std::optional<ServerEvent>>("end"); // nothing: the server stopped
        QTest::addColumn<QStringList>("left");
        const QStringList others{"A.JPG@10.1.0.3", "B.JPG@10.1.0.2"};
        QTest::newRow("received") << std::optional<ServerEvent>(received("A.JPG", 1000)) << others;
        QTest::newRow("file type") << rejected(ServerEvent::Rejection::of(Kind::fileType)) << others;
        QTest::newRow("incomplete") << rejected(ServerEvent::Rejection::of(Kind::incomplete)) << others;
        QTest::newRow("too large") << rejected(ServerEvent::Rejection::of(Kind::tooLarge)) << others;
        QTest::newRow("disk full") << rejected(ServerEvent::Rejection::of(Kind::diskFull)) << others;
        QTest::newRow("write failed")
            << rejected(ServerEvent::Rejection::writeFailed("Input/output error")) << others;
        QTest::newRow("drive removed") << rejected(ServerEvent::Rejection::of(Kind::driveRemoved)) << others;
        QTest::newRow("camera gone") << std::optional<ServerEvent>(
                                            ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}})
                                     << QStringList{"A.JPG@10.1.0.3"};
        QTest::newRow("server stopped") << std::optional<ServerEvent>() << QStringList{};
    }

    // The fourth report updates the first row in place: it stays first with 5000 bytes, yet still
    // signals, so there are four signals for three rows. Each way of ending signals exactly once,
    // even when it removes several rows.
    void arrivalsEndOnEveryWayAnUploadEnds() {
        QFETCH(std::optional<ServerEvent>, end);
        QFETCH(QStringList, left);
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        QSignalSpy changed(&activity, &ReceiverActivity::arrivalsChanged);
        // One row per upload: the same name from another camera is another upload.
        activity.handle(receiving("A.JPG", "10.1.0.2", 0));
        activity.handle(receiving("A.JPG", "10.1.0.3", 0));
        activity.handle(receiving("B.JPG", "10.1.0.2", 0));
        activity.handle(receiving("A.JPG", "10.1.0.2", 5000));
        QCOMPARE(arrivingNames(activity),
                 (QStringList{"A.JPG@10.1.0.2", "A.JPG@10.1.0.3", "B.JPG@10.1.0.2"}));
        QCOMPARE(activity.arrivals().front().bytes, 5000);
        QCOMPARE(changed.count(), 4);

        if (end) {
            activity.handle(*end);
        } else {
            activity.clearArrivals();
        }
        QCOMPARE(arrivingNames(activity), left);
        QCOMPARE(changed.count(), 5);
    }

    // Rate trace: after twelve steps it is t=3.0s with 3'000'000 bytes, against 1'000'000 at
    // t=1.0s, which gives 2'000'000 bytes over 2s. The next report is at t=3.25s with 3'750'000
    // bytes, against 1'250'000 at t=1.25s, which gives 1'250'000 per second.
    void arrivalShowsItsRateAndWhenItWaits() {
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        activity.handle(receiving("A.JPG", "10.1.0.2", 0));
        const ReceiverActivity::Arrival& arrival = activity.arrivals().front();
        QCOMPARE(arrival.started, Clock::time_point(std::chrono::hours(2)));
        QCOMPARE(arrival.rate, 0.0);
        QVERIFY(!activity.isWaiting(arrival));

        // 1 MB/s, measured over the last two seconds of reports.
        for (int i = 1; i <= 12; ++i) {
            fake.clock += 250ms;
            activity.handle(receiving("A.JPG", "10.1.0.2", i * 250'000));
        }
        QCOMPARE(activity.arrivals().front().rate, 1'000'000.0);
        fake.clock += 250ms;
        activity.handle(receiving("A.JPG", "10.1.0.2", 13 * 250'000 + 500'000));
        QCOMPARE(activity.arrivals().front().rate, 1'250'000.0);

        // Reports without new bytes: waiting once more than five seconds passed since the last byte.
        for (int i = 0; i < 21; ++i) {
            fake.clock += 250ms;
            activity.handle(receiving("A.JPG", "10.1.0.2", 13 * 250'000 + 500'000));
            QCOMPARE(activity.isWaiting(activity.arrivals().front()), i >= 20);
        }
        QCOMPARE(activity.arrivals().front().rate, 0.0);
        // Bytes again: no longer waiting.
        activity.handle(receiving("A.JPG", "10.1.0.2", 4'000'000));
        QVERIFY(!activity.isWaiting(activity.arrivals().front()));
    }

    // Both ends stay scheduled. Firing the first keeps the client, because its stored end is now
    // the second; only firing the second removes it.
    void renewedBlockOutlivesTheFirstEnd() {
        Fixture fake;
        ReceiverActivity& activity = fake.activity;
        const auto first = Clock::now() + 60s;
        const auto second = first + 120s;
        activity.handle(blocked("10.1.0.2", first));
        activity.handle(blocked("10.1.0.2", second));
        QCOMPARE(fake.timer->scheduled, (std::vector<Clock::time_point>{first, second}));

        QVERIFY(fake.timer->fireNext());
        QCOMPARE(activity.blockedClients(), (std::map<QString, Clock::time_point>{{"10.1.0.2", second}}));
        QVERIFY(fake.timer->fireNext());
        QVERIFY(activity.blockedClients().empty());
    }

    // In real-time mode the fake timer waits on the real clock, so these checks depend on the
    // event loop running.
    void endedBlocksAreRemovedByTheBootTimer() {
        Fixture fake;
        fake.timer->mode = FakeBootTimer::Mode::realTime;
        ReceiverActivity& activity = fake.activity;

        // Already over: removed on the next turn of the event loop.
        activity.handle(blocked("10.1.0.2", Clock::now() - 1s));
        // Even a block that has already ended is listed right after handle; it is removed from the
        // event loop and not inside handle.
        QVERIFY(activity.blockedClients().contains("10.1.0.2"));
        QCoreApplication::processEvents();
        QVERIFY(activity.blockedClients().empty());

        // Ending soon: removed when it ends, not before.
        const auto until = Clock::now() + 200ms;
        activity.handle(blocked("10.1.0.3", until));
        QTRY_VERIFY_WITH_TIMEOUT(activity.blockedClients().empty(), waitMilliseconds);
        // The real clock has reached the block's end when it is found removed, which shows it was
        // not removed early.
        QVERIFY(Clock::now() >= until);
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop that processEvents, the
// QTRY waits and the boot timer need.
QTEST_GUILESS_MAIN(ReceiverActivityTest)
#include "ReceiverActivityTest.moc"
