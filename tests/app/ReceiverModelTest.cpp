// The receiver model on fake desktop services and a real FTP server on the
// loopback interface: settings and their persistence, starting and stopping,
// and what the server's events do to the model.

#include "app/ReceiverModel.h"
#include "FakePlatform.h"
#include "LogCapture.h"

#include "RemovableDrive.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"
#include "core/FileDescriptor.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

// QTest data columns and QVariant can carry only types registered with the meta-type system, so
// ServerEvent and ReceiverModel::PasswordState are declared here; the PasswordState column of
// passwordReadAnswers_data depends on this.
Q_DECLARE_METATYPE(ServerEvent)
Q_DECLARE_METATYPE(ReceiverModel::PasswordState)

namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// The QTRY_*_WITH_TIMEOUT macros poll and return as soon as their condition holds, so this bound
// only lengthens a failing test, never a passing one.
constexpr int waitMilliseconds = 10000; // bound of every wait for something that must happen

// Built once as a QString so isGeneratedPassword can test each character with QString::contains
// instead of converting per call.
const QString alphabet = QString::fromLatin1(CameraPassword::alphabet);

// True when the length is exactly CameraPassword::length and no character falls outside the
// alphabet; an empty string fails the length test. It cannot tell a generated password from a
// chosen one that meets both rules, so tests use it only where nobody set a password.
bool isGeneratedPassword(const QString& password) {
    return password.size() == CameraPassword::length &&
           std::all_of(password.begin(), password.end(), [](QChar c) { return alphabet.contains(c); });
}

// Gives a path the QString form that the tests both store under folderBookmark and compare against
// model->folder(), so both sides use the same text.
QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Value-initialising the struct zeroes sin_zero; htonl and htons put the loopback address and the
// port into network byte order, as bind and connect expect.
sockaddr_in loopbackAddress(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A TCP socket bound to `port` on every address (0: a free one), listening.
FileDescriptor listeningSocket(quint16 port) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into processes the tests start.
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopbackAddress(port);
    // Widened to INADDR_ANY so the port is held on every address, which is what makes a later bind
    // of the same port on the loopback by the server fail with "in use" in the failure tests.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Any failing step, socket creation, bind or listen, yields an empty descriptor, which callers
    // check with QVERIFY(taken) before reading its port.
    if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 1) != 0) {
        // An empty descriptor here is what callers such as startFailureShowsItsText test for
        // before relying on the held port.
        return {};
    }
    return socket;
}

// For a socket bound to port 0, getsockname reports the port the kernel picked; ntohs turns it
// back into host order. The call's result is not checked, so on failure the zeroed address yields
// 0.
quint16 boundPort(const FileDescriptor& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
    // Example: a kernel pick of 40000 is stored as htons(40000) in sin_port and comes back as
    // 40000 here.
    return ntohs(address.sin_port);
}

// A port no socket holds now: the kernel's pick, released again.
quint16 freePort() {
    // The port is read while the temporary listening socket still exists; the socket ends with the
    // full expression, before the caller gets the number.
    return boundPort(listeningSocket(0));
}

// A connect to a loopback port with no listener fails at once, so an empty result is how tests
// such as startTakesTheSleepInhibition confirm that the server stopped listening.
FileDescriptor connectToLoopback(quint16 port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopbackAddress(port);
    if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

// Settings a launch finds so that receiving can start on the loopback.
void prepareToReceive(FakePlatform& fake, const std::filesystem::path& folder, quint16 port) {
    *fake.interfaces = {FakePlatform::loopback()};
    // Stored as the path text, the same form chooseFolder saves, so the model restores it as it
    // would a user's choice.
    fake.preferences->stored.insert("folderBookmark", text(folder));
    // Stored as the given number; the model reads it back at launch, so each test can use its own
    // free port.
    fake.preferences->stored.insert("port", port);
}

// Every interface made here has exactly one address and the given name in both name fields, so it
// is a valid first choice and canStart can be true with it.
NetworkInterface ethernet(const std::string& name, const std::string& address) {
    // Passing "" as address (as firstChoiceIsAnInterfaceWithAnAddress does) still gives one entry,
    // which is why that test clears addresses afterwards.
    return NetworkInterface{name, name, NetworkInterface::Kind::ethernet, {address}};
}

ServerEvent received(const std::string& name, std::int64_t size) {
    return ServerEvent{ServerEvent::Received{ReceivedFile::make(name, name, size, "10.1.0.2")}};
}

// The until time point decides when the model's block ends; tests then fire the fake boot timer to
// reach that end without waiting.
ServerEvent blocked(const std::string& client, Clock::time_point until) {
    return ServerEvent{ServerEvent::Blocked{client, until}};
}

// Collects notice texts in the model's order, so comparisons check both content and order.
QStringList noticeTexts(const ReceiverModel& model) {
    QStringList texts;
    for (const auto& notice : model.activity().notices()) {
        texts.append(notice.text);
    }
    return texts;
}

// Collects names in the order the model keeps recent files, which eventsFromAnotherThread shows is
// newest first.
QStringList recentNames(const ReceiverModel& model) {
    QStringList names;
    for (const auto& file : model.activity().recentFiles()) {
        names.append(QString::fromStdString(file.name));
    }
    return names;
}

// True if any notice carries the retry action, regardless of its text; the keyring tests use it to
// tell a retry offer from a plain notice.
bool offersRetry(const ReceiverModel& model) {
    return std::any_of(model.activity().notices().begin(), model.activity().notices().end(),
                       [](const ReceiverActivity::Notice& notice) {
                           // Only this action counts; a waitingForUnlock notice, for example, has
                           // a different action and so reads as no retry offer.
                           return notice.action == ReceiverActivity::Notice::Action::retryPasswordRead;
                       });
}

// What the panel shows as "Receiving".
bool isReceiving(const ReceiverModel& model) {
    // Compares only the kind, so a failed status with any text and the stopped status both read as
    // not receiving.
    return model.status().kind == ReceiverModel::Status::Kind::running;
}

// The empty set that connectedClients is compared with after disconnections and stops.
const std::set<QString> none;

} // namespace

// Each private slot is one QTest case; a slot named with _data fills the rows its namesake runs
// once per row. Each case makes its own FakePlatform and model, so only the log configuration from
// initTestCase carries across cases.
class ReceiverModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before any case; turning the journal off applies to the whole run.
    void initTestCase() { Log::configure({.journal = false}); }

    // ---- Settings

    void firstLaunchWithEmptyPreferences() {
        // A fake with nothing stored and no credential item: every setting must come from the
        // registered defaults.
        FakePlatform fake;
        *fake.interfaces = {ethernet("eth0", "192.168.2.1"), ethernet("eth1", "192.168.3.1")};
        // Launching reads preferences and the credential store, picks an interface and may start;
        // all the checks below look at what launch alone did.
        auto model = fake.launch();

        QCOMPARE(model->port(), 2121);
        QCOMPARE(model->username(), "camera");
        QVERIFY(model->acceptRAW());
        QVERIFY(model->lockToFirstCamera());
        QVERIFY(!model->startOnLaunch());
        QVERIFY(!model->folder());
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        // A fresh password, handed to the credential store at once.
        QVERIFY2(isGeneratedPassword(model->password()), qPrintable(model->password()));
        // The credential store holding the same value shows the generated password was written at
        // launch, not kept only in memory.
        QCOMPARE(fake.credentials->password, model->password());
        // The first interface is chosen and saved; nothing else is written.
        QCOMPARE(model->interfaceName(), "eth0");
        // keys() listing only "interface" shows the defaults were registered, not stored, and the
        // password went to the credential store rather than the preferences.
        QCOMPARE(fake.preferences->stored.keys(), QStringList{"interface"});
        QCOMPARE(fake.preferences->stored.value("interface"), "eth0");
        // The five defaults, registered once, before anything was read.
        QCOMPARE(fake.preferences->registrations, 1);
        // The map the model handed to the fake's default registration; QVariantMap::keys() returns
        // keys in sorted order, hence the alphabetical list below.
        const QVariantMap& defaults = fake.preferences->defaults;
        QCOMPARE(defaults.keys(),
                 (QStringList{"acceptRAW", "lockToFirstCamera", "port", "startOnLaunch", "username"}));
        QCOMPARE(defaults.value("port").toLongLong(), 2121);
        QCOMPARE(defaults.value("username").toString(), "camera");
        QCOMPARE(defaults.value("acceptRAW").toBool(), true);
        QCOMPARE(defaults.value("lockToFirstCamera").toBool(), true);
        QCOMPARE(defaults.value("startOnLaunch").toBool(), false);
    }

    void savedSettingsAreLoaded() {
        // The folder exists, so the restored bookmark resolves and any refusal to start must come
        // from the interface.
        TempDirectory folder;
        FakePlatform fake;
        *fake.interfaces = {ethernet("eth0", "192.168.2.1")};
        // Each value differs from its default, so every check below proves the stored value was
        // read; port 70000 and the empty username probe the range check and the missing-key rule.
        fake.preferences->stored = {
            {"interface", "eth9"},
            {"port", 70000},
            {"username", ""},
            {"acceptRAW", false},
            {"lockToFirstCamera", false},
            {"startOnLaunch", true},
            {"folderBookmark", text(folder.path())},
        };
        fake.credentials->password = "saved pass";
        // Captures log lines from here on, so exactly the launch's single port complaint is
        // expected.
        LogCapture log;
        auto model = fake.launch();

        // A chosen interface that is not listed stays chosen, and cannot be used.
        QCOMPARE(model->interfaceName(), "eth9");
        // selectedInterface is empty because eth9 is not in the listed interfaces, while
        // interfaceName keeps the stored choice.
        QVERIFY(!model->selectedInterface());
        // No server could listen on a stored port out of range: the default serves.
        QCOMPARE(model->port(), 2121);
        QCOMPARE(log.lines(), QStringList{"error: Stored port 70000 is not one of 1-65535; using 2121"});
        // An empty user name is a saved value: the default applies only to a missing key.
        QCOMPARE(model->username(), "");
        QCOMPARE(model->password(), "saved pass");
        QVERIFY(!model->acceptRAW());
        QVERIFY(!model->lockToFirstCamera());
        QVERIFY(model->startOnLaunch());
        QCOMPARE(model->folder(), text(folder.path()));
        // Folder and password are present, so the unlisted interface is what keeps start off.
        QVERIFY(!model->canStart());
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        // startOnLaunch is stored true, yet no inhibition was ever taken: the launch did not start
        // receiving with an unusable interface.
        QCOMPARE(fake.sleepInhibitor->taken, 0);
    }

    void passwordAtLaunch_data() {
        QTest::addColumn<QVariant>("stored"); // in the credential store; invalid: none
        QTest::addColumn<QVariant>("legacy"); // under the old preferences key; invalid: none
        QTest::addColumn<bool>("storeAvailable");
        QTest::addColumn<QString>("expected"); // "generated": a generated one
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("legacyKeyStays");

        // The sentinel "generated" stands for "any password isGeneratedPassword accepts", since a
        // generated value cannot be predicted.
        const QString generated = "generated";
        // Trace of one row: store holds kept1234, no legacy key, store available, so kept1234 is
        // used, nothing is written and no legacy key exists to stay.
        QTest::newRow("stored password used")
            << QVariant("kept1234") << QVariant() << true << "kept1234" << 0 << false;
        QTest::newRow("empty stored password replaced")
            << QVariant("") << QVariant() << true << generated << 1 << false;
        QTest::newRow("no password anywhere") << QVariant() << QVariant() << true << generated << 1 << false;
        // A legacy password with the store available is written once to the store and its
        // preferences key removed, so legacyKeyStays is false.
        QTest::newRow("legacy password moved to the store")
            << QVariant() << QVariant("legacy99") << true << "legacy99" << 1 << false;
        // With the store unavailable the legacy value is used from memory; the key stays so a
        // later launch can still move it.
        QTest::newRow("legacy password serves from memory while the store can't be read")
            << QVariant() << QVariant("legacy99") << false << "legacy99" << 0 << true;
        // A stored password wins; the legacy key is left alone rather than removed, so
        // legacyKeyStays is true.
        QTest::newRow("legacy password ignored beside a stored one")
            << QVariant("kept1234") << QVariant("legacy99") << true << "kept1234" << 0 << true;
        // No store and no legacy value give an empty password and zero writes, and passwordState
        // is unreadable.
        QTest::newRow("no store: no password until one is set, and nothing written")
            << QVariant() << QVariant() << false << "" << 0 << false;
    }

    // Builds the fake from the row, launches once, then checks the password, the store writes, the
    // state and the legacy key.
    void passwordAtLaunch() {
        QFETCH(QVariant, stored);
        QFETCH(QVariant, legacy);
        QFETCH(bool, storeAvailable);
        QFETCH(QString, expected);
        QFETCH(int, writes);
        QFETCH(bool, legacyKeyStays);

        FakePlatform fake;
        // An invalid QVariant means no item at all; QVariant("") is valid and stores an empty
        // item, which the model replaces with a generated password.
        if (stored.isValid()) {
            fake.credentials->password = stored.toString();
        }
        if (legacy.isValid()) {
            fake.preferences->stored.insert("password", legacy);
        }
        // With available false the fake cannot be read, so the model must not generate or write
        // anything.
        fake.credentials->available = storeAvailable;
        auto model = fake.launch();

        if (expected == "generated") {
            QVERIFY2(isGeneratedPassword(model->password()), qPrintable(model->password()));
        } else {
            QCOMPARE(model->password(), expected);
        }
        QCOMPARE(fake.credentials->writes, writes);
        // The state depends only on whether the store could be read: known when it could,
        // unreadable when it could not.
        QCOMPARE(model->passwordState(), storeAvailable ? ReceiverModel::PasswordState::known
                                                        : ReceiverModel::PasswordState::unreadable);
        if (storeAvailable) {
            // When the store is readable it ends up holding the password the model uses, whether
            // read from it, moved into it or generated.
            QCOMPARE(fake.credentials->password, model->password());
        }
        // The legacy key is removed exactly when its value was moved into the store.
        QCOMPARE(fake.preferences->stored.contains("password"), legacyKeyStays);
        if (legacyKeyStays) {
            QCOMPARE(fake.preferences->stored.value("password"), legacy);
        }
    }

    // What each answer of the credential store does at launch. Only "found"
    // and "no item" say what the store holds; after any other answer the
    // stored item is never written over, no password serves that nobody
    // chose, and a notice offers to read it again.
    void passwordReadAnswers_data() {
        // The fake's answer for the launch read: "found", "noItem", "locked", "failed" or "none"
        // for an answer that never comes.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("password"); // "generated": a generated one
        QTest::addColumn<ReceiverModel::PasswordState>("state");
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("retryOffered");

        using State = ReceiverModel::PasswordState;
        // Only found and noItem give state known; the other three leave the password empty.
        QTest::newRow("item found") << "found"
                                    << "stored pw" << State::known << 0 << false;
        QTest::newRow("no item") << "noItem"
                                 << "generated" << State::known << 1 << false;
        QTest::newRow("locked") << "locked"
                                << "" << State::unreadable << 0 << true;
        // Failed is produced by making the store unavailable, as the test below sets up.
        QTest::newRow("read error or time limit") << "failed"
                                                  << "" << State::unreadable << 0 << true;
        QTest::newRow("no answer yet") << "none"
                                       << "" << State::reading << 0 << false;
    }

    // Each row launches with startOnLaunch set and a usable folder, interface and free port, so
    // whether receiving starts depends only on the password answer.
    void passwordReadAnswers() {
        QFETCH(QString, answer);
        QFETCH(QString, password);
        QFETCH(ReceiverModel::PasswordState, state);
        QFETCH(int, writes);
        QFETCH(bool, retryOffered);

        TempDirectory folder;
        FakePlatform fake;
        // A fresh free port per row keeps rows from colliding with each other's servers.
        prepareToReceive(fake, folder.path(), freePort());
        fake.preferences->stored.insert("startOnLaunch", true);
        // Every answer but noItem has an item in the store, so a write over it would show as a
        // changed stored password.
        if (answer != "noItem") {
            fake.credentials->password = "stored pw";
        }
        // The three flags map the answer names to fake behaviour: locked refuses, unavailable
        // fails, held keeps the answer back for the rest of the row.
        fake.credentials->locked = answer == "locked";
        fake.credentials->available = answer != "failed";
        fake.credentials->held = answer == "none";
        LogCapture log;
        auto model = fake.launch();

        // Exactly one read per launch whatever the answer; the model does not read again on its
        // own.
        QCOMPARE(fake.credentials->reads, 1);
        QCOMPARE(model->passwordState(), state);
        if (password == "generated") {
            QVERIFY2(isGeneratedPassword(model->password()), qPrintable(model->password()));
            QCOMPARE(fake.credentials->password, model->password());
        } else {
            QCOMPARE(model->password(), password);
        }
        QCOMPARE(fake.credentials->writes, writes);
        // For answers that found or hid an item, the stored item must still be "stored pw", so no
        // fallback value overwrote it.
        if (answer != "noItem") {
            QCOMPARE(fake.credentials->password, "stored pw");
        }
        QCOMPARE(offersRetry(*model), retryOffered);
        // One log line exactly when a retry is offered: the failure is logged once, the other
        // answers are silent.
        QCOMPARE(log.lines().size(), retryOffered ? 1 : 0);
        // Start-when-opened goes ahead only with a password someone chose.
        QCOMPARE(model->canStart(), !password.isEmpty());
        // startOnLaunch is stored, so launch already started receiving exactly when the password
        // is non-empty; a second start changes nothing either way.
        QCOMPARE(isReceiving(*model), !password.isEmpty());
        model->start();
        QCOMPARE(isReceiving(*model), !password.isEmpty());
    }

    void lockedKeyringIsReadAgainOnceUnlocked() {
        // A real folder and port are set, so canStart later depends only on the password.
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.credentials->password = "stored pw";
        fake.credentials->locked = true;
        // The locked store answers the launch read with a refusal, giving state unreadable.
        auto model = fake.launch();
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
        QVERIFY(offersRetry(*model));
        QCOMPARE(noticeTexts(*model),
                 QStringList{"The keyring is locked, so the camera password can’t be read. "
                             "Unlock it and try again."});

        // Still locked: the same, one notice.
        model->retryPasswordRead();
        // The retry's read may complete on a later turn of the event loop, so the count is polled
        // rather than checked at once.
        QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->reads, 2, waitMilliseconds);
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::unreadable,
                                  waitMilliseconds);
        // The second refusal does not add a second notice; the one notice keeps standing for the
        // same cause.
        QCOMPARE(model->activity().notices().size(), std::size_t{1});
        // Clearing the activity keeps the notice while its cause lasts.
        model->activity().clear();
        QVERIFY(offersRetry(*model));

        // A password set meanwhile serves from memory and is not written.
        model->setPassword("for now");
        QVERIFY(model->canStart());
        QCOMPARE(fake.credentials->writes, 0);

        // Unlocked: the keyring's password is the one, and nothing was written over it.
        fake.credentials->locked = false;
        // The spy starts after "for now" was set, so its single signal is the change from "for
        // now" to the keyring's "stored pw".
        QSignalSpy passwordChanged(model.get(), &ReceiverModel::passwordChanged);
        model->retryPasswordRead();
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::known,
                                  waitMilliseconds);
        QCOMPARE(model->password(), "stored pw");
        // One signal: the read value replaced the in-memory one once and nothing else changed the
        // password.
        QCOMPARE(passwordChanged.count(), 1);
        // The notice went away with its cause, even though the activity was not cleared.
        QVERIFY(model->activity().notices().empty());
        QCOMPARE(fake.credentials->writes, 0);
        QCOMPARE(fake.credentials->password, "stored pw");

        // From now on a change is written.
        model->setPassword("new pw");
        // The write goes through the credential store's asynchronous path, so the stored value is
        // polled.
        QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->password, std::optional<QString>("new pw"),
                                  waitMilliseconds);
    }

    // The keyring's unlock prompt shows: the read waits for the user as long
    // as it takes, the panel says so, and the answer counts whenever it comes.
    void lockedKeyringWaitsForItsPrompt_data() {
        // Both ways the prompt can end: the user unlocks or dismisses it.
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("unlocked") << true;
        QTest::newRow("dismissed") << false;
    }
    void lockedKeyringWaitsForItsPrompt() {
        QFETCH(bool, unlocked);
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.preferences->stored.insert("startOnLaunch", true);
        fake.credentials->password = "stored pw";
        fake.credentials->locked = true;
        // A locked store that prompts makes the state waitingForUnlock instead of unreadable, and
        // no retry is offered since the read is still pending.
        fake.credentials->prompts = true;
        auto model = fake.launch();
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::waitingForUnlock);
        QCOMPARE(noticeTexts(*model), QStringList{"The keyring waits to be unlocked. The camera password is "
                                                  "read as soon as you unlock it."});
        QVERIFY(!offersRetry(*model));
        // Receiving must not start on an empty password while the prompt is open, although
        // startOnLaunch is stored.
        QVERIFY(!model->canStart());
        // The notice stays while the prompt does.
        model->activity().clear();
        // The waiting notice stays after clear because its cause, the open prompt, lasts.
        QCOMPARE(model->activity().notices().size(), std::size_t{1});

        // answerPrompt returns true only if a prompt was pending, confirming the read had been
        // waiting on it.
        QVERIFY(fake.credentials->answerPrompt(unlocked));
        // Neither answer writes to the store: unlocking reads the item, dismissing leaves it
        // unread.
        QCOMPARE(fake.credentials->writes, 0);
        if (unlocked) {
            QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::known);
            QCOMPARE(model->password(), "stored pw");
            QVERIFY(model->activity().notices().empty());
            // "Start receiving when opened" was waiting: it goes on by itself.
            QVERIFY(isReceiving(*model));
        } else {
            // A dismissed prompt ends in the same state and notice as a plain locked keyring,
            // offering a retry.
            QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
            QCOMPARE(noticeTexts(*model),
                     QStringList{"The keyring is locked, so the camera password can’t be read. "
                                 "Unlock it and try again."});
            QVERIFY(!isReceiving(*model));
        }
    }

    // A read that fails when no item exists: once the store answers, the
    // password the user set meanwhile is the one it keeps.
    void passwordSetWhileUnreadableIsStoredWhenThereIsNoItem() {
        // Launch with the store unavailable, so the password is empty and state unreadable.
        FakePlatform fake;
        fake.credentials->available = false;
        auto model = fake.launch();
        model->setPassword("chosen pw");
        // Made readable with no item stored, so the retry's read answers "no item".
        fake.credentials->available = true;
        model->retryPasswordRead();
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::known,
                                  waitMilliseconds);
        // Instead of generating one, the model writes the password chosen while unreadable, since
        // nobody chose any other.
        QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->password, std::optional<QString>("chosen pw"),
                                  waitMilliseconds);
        QCOMPARE(model->password(), "chosen pw");
    }

    // The store answers later; the model is there at once, and receiving waits.
    void launchDoesNotWaitForTheStore() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.preferences->stored.insert("startOnLaunch", true);
        fake.credentials->password = "stored pw";
        // held keeps the launch read unanswered, giving state reading.
        fake.credentials->held = true;
        auto model = fake.launch();
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::reading);
        QVERIFY(!model->canStart());
        model->start(); // not the switch's doing here: receiving must wait all the same
        QVERIFY(!isReceiving(*model));
        // Stopping here leaves the first model idle before it is replaced.
        model->stop();

        // Assigning replaces and destroys the first model; the spy below watches only the second
        // one, launched with the store still held.
        model = fake.launch();
        QSignalSpy stateChanged(model.get(), &ReceiverModel::passwordStateChanged);
        // release lets a held answer through and returns true only if one was waiting.
        QVERIFY(fake.credentials->release());
        QCOMPARE(model->password(), "stored pw");
        // One state change for the answered read; startOnLaunch then starts receiving without
        // another call.
        QCOMPARE(stateChanged.count(), 1);
        QVERIFY(isReceiving(*model));
    }

    // One write at a time; changes made during a write are written after it, the latest only.
    void passwordWritesFollowEachOther() {
        FakePlatform fake;
        fake.credentials->password = "stored pw";
        auto model = fake.launch();
        // Holding the store after launch leaves the launch read answered and keeps every following
        // write pending.
        fake.credentials->held = true;
        model->setPassword("one");
        model->setPassword("two");
        model->setPassword("three");
        // Only the first set started a write; "two" and "three" wait behind it, so writes counts
        // started writes.
        QCOMPARE(fake.credentials->writes, 1);
        // Releasing the first write stores "one" and starts the next write with the latest waiting
        // value; "two" is never written.
        QVERIFY(fake.credentials->release());
        QCOMPARE(fake.credentials->password, "one");
        QCOMPARE(fake.credentials->writes, 2);
        QVERIFY(fake.credentials->release());
        QCOMPARE(fake.credentials->password, "three");
        // Nothing is left waiting after "three", so release finds no held operation.
        QVERIFY(!fake.credentials->release());
        QCOMPARE(model->password(), "three");
    }

    void refusedWriteKeepsThePasswordForThisRun() {
        FakePlatform fake;
        fake.credentials->password = "stored pw";
        LogCapture log;
        auto model = fake.launch();
        // Locked after launch: the read succeeded, and every later write is refused.
        fake.credentials->locked = true;
        model->setPassword("new pw");
        model->setPassword("newer pw");
        // inFlight 0 means both writes have finished, so the log and notices below are complete.
        QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->inFlight, 0, waitMilliseconds);
        QCOMPARE(model->password(), "newer pw");
        QCOMPARE(fake.credentials->password, "stored pw");
        // Two refused writes give one log line and one notice, not one per write.
        QCOMPARE(log.lines(),
                 QStringList{"error: Camera password not saved in the keyring, kept for this run only: "
                             "refused"});
        QCOMPARE(
            noticeTexts(*model),
            QStringList{"The camera password couldn’t be saved in the keyring; it works until you quit."});
    }

    // Every draw must pass isGeneratedPassword, every alphabet character must appear somewhere in
    // all the draws, and none of the characters in the literal "01ilo" may appear.
    void makePasswordDrawsFromTheWholeAlphabetOnly() {
        // 30000 draws: each of the 31 characters is expected about 970 times.
        QString seen;
        for (int i = 0; i < 3000; ++i) {
            QString password = CameraPassword::make();
            QVERIFY2(isGeneratedPassword(password), qPrintable(password));
            seen += password;
        }
        for (QChar c : alphabet) {
            QVERIFY2(seen.contains(c), qPrintable(QString("never drawn: ") + c));
        }
        for (QChar c : QStringLiteral("01ilo")) {
            QVERIFY(!seen.contains(c));
        }
    }

    // Launch picks eth0 and saves it, so the removal below has a key to remove.
    void absentInterfaceNameRemovesItsKey() {
        FakePlatform fake;
        *fake.interfaces = {ethernet("eth0", "192.168.2.1")};
        auto model = fake.launch();
        QCOMPARE(fake.preferences->stored.value("interface"), "eth0");

        QSignalSpy changed(model.get(), &ReceiverModel::interfaceNameChanged);
        // nullopt means no interface chosen; the model removes the key rather than storing an
        // empty name.
        model->setInterfaceName(std::nullopt);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!fake.preferences->stored.contains("interface"));
        // The first model is destroyed before the next launch so only one model uses the fake at a
        // time.
        model.reset();

        // The next launch starts with none chosen (and, with nothing listed, removes the key again).
        fake.interfaces->clear();
        model = fake.launch();
        QVERIFY(!model->interfaceName());
        QVERIFY(!fake.preferences->stored.contains("interface"));
        // The last recorded write carries no value, showing the relaunch issued a removal again
        // instead of writing anything.
        QVERIFY(!fake.preferences->writes.back().value);
    }

    void portIsSavedAsGivenAndClampedInTheConfiguration_data() {
        QTest::addColumn<qint64>("port");
        QTest::addColumn<int>("configured");
        // The model keeps the qint64 exactly as set and stores it so; only the server
        // configuration clamps to 0..65535, e.g. 70000 becomes 65535 and -1 becomes 0.
        QTest::newRow("above the range") << qint64{70000} << 65535;
        QTest::newRow("negative") << qint64{-1} << 0;
        QTest::newRow("far below") << qint64{-5000000000} << 0;
        QTest::newRow("highest") << qint64{65535} << 65535;
        QTest::newRow("lowest") << qint64{0} << 0;
        QTest::newRow("usual") << qint64{2121} << 2121;
    }

    void portIsSavedAsGivenAndClampedInTheConfiguration() {
        QFETCH(qint64, port);
        QFETCH(int, configured);
        TempDirectory folder;
        FakePlatform fake;
        // A fixed stored port is fine here because the test never starts a server.
        prepareToReceive(fake, folder.path(), 2121);
        auto model = fake.launch();

        model->setPort(port);
        QCOMPARE(model->port(), port);
        QCOMPARE(fake.preferences->stored.value("port").toLongLong(), port);
        // configuration() is present only when folder, interface and password are all known;
        // prepareToReceive supplies the first two and launch the password.
        auto configuration = model->configuration();
        QVERIFY(configuration);
        QCOMPARE(configuration->port, configured);
        QCOMPARE(configuration->interfaceName, "lo");
        QCOMPARE(configuration->folder, folder.path());
        QCOMPARE(configuration->username, "camera");
        QCOMPARE(QString::fromStdString(configuration->password), model->password());
        // The limits keep their defaults.
        ServerConfiguration defaults("lo", configuration->port, folder.path(), "camera",
                                     configuration->password, true, true);
        QCOMPARE(*configuration, defaults);
    }

    void storedPortOutOfRangeReadsAsTheDefault_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qint64>("port");
        // Any stored value that is not a number in 1..65535 reads as 2121, including 0 which the
        // setter accepts; 1 and 65535 are kept as stored.
        QTest::newRow("zero") << QVariant(0) << qint64{2121};
        QTest::newRow("negative") << QVariant(-21) << qint64{2121};
        QTest::newRow("above 65535") << QVariant(70000) << qint64{2121};
        QTest::newRow("not a number") << QVariant("ftp") << qint64{2121};
        QTest::newRow("lowest") << QVariant(1) << qint64{1};
        QTest::newRow("highest") << QVariant(65535) << qint64{65535};
    }

    void storedPortOutOfRangeReadsAsTheDefault() {
        QFETCH(QVariant, stored);
        QFETCH(qint64, port);
        FakePlatform fake;
        fake.preferences->stored.insert("port", stored);
        LogCapture log;
        auto model = fake.launch();
        QCOMPARE(model->port(), port);
        // Before any start listeningPort reports the configured port, which for valid values
        // equals port().
        QCOMPARE(model->listeningPort(), port);
        // A log line appears exactly for the rows that fell back to 2121; no row stores 2121
        // itself.
        QCOMPARE(log.lines().size(), port == 2121 ? 1 : 0);
        // Read as the default, not written over.
        QCOMPARE(fake.preferences->stored.value("port"), stored);
    }

    // What the camera must be given: the port the server has bound.
    void listeningPortIsTheBoundOne() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), 2121);
        auto model = fake.launch();
        // Before starting, listeningPort reports the clamped configured value: 70000 gives 65535.
        model->setPort(70000);
        QCOMPARE(model->listeningPort(), 65535);
        model->setPort(0); // the kernel's pick
        // 0 is reported as 0 until a server has bound and the kernel has chosen a port.
        QCOMPARE(model->listeningPort(), 0);
        model->start();
        QVERIFY(isReceiving(*model));
        // After start it is the bound port, and the connect below proves a server listens there.
        QVERIFY(model->listeningPort() > 0);
        FileDescriptor control = connectToLoopback(static_cast<quint16>(model->listeningPort()));
        QVERIFY(control);
    }

    void equalAssignmentSavesWithoutNotifying() {
        FakePlatform fake;
        *fake.interfaces = {ethernet("eth0", "192.168.2.1")};
        auto model = fake.launch();
        ReceiverModel& m = *model;

        // One row per setting: the signal that must fire, the preferences key to count writes of,
        // and two assignments, one of the current value and one of a different value.
        struct Case {
            const char* name;
            void (ReceiverModel::*signal)();
            // An empty key sends the counting to the credential store, used by the password row.
            QString key; // empty: the credential store
            std::function<void()> assignSame;
            std::function<void()> assignOther;
        };
        const std::vector<Case> cases{
            {"interface", &ReceiverModel::interfaceNameChanged, "interface",
             [&] { m.setInterfaceName(m.interfaceName()); },
             [&] {
                 m.setInterfaceName("eth1");
             }},
            {"port", &ReceiverModel::portChanged, "port", [&] { m.setPort(m.port()); },
             [&] {
                 m.setPort(2122);
             }},
            {"username", &ReceiverModel::usernameChanged, "username", [&] { m.setUsername(m.username()); },
             [&] {
                 m.setUsername("nikon");
             }},
            {"password", &ReceiverModel::passwordChanged, "", [&] { m.setPassword(m.password()); },
             [&] {
                 m.setPassword("other pass");
             }},
            {"acceptRAW", &ReceiverModel::acceptRAWChanged, "acceptRAW",
             [&] { m.setAcceptRAW(m.acceptRAW()); },
             [&] {
                 m.setAcceptRAW(!m.acceptRAW());
             }},
            {"lockToFirstCamera", &ReceiverModel::lockToFirstCameraChanged, "lockToFirstCamera",
             [&] { m.setLockToFirstCamera(m.lockToFirstCamera()); },
             [&] {
                 m.setLockToFirstCamera(!m.lockToFirstCamera());
             }},
            {"startOnLaunch", &ReceiverModel::startOnLaunchChanged, "startOnLaunch",
             [&] { m.setStartOnLaunch(m.startOnLaunch()); },
             [&] {
                 m.setStartOnLaunch(!m.startOnLaunch());
             }},
        };
        for (const Case& c : cases) {
            // Picks the counter per row: credential writes for the password, the key's own write
            // count otherwise.
            auto writes = [&] {
                return c.key.isEmpty() ? fake.credentials->writes : fake.preferences->writesOf(c.key);
            };
            QSignalSpy spy(model.get(), c.signal);
            int before = writes();
            // Assigning the current value still writes once, but emits no change signal.
            c.assignSame();
            QVERIFY2(writes() == before + 1, c.name);
            QVERIFY2(spy.count() == 0, c.name);
            // The credential store takes one write at a time.
            QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->inFlight, 0, waitMilliseconds);
            c.assignOther();
            // A different value writes again and emits exactly one signal, making the totals two
            // writes and one signal per row.
            QVERIFY2(writes() == before + 2, c.name);
            QVERIFY2(spy.count() == 1, c.name);
        }
        QCOMPARE(fake.preferences->stored.value("interface"), "eth1");
        QCOMPARE(fake.preferences->stored.value("port").toLongLong(), 2122);
        QCOMPARE(fake.preferences->stored.value("username"), "nikon");
        QTRY_COMPARE_WITH_TIMEOUT(fake.credentials->password, std::optional<QString>("other pass"),
                                  waitMilliseconds);
        // The boolean rows flipped their defaults, so acceptRAW and lockToFirstCamera end false
        // and startOnLaunch true.
        QCOMPARE(fake.preferences->stored.value("acceptRAW"), false);
        QCOMPARE(fake.preferences->stored.value("lockToFirstCamera"), false);
        QCOMPARE(fake.preferences->stored.value("startOnLaunch"), true);
    }

    void chosenFolderIsSavedAndRestored() {
        TempDirectory folder;
        FakePlatform fake;
        LogCapture log;
        // Nothing is stored, so the picker's current folder starts empty.
        auto model = fake.launch();
        QSignalSpy changed(model.get(), &ReceiverModel::folderChanged);

        fake.folderPicker->answer = text(folder.path());
        model->chooseFolder();
        // The picker's prompt and message are fixed texts the model passes on each call.
        QCOMPARE(fake.folderPicker->prompt, "Choose");
        QCOMPARE(fake.folderPicker->message, "Photos from the camera go into this folder.");
        QCOMPARE(fake.folderPicker->current, std::nullopt);
        QCOMPARE(model->folder(), text(folder.path()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fake.preferences->stored.value("folderBookmark"), text(folder.path()));

        // The chooser opens at the folder; cancelling changes nothing.
        fake.folderPicker->answer.reset();
        // A reset answer stands for cancelling; the model keeps its folder and writes nothing.
        model->chooseFolder();
        QCOMPARE(fake.folderPicker->asked, 2);
        // The second call opens the picker at the folder chosen before.
        QCOMPARE(fake.folderPicker->current, text(folder.path()));
        QCOMPARE(model->folder(), text(folder.path()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fake.preferences->writesOf("folderBookmark"), 1);
        model.reset();

        // A relaunch on the same fake restores the saved folder without logging anything.
        model = fake.launch();
        QCOMPARE(model->folder(), text(folder.path()));
        QCOMPARE(log.lines(), QStringList());
    }

    void unsavableFolderServesThisRunOnly() {
        TempDirectory saved;
        TempDirectory gone;
        // A path inside an existing temporary directory that was never created, so it is not a
        // folder when the model tries to save it.
        const QString goneFolder = text(gone.path() / "removed");
        FakePlatform fake;
        fake.preferences->stored.insert("folderBookmark", text(saved.path()));
        LogCapture log;
        auto model = fake.launch();

        // The picker answers a folder that is gone before it can be saved.
        fake.folderPicker->answer = goneFolder;
        model->chooseFolder();
        // The model still uses the picked path for this run even though saving failed.
        QCOMPARE(model->folder(), goneFolder);
        // The earlier saved value stays, so the next launch falls back to it.
        QCOMPARE(fake.preferences->stored.value("folderBookmark"), text(saved.path()));
        QCOMPARE(log.lines(), QStringList{"error: Bookmark not saved: " + goneFolder + " is not a folder."});
    }

    void deletedFolderIsAbsentWithOneLogLine() {
        // The path is taken inside a scope that ends before launch, so the stored bookmark names a
        // folder the test expects to be gone.
        QString deleted;
        {
            TempDirectory folder;
            deleted = text(folder.path());
        }
        FakePlatform fake;
        fake.preferences->stored.insert("folderBookmark", deleted);
        LogCapture log;
        auto model = fake.launch();

        // An unresolvable bookmark gives no folder and exactly one log line.
        QVERIFY(!model->folder());
        QCOMPARE(log.lines(), QStringList{"error: Folder bookmark could not be resolved"});
        // Kept, so that every launch tries it again until a folder is chosen.
        QCOMPARE(fake.preferences->stored.value("folderBookmark"), deleted);
    }

    void loginItemChangesAndFailureIsLogged() {
        FakePlatform fake;
        LogCapture log;
        auto model = fake.launch();

        // Enabling succeeds: the fake's state and the model's report agree and nothing is logged.
        model->setLoginItem(true);
        QVERIFY(fake.loginItem->enabled);
        QVERIFY(model->isLoginItemEnabled());
        QCOMPARE(log.lines(), QStringList());

        // With a failure text set, the fake refuses the change; the model reports the unchanged
        // state and logs the text behind the "Login item:" prefix.
        fake.loginItem->failure = "autostart folder is read-only";
        model->setLoginItem(false);
        QVERIFY(model->isLoginItemEnabled());
        QCOMPARE(log.lines(), QStringList{"error: Login item: autostart folder is read-only"});
    }

    // ---- Receiving

    void startTakesTheSleepInhibitionAndClearsClientsAndLock() {
        TempDirectory folder;
        FakePlatform fake;
        const quint16 port = freePort();
        prepareToReceive(fake, folder.path(), port);
        auto model = fake.launch();
        // Events handled before start leave a connected client and a lock that a successful start
        // must clear.
        model->handle(ServerEvent{ServerEvent::Connected{"10.9.9.9"}});
        model->handle(ServerEvent{ServerEvent::Locked{"10.9.9.9"}});
        QVERIFY(model->canStart());

        QSignalSpy statusChanged(model.get(), &ReceiverModel::statusChanged);
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        // Exactly one status signal for the change from stopped to running.
        QCOMPARE(statusChanged.count(), 1);
        QVERIFY(isReceiving(*model));
        QCOMPARE(model->activity().connectedClients(), none);
        QVERIFY(!model->activity().lockedClient());
        // The inhibition is taken once, with the reason text the model gives, and is still held.
        QCOMPARE(fake.sleepInhibitor->reasons, QStringList{"Receiving photos"});
        QCOMPARE(fake.sleepInhibitor->live, 1);

        // The server listens for real, and its events reach the model.
        FileDescriptor camera = connectToLoopback(port);
        QVERIFY(camera);
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients(), std::set<QString>{"127.0.0.1"},
                                  waitMilliseconds);
        // Dropping the descriptor closes the connection, and the server's disconnection event
        // empties the set.
        camera.reset();
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients(), none, waitMilliseconds);

        model->stop();
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        QCOMPARE(fake.sleepInhibitor->live, 0);
        // After stop nothing listens on the port any more, and the inhibition was released.
        QVERIFY(!connectToLoopback(port));
    }

    void startWhileRunningDoesNothing() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        auto model = fake.launch();
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::running());

        QSignalSpy statusChanged(model.get(), &ReceiverModel::statusChanged);
        // Starting again while running emits nothing and takes no second inhibition: taken counts
        // inhibitions ever taken, live those still held.
        model->start();
        // A second server on the same port would have failed with "in use".
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        QCOMPARE(statusChanged.count(), 0);
        QCOMPARE(fake.sleepInhibitor->taken, 1);
        QCOMPARE(fake.sleepInhibitor->live, 1);
    }

    void startWithoutFolderOrInterfaceDoesNothing_data() {
        QTest::addColumn<bool>("folderSaved");
        // An empty name stores no interface key, so the model picks from the list on its own.
        QTest::addColumn<QString>("interfaceName"); // empty: none chosen
        QTest::addColumn<bool>("listed");           // the loopback is listed
        QTest::addColumn<bool>("withAddress");      // the listed loopback has its address
        // Each row spoils one precondition: no folder, an empty list, a stored name not listed, or
        // the loopback listed without an address.
        QTest::newRow("no folder") << false << "lo" << true << true;
        QTest::newRow("no interface listed") << true << "" << false << true;
        QTest::newRow("chosen interface gone") << true << "eth7" << true << true;
        QTest::newRow("chosen port without an address yet") << true << "lo" << true << false;
    }

    void startWithoutFolderOrInterfaceDoesNothing() {
        QFETCH(bool, folderSaved);
        QFETCH(QString, interfaceName);
        QFETCH(bool, listed);
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        if (!folderSaved) {
            fake.preferences->stored.remove("folderBookmark");
        }
        if (!interfaceName.isEmpty()) {
            fake.preferences->stored.insert("interface", interfaceName);
        }
        // withAddress is false only in a row where the loopback is listed, so front() below never
        // runs on an empty list.
        QFETCH(bool, withAddress);
        if (!listed) {
            fake.interfaces->clear();
        }
        if (!withAddress) {
            fake.interfaces->front().addresses.clear();
        }
        auto model = fake.launch();
        // canStart is false, and start below must do nothing: no status signal, no inhibition.
        QVERIFY(!model->canStart());

        QSignalSpy statusChanged(model.get(), &ReceiverModel::statusChanged);
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        QCOMPARE(statusChanged.count(), 0);
        QVERIFY(!isReceiving(*model));
        QCOMPARE(fake.sleepInhibitor->taken, 0);
    }

    void startFailureShowsItsText_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("port in use") << "port";
        QTest::newRow("folder read-only") << "folder";
        QTest::newRow("interface unknown to the system") << "interface";
    }

    void startFailureShowsItsText() {
        QFETCH(QString, cause);
        TempDirectory writable;
        // A 1 MiB tmpfs remounted read-only serves as a folder that exists but cannot be written
        // to.
        TmpfsMount readOnly(1 << 20);
        readOnly.remountReadOnly();
        // Kept open for the whole test, so its port stays taken while the model tries to bind it.
        FileDescriptor taken = listeningSocket(0);
        QVERIFY(taken);
        const quint16 takenPort = boundPort(taken);

        FakePlatform fake;
        // The setup works as it is; each row then spoils exactly one thing.
        prepareToReceive(fake, writable.path(), freePort());
        QString expected;
        if (cause == "port") {
            fake.preferences->stored.insert("port", takenPort);
            expected = "Port " + QString::number(takenPort) + " is in use.";
        } else if (cause == "folder") {
            fake.preferences->stored.insert("folderBookmark", text(readOnly.path()));
            expected = "The folder can’t be written to.";
        } else {
            // The name carries the process id so no real interface has it; its address keeps
            // canStart true so only the server's start can fail.
            const std::string unknown = "pel-no" + std::to_string(::getpid());
            *fake.interfaces = {ethernet(unknown, "10.77.0.1")};
            expected = "The network isn’t available.";
        }
        auto model = fake.launch();
        // A client recorded before the start, which a failed start must leave in place.
        model->handle(ServerEvent{ServerEvent::Connected{"10.9.9.9"}});
        QVERIFY(model->canStart());

        QSignalSpy statusChanged(model.get(), &ReceiverModel::statusChanged);
        model->start();
        // The failure becomes the status with its text, emitted once, and no inhibition is taken.
        QCOMPARE(model->status(), ReceiverModel::Status::failed(expected));
        QCOMPARE(statusChanged.count(), 1);
        QVERIFY(!isReceiving(*model));
        QCOMPARE(fake.sleepInhibitor->taken, 0);
        // Nothing else changes.
        QCOMPARE(model->activity().connectedClients(), std::set<QString>{"10.9.9.9"});

        // Stop from failed goes back to stopped.
        model->stop();
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
    }

    void stopClearsClientsLockAndBlocksButKeepsTheActivity() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        auto model = fake.launch();
        model->start();
        QVERIFY(isReceiving(*model));
        model->handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        // A lock, a block, a finished file, a rejection and an upload in progress are all set up
        // while running.
        model->handle(ServerEvent{ServerEvent::Locked{"10.1.0.2"}});
        model->handle(blocked("10.1.0.3", Clock::now() + 60s));
        model->handle(received("IMG_0001.JPG", 4000));
        model->handle(ServerEvent{ServerEvent::Rejected{
            "notes.txt", "10.1.0.2", ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::fileType)}});
        model->handle(ServerEvent{ServerEvent::Receiving{"IMG_0002.JPG", "10.1.0.2", 100, Clock::now()}});
        // The in-progress upload shows as the only arrival.
        QCOMPARE(model->activity().arrivals().size(), std::size_t{1});

        model->stop();
        // Nothing arrives at a stopped server.
        QVERIFY(model->activity().arrivals().empty());
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        QVERIFY(!isReceiving(*model));
        QCOMPARE(fake.sleepInhibitor->live, 0);
        QCOMPARE(model->activity().connectedClients(), none);
        QVERIFY(!model->activity().lockedClient());
        QVERIFY(model->activity().blockedClients().empty());
        QCOMPARE(model->activity().receivedCount(), 1);
        QCOMPARE(model->activity().receivedBytes(), 4000);
        QCOMPARE(recentNames(*model), QStringList{"IMG_0001.JPG"});
        QCOMPARE(noticeTexts(*model), (QStringList{"notes.txt: file type not accepted.",
                                                   "10.1.0.3: wrong user name or password."}));

        // Late events of the stopped server still apply; the block's end finds nothing.
        QSignalSpy clientsChanged(&model->activity(), &ReceiverActivity::connectedClientsChanged);
        QSignalSpy blocksChanged(&model->activity(), &ReceiverActivity::blockedClientsChanged);
        // A disconnection for a client already cleared by stop changes nothing, so no signal
        // fires.
        model->handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        // fireNext fires the timer that ends the block and returns true only if one was pending;
        // the block is already gone, so no signal fires.
        QVERIFY(fake.bootTimer->fireNext());
        QCOMPARE(clientsChanged.count(), 0);
        QCOMPARE(blocksChanged.count(), 0);
    }

    // ---- The folder's drive

    void removedDriveStopsReceivingUntilItIsBack_data() {
        QTest::addColumn<bool>("lazy");
        QTest::addColumn<bool>("removeMountPoint");
        // Rows cover plain and lazy unmounts, with the mount point left or removed afterwards.
        QTest::newRow("plain, mount point left") << false << false;
        QTest::newRow("plain, mount point removed") << false << true;
        QTest::newRow("lazy, mount point left") << true << false;
        QTest::newRow("lazy, mount point removed") << true << true;
    }

    void removedDriveStopsReceivingUntilItIsBack() {
        QFETCH(bool, lazy);
        QFETCH(bool, removeMountPoint);
        RemovableDrive drive;
        FakePlatform fake;
        const quint16 port = freePort();
        // The folder is the drive's mount point, so unmounting takes the folder's drive away while
        // receiving.
        prepareToReceive(fake, drive.mountPoint(), port);
        auto model = fake.launch();
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::running());

        drive.unmount(lazy ? RemovableDrive::Unmount::lazy : RemovableDrive::Unmount::plain,
                      removeMountPoint);
        const auto removed = ReceiverModel::Status::failed("The folder’s drive was removed.");
        // Polled because the model learns of the removal on its own, not through any call of the
        // test.
        QTRY_COMPARE_WITH_TIMEOUT(model->status(), removed, waitMilliseconds);
        QVERIFY(!isReceiving(*model));
        QCOMPARE(fake.sleepInhibitor->live, 0);
        // The server was stopped for real and the inhibition released, not just the status
        // changed.
        QVERIFY(!connectToLoopback(port));

        // Not while the drive is away: the folder's path would lead to the disk beneath.
        model->start();
        // start is refused while the drive is away and the status keeps the removal text.
        QCOMPARE(model->status(), removed);
        QVERIFY(!isReceiving(*model));

        drive.mount();
        // With the drive back, start works again on the same port.
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        QVERIFY(connectToLoopback(port));
        model->stop();
    }

    // Said at once when receiving starts, through the real server's look at
    // a small disk (the minimum is 500 MB); gone when receiving stops.
    void tooLittleFreeSpaceIsSaidWhileReceiving() {
        // A 4 MiB tmpfs, 4 194 304 bytes: the notice below prints it as 4.2 MB, so MB here counts
        // a million bytes, and 500.0 MB matches the 500 000 000 in the late event below.
        TmpfsMount disk(4 << 20);
        FakePlatform fake;
        prepareToReceive(fake, disk.path(), freePort());
        auto model = fake.launch();
        // Keeps only free-space notices so other notices cannot disturb the count.
        const auto lowSpaceNotices = [&model] {
            QStringList texts;
            for (const auto& notice : model->activity().notices()) {
                if (notice.action == ReceiverActivity::Notice::Action::freeSpace) {
                    texts.append(notice.text);
                }
            }
            return texts;
        };
        model->start();
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        // Polled because the server's free-space report arrives from its own thread after start
        // returns.
        QTRY_COMPARE_WITH_TIMEOUT(lowSpaceNotices().size(), 1, waitMilliseconds);
        QCOMPARE(lowSpaceNotices(),
                 QStringList{"Disk full: 4.2 MB free, 500.0 MB needed to receive photos."});

        model->stop();
        // Stopping removes the free-space notice along with its cause.
        QCOMPARE(lowSpaceNotices(), QStringList());
        // A report of the stopped server that comes late changes nothing.
        model->handle(ServerEvent{ServerEvent::FreeSpace{4'000'000, 500'000'000}});
        QCOMPARE(lowSpaceNotices(), QStringList());
    }

    void startOnLaunch_data() {
        QTest::addColumn<bool>("folderSaved");
        QTest::addColumn<bool>("receiving");
        // With a folder, startOnLaunch starts and holds one inhibition; without one, the model
        // stays stopped and takes none.
        QTest::newRow("with a folder") << true << true;
        QTest::newRow("without a folder") << false << false;
    }

    void startOnLaunch() {
        QFETCH(bool, folderSaved);
        QFETCH(bool, receiving);
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        if (!folderSaved) {
            fake.preferences->stored.remove("folderBookmark");
        }
        fake.preferences->stored.insert("startOnLaunch", true);
        auto model = fake.launch();

        QCOMPARE(isReceiving(*model), receiving);
        QCOMPARE(model->status(),
                 receiving ? ReceiverModel::Status::running() : ReceiverModel::Status::stopped());
        QCOMPARE(fake.sleepInhibitor->live, receiving ? 1 : 0);
    }

    // At login the network often comes up after the application: receiving
    // starts when the saved interface does, unless the user has used the
    // Receive switch since launch.
    void startOnLaunchWaitsForTheSavedInterface_data() {
        QTest::addColumn<bool>("startOnLaunch");
        // "" leaves the switch alone; "off" only stops; "on and off" tries a start, which cannot
        // succeed without the loopback, then stops; either use cancels the waiting start.
        QTest::addColumn<QString>("switchUsed"); // "", "off" or "on and off"
        QTest::addColumn<bool>("receiving");
        QTest::newRow("switch untouched") << true << "" << true;
        QTest::newRow("switched off meanwhile") << true << "off" << false;
        QTest::newRow("switched on and off meanwhile") << true << "on and off" << false;
        QTest::newRow("start when opened is off") << false << "" << false;
    }

    void startOnLaunchWaitsForTheSavedInterface() {
        QFETCH(bool, startOnLaunch);
        QFETCH(QString, switchUsed);
        QFETCH(bool, receiving);
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        // The saved interface is lo, but only eth0 is listed at launch, so nothing can start yet.
        fake.preferences->stored.insert("interface", "lo");
        fake.preferences->stored.insert("startOnLaunch", startOnLaunch);
        *fake.interfaces = {ethernet("eth0", "192.168.2.1")};
        auto model = fake.launch();
        QVERIFY(!isReceiving(*model));
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());

        if (switchUsed == "on and off") {
            // A start that finds lo missing does nothing, yet still counts as using the switch.
            model->start();
        }
        if (!switchUsed.isEmpty()) {
            model->stop();
        }
        // Another interface changes first: nothing to start on yet.
        fake.interfaces->push_back(ethernet("eth1", "192.168.3.1"));
        // eth1 is not the saved interface, so its arrival must not start receiving.
        fake.networkMonitor->notify();
        // The list is refreshed on a later turn of the event loop, so the count is polled.
        QTRY_COMPARE_WITH_TIMEOUT(model->interfaces().size(), std::size_t{2}, waitMilliseconds);
        QVERIFY(!isReceiving(*model));

        fake.interfaces->push_back(FakePlatform::loopback());
        // The saved interface appears; only the untouched-switch row with startOnLaunch set begins
        // receiving.
        fake.networkMonitor->notify();
        QTRY_COMPARE_WITH_TIMEOUT(model->interfaces().size(), std::size_t{3}, waitMilliseconds);
        QCOMPARE(isReceiving(*model), receiving);
        QCOMPARE(fake.sleepInhibitor->live, receiving ? 1 : 0);

        if (receiving) {
            // Once started, it is the user's again: a stop stays a stop.
            model->stop();
            // A later network change must not restart after the user's stop; the wait and
            // processEvents give any queued refresh its turn first.
            fake.networkMonitor->notify();
            QTest::qWait(50);
            QCoreApplication::processEvents();
            QVERIFY(!isReceiving(*model));
        }
    }

    // A start that fails (another program holds the port) is not the end of
    // the wait: the next network change tries again.
    void startOnLaunchTriesAgainAfterAFailedStart() {
        TempDirectory folder;
        FileDescriptor taken = listeningSocket(0);
        QVERIFY(taken);
        // The port is held by this test's socket, so the launch's automatic start fails with "in
        // use".
        const quint16 takenPort = boundPort(taken);
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), takenPort);
        fake.preferences->stored.insert("startOnLaunch", true);
        auto model = fake.launch();
        QCOMPARE(model->status(),
                 ReceiverModel::Status::failed("Port " + QString::number(takenPort) + " is in use."));
        QVERIFY(!isReceiving(*model));

        // Assigning an empty descriptor drops the held socket and frees the port.
        taken = FileDescriptor();
        fake.networkMonitor->notify();
        // The next network change retries the waiting start, now succeeding on the same port.
        QTRY_VERIFY_WITH_TIMEOUT(isReceiving(*model), waitMilliseconds);
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        QCOMPARE(model->listeningPort(), takenPort);
        QCOMPARE(fake.sleepInhibitor->live, 1);
    }

    void networkChangeRefreshesTheListOnALaterTurn() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.interfaces->clear();
        auto model = fake.launch();
        // The network monitor was started once, at launch.
        QCOMPARE(fake.networkMonitor->starts, 1);
        QVERIFY(!model->interfaceName());

        // The interface appears: chosen and saved, but not inside the notification.
        *fake.interfaces = {FakePlatform::loopback()};
        fake.networkMonitor->notify();
        // Right after notify the list is still the old, empty one: the refresh runs on a later
        // turn, not inside the notification.
        QVERIFY(model->interfaces().empty());
        QTRY_COMPARE_WITH_TIMEOUT(model->interfaces().size(), std::size_t{1}, waitMilliseconds);
        // The first interface to appear is chosen and saved, as at launch.
        QCOMPARE(model->interfaceName(), "lo");
        QCOMPARE(fake.preferences->stored.value("interface"), "lo");

        // It goes while receiving: only the list changes.
        model->start();
        QVERIFY(isReceiving(*model));
        QSignalSpy interfacesChanged(model.get(), &ReceiverModel::interfacesChanged);
        fake.interfaces->clear();
        fake.networkMonitor->notify();
        // While running, the interface's disappearance changes the list once and nothing else:
        // status stays running and the choice stays lo.
        QTRY_COMPARE_WITH_TIMEOUT(interfacesChanged.count(), 1, waitMilliseconds);
        QVERIFY(model->interfaces().empty());
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        QCOMPARE(model->interfaceName(), "lo");
        QVERIFY(!model->selectedInterface());
        // With lo no longer listed there is no usable interface, so a new start would be refused.
        QVERIFY(!model->canStart());

        // A notification after the model is gone reaches nothing.
        model.reset();
        // The model is destroyed first; this notification must not reach it.
        fake.networkMonitor->notify();
        QCoreApplication::processEvents();
    }

    // The chosen interface's link: from the list, or looked up when the
    // list leaves it out (cable out and no address).
    void chosenLinkFollowsTheListAndTheLookUp_data() {
        // How the loopback appears in the list: "" means not listed at all.
        QTest::addColumn<QString>(
            "listed"); // the loopback in the list: "", "ready", "no address", "cable out"
        // What the look-up returns for lo when the list leaves it out; "" means not found.
        QTest::addColumn<QString>(
            "unlisted"); // what the look-up finds when not listed: "", "cable out", "ready"
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("canStart");
        using Link = ReceiverModel::Link;
        // Trace: listed ready gives Link::ready; listed without address gives noAddress and no
        // start; listed with carrier off but address kept gives cableOut and still allows a start.
        QTest::newRow("ready") << "ready"
                               << "" << int(Link::ready) << true;
        QTest::newRow("no address yet") << "no address"
                                        << "" << int(Link::noAddress) << false;
        QTest::newRow("cable out, address kept") << "cable out"
                                                 << "" << int(Link::cableOut) << true;
        // Unlisted and found without carrier or address: cableOut, but no start since there is no
        // address.
        QTest::newRow("cable out, address gone") << ""
                                                 << "cable out" << int(Link::cableOut) << false;
        QTest::newRow("down or gone") << ""
                                      << "" << int(Link::none) << false;
        // An unlisted port the look-up finds ready still gives none: the look-up only counts for a
        // pulled cable.
        QTest::newRow("up, yet never listed") << ""
                                              << "ready" << int(Link::none) << false;
    }

    void chosenLinkFollowsTheListAndTheLookUp() {
        QFETCH(QString, listed);
        QFETCH(QString, unlisted);
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.preferences->stored.insert("interface", "lo");
        // Builds the loopback in the named state: "no address" clears its addresses, "cable out"
        // drops carrier, anything else leaves it ready.
        const auto loopback = [](const QString& state) {
            NetworkInterface link = FakePlatform::loopback();
            if (state == "no address") {
                link.addresses.clear();
            } else if (state == "cable out") {
                link.carrier = false;
            }
            return link;
        };
        if (!listed.isEmpty()) {
            *fake.interfaces = {loopback(listed)};
        } else {
            fake.interfaces->clear();
        }
        if (!unlisted.isEmpty()) {
            NetworkInterface found = loopback(unlisted);
            if (unlisted == "cable out") {
                found.addresses.clear(); // as NetworkManager leaves a port whose cable was pulled
            }
            // The unlisted map is keyed by interface name; the model looks there only when the
            // list lacks the chosen name.
            fake.unlisted->insert({"lo", found});
        }
        auto model = fake.launch();
        QTEST(int(model->chosenLink()), "link");
        QTEST(model->canStart(), "canStart");
        // chosenInterface is present exactly when the link is not none.
        QCOMPARE(model->chosenInterface().has_value(), model->chosenLink() != ReceiverModel::Link::none);
    }

    // A pulled cable or a lost address while receiving: the server stays
    // on (it serves again once the link is back), the link says why
    // nothing arrives, and every change is told.
    void receivingWaitsThroughALinkThatComesAndGoes() {
        TempDirectory folder;
        FakePlatform fake;
        prepareToReceive(fake, folder.path(), freePort());
        fake.preferences->stored.insert("interface", "lo");
        auto model = fake.launch();
        model->start();
        QVERIFY(isReceiving(*model));
        QCOMPARE(model->chosenLink(), ReceiverModel::Link::ready);
        QSignalSpy interfacesChanged(model.get(), &ReceiverModel::interfacesChanged);

        // Each step sets the list and the look-up result, then expects a link state while
        // receiving continues.
        struct Step {
            const char* what;
            std::vector<NetworkInterface> listed;
            std::optional<NetworkInterface> unlisted;
            ReceiverModel::Link link;
        };
        NetworkInterface cableOut = FakePlatform::loopback();
        cableOut.carrier = false;
        NetworkInterface cableOutNoAddress = cableOut;
        cableOutNoAddress.addresses.clear();
        NetworkInterface noAddress = FakePlatform::loopback();
        noAddress.addresses.clear();
        // The sequence runs cable pulled, address dropped, cable back without address, address
        // back, and port gone, covering every link value.
        const std::vector<Step> steps{
            {"cable pulled", {cableOut}, std::nullopt, ReceiverModel::Link::cableOut},
            {"its address removed", {}, cableOutNoAddress, ReceiverModel::Link::cableOut},
            {"cable back, no address yet", {noAddress}, std::nullopt, ReceiverModel::Link::noAddress},
            {"address back", {FakePlatform::loopback()}, std::nullopt, ReceiverModel::Link::ready},
            {"port gone", {}, std::nullopt, ReceiverModel::Link::none},
        };
        for (const Step& step : steps) {
            const int before = interfacesChanged.count();
            *fake.interfaces = step.listed;
            // Cleared every step so a look-up result from an earlier step cannot leak into the
            // next.
            fake.unlisted->clear();
            if (step.unlisted) {
                fake.unlisted->insert({"lo", *step.unlisted});
            }
            fake.networkMonitor->notify();
            // Each change must emit interfacesChanged at least once; the refresh comes on a later
            // turn, hence the polling.
            QTRY_VERIFY2_WITH_TIMEOUT(interfacesChanged.count() > before, step.what, waitMilliseconds);
            QVERIFY2(model->chosenLink() == step.link, step.what);
            QVERIFY2(isReceiving(*model), step.what);
            // Through every step the inhibition stays held, since the server keeps running.
            QCOMPARE(fake.sleepInhibitor->live, 1);
        }
    }

    // A port whose address is still to come is listed, but the first
    // choice goes to one a camera can reach now.
    void firstChoiceIsAnInterfaceWithAnAddress() {
        FakePlatform fake;
        // ethernet() gives one empty address, so clearing makes it a port with no address at all.
        NetworkInterface waiting = ethernet("eth0", "");
        waiting.addresses.clear();
        *fake.interfaces = {waiting, ethernet("eth1", "192.168.3.1")};
        // With eth1 reachable, eth0 is skipped though listed first.
        QCOMPARE(fake.launch()->interfaceName(), "eth1");
        *fake.interfaces = {waiting};
        // The first launch saved eth1; clearing preferences lets the second launch choose afresh.
        fake.preferences->stored.clear();
        // With no interface that has an address, the first listed one is chosen anyway.
        QCOMPARE(fake.launch()->interfaceName(), "eth0");
    }

    void workspaceIsAskedOnlyWithWhatItNeeds() {
        TempDirectory folder;
        FakePlatform fake;
        auto model = fake.launch();
        // Without a folder neither call reaches the workspace.
        model->revealFolder();
        model->openInMainApplication();
        QVERIFY(!model->mainApplicationURL());
        QCOMPARE(fake.workspace->revealed, QStringList());

        fake.folderPicker->answer = text(folder.path());
        model->chooseFolder();
        model->revealFolder();
        // With a folder, reveal passes it on, but opening does nothing while no main application
        // is known.
        model->openInMainApplication();
        QCOMPARE(fake.workspace->revealed, QStringList{text(folder.path())});
        QCOMPARE(fake.workspace->opened, QStringList());

        // Setting a main application makes its URL known and lets the open call pass the folder
        // on.
        fake.workspace->mainApplication = "/usr/share/applications/org.pellicor.Pellicor.desktop";
        QCOMPARE(model->mainApplicationURL(), fake.workspace->mainApplication);
        model->openInMainApplication();
        QCOMPARE(fake.workspace->opened, QStringList{text(folder.path())});
    }

    void unblockAndServeNextCamera() {
        FakePlatform fake;
        auto model = fake.launch();
        // Blocked with a 60 s end time, so the end stays pending on the fake boot timer.
        model->handle(blocked("10.1.0.3", Clock::now() + 60s));
        model->handle(ServerEvent{ServerEvent::Locked{"10.1.0.2"}});

        // unblock removes the block at once; serveNextCamera drops the lock so another camera may
        // be served.
        model->unblock("10.1.0.3");
        QVERIFY(model->activity().blockedClients().empty());
        model->serveNextCamera();
        QVERIFY(!model->activity().lockedClient());

        // The block's end comes later and finds nothing to remove.
        QSignalSpy blocksChanged(&model->activity(), &ReceiverActivity::blockedClientsChanged);
        // fireNext fires the pending block end; with the block already gone, no signal fires.
        QVERIFY(fake.bootTimer->fireNext());
        QCOMPARE(blocksChanged.count(), 0);
    }

    // ---- Server events

    void twoConnectionsFromOneAddressShowAsOne() {
        FakePlatform fake;
        auto model = fake.launch();
        QSignalSpy changed(&model->activity(), &ReceiverActivity::connectedClientsChanged);
        model->handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        // Clients form a set of addresses, so the second connection from the same address neither
        // adds an entry nor emits.
        model->handle(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
        QCOMPARE(model->activity().connectedClients(), std::set<QString>{"10.1.0.2"});
        QCOMPARE(changed.count(), 1);
        // The first disconnection removes it although the other connection is open.
        model->handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        QCOMPARE(model->activity().connectedClients(), none);
        model->handle(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
        // Two signals in all: the first connection and the first disconnection; the second
        // disconnection finds nothing to remove.
        QCOMPARE(changed.count(), 2);
    }

    void eventsFromAnotherThreadApplyInOrderOnTheMainThread() {
        FakePlatform fake;
        auto model = fake.launch();
        QThread* mainThread = QThread::currentThread();
        bool allOnMainThread = true;
        // Records whether every receivedCountChanged signal is emitted on the thread that runs the
        // test.
        connect(&model->activity(), &ReceiverActivity::receivedCountChanged, this,
                [&] { allOnMainThread = allOnMainThread && QThread::currentThread() == mainThread; });

        constexpr int count = 200;
        // The callback the server would call from its threads; here a plain std::thread calls it
        // 206 times.
        auto callback = model->eventCallback();
        std::thread server([&] {
            for (int i = 1; i <= count; ++i) {
                callback(received("IMG_" + std::to_string(i) + ".JPG", i));
            }
            callback(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
            callback(ServerEvent{ServerEvent::Disconnected{"10.1.0.2"}});
            callback(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
            for (const char* name : {"A.TXT", "B.TXT", "A.TXT"}) {
                callback(ServerEvent{ServerEvent::Rejected{
                    name, "10.1.0.2", ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::fileType)}});
            }
        });
        // After join every call has returned, yet none was applied, as the next check shows.
        server.join();
        // The callback only queued them.
        QCOMPARE(model->activity().receivedCount(), 0);

        // The three rejections come last, so three notices mean everything queued before them was
        // applied.
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().notices().size(), std::size_t{3}, waitMilliseconds);
        QVERIFY(allOnMainThread);
        QCOMPARE(model->activity().receivedCount(), count);
        // Sizes 1..200 sum to 200 × 201 / 2 = 20100 bytes.
        QCOMPARE(model->activity().receivedBytes(), count * (count + 1) / 2);
        // Only five recent files are kept, newest first, so the last five sent appear reversed.
        QCOMPARE(recentNames(*model),
                 (QStringList{"IMG_200.JPG", "IMG_199.JPG", "IMG_198.JPG", "IMG_197.JPG", "IMG_196.JPG"}));
        // Connected, Disconnected, Connected applied in order end with the client connected.
        QCOMPARE(model->activity().connectedClients(), std::set<QString>{"10.1.0.2"});
        // The repeated A.TXT rejection gives a second notice of its own, in arrival order.
        QCOMPARE(noticeTexts(*model),
                 (QStringList{"A.TXT: file type not accepted.", "B.TXT: file type not accepted.",
                              "A.TXT: file type not accepted."}));
    }

    void eventsAfterTheModelIsGoneAreDropped() {
        FakePlatform fake;
        auto model = fake.launch();
        auto callback = model->eventCallback();

        // Queued, never applied: the model goes first.
        for (int i = 0; i < 100; ++i) {
            // A hundred events queued while the model lives and never applied.
            callback(received("IMG_0001.JPG", 1));
        }
        model.reset();
        // Processing the queue after the model is gone must not apply those events to it.
        QCoreApplication::processEvents();

        // A server thread that keeps calling while the model goes away.
        model = fake.launch();
        // The callback is replaced by the new model's before the thread below starts.
        callback = model->eventCallback();
        std::atomic<int> calls{0};
        std::thread server([&] {
            for (int i = 0; i < 20000; ++i) {
                callback(ServerEvent{ServerEvent::Connected{"10.1.0.2"}});
                calls.fetch_add(1, std::memory_order_relaxed);
            }
        });
        // Waits until the thread is well under way, so the model's destruction overlaps the calls.
        QTRY_VERIFY_WITH_TIMEOUT(calls.load() >= 100, waitMilliseconds);
        model.reset();
        server.join();
        // Every one of the 20000 calls returned, before and after the model went away.
        QCOMPARE(calls.load(), 20000);
        QCoreApplication::processEvents();
    }

    void destroyedModelStopsItsServer() {
        TempDirectory folder;
        FakePlatform fake;
        const quint16 port = freePort();
        prepareToReceive(fake, folder.path(), port);
        auto model = fake.launch();
        model->start();
        FileDescriptor camera = connectToLoopback(port);
        QVERIFY(camera);
        // Polled until the server's connection event has reached the model, so a session is open
        // when the model is destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients().size(), std::size_t{1},
                                  waitMilliseconds);

        // Its session still reports its end, to nobody.
        model.reset();
        // Destroying the model released the inhibition and stopped its server, as the refused
        // connection shows.
        QCOMPARE(fake.sleepInhibitor->live, 0);
        QVERIFY(!connectToLoopback(port));
        // Gives the still-open session time to report its end after the model is gone.
        QTest::qWait(100);
    }
};

// Runs the tests with a QCoreApplication, no GUI; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ReceiverModelTest)
#include "ReceiverModelTest.moc"
