#include "app/platform/SecretServiceCredentialStore.h"

#include "ChildRun.h"
#include "FakePlatform.h"
#include "LogCapture.h"
#include "PrivateBus.h"
#include "TempDirectory.h"
#include "app/ReceiverModel.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDir>
#include <QTest>

#include <gcr/gcr-base.h>
#include <signal.h>

#include <memory>

namespace {

using Read = CredentialStore::Read;

const QString password = QStringLiteral("kq7 Été \"pass\"");
const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QByteArray keyringPassword = QByteArrayLiteral("keyring password");
constexpr int answerLimitMs = 30000; // bound of every wait for an answer
constexpr char callLimitVariable[] = "PELLICOR_TEST_CALL_LIMIT_MS";
// The short call limit of the cases that outlast it, and how long the user
// takes to answer the unlock prompt there: far past that limit.
constexpr int shortCallLimitMs = 300;
constexpr int promptAnsweredAfterMs = 6000;

// A secret as the Secret Service passes it: (session, parameters, value, content type).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

std::unique_ptr<SecretServiceCredentialStore> makeStore() {
    bool given = false;
    int limit = qEnvironmentVariableIntValue(callLimitVariable, &given);
    return given ? std::make_unique<SecretServiceCredentialStore>(std::chrono::milliseconds(limit))
                 : std::make_unique<SecretServiceCredentialStore>();
}

// One read, waited for; it must not answer inside the call. (The waits
// below need no result: what they wait for is checked by the caller.)
Read readOnce(CredentialStore& store, bool* answeredInside = nullptr) {
    std::optional<Read> answer;
    store.readPassword([&answer](const Read& read) { answer = read; }, [] {});
    if (answeredInside != nullptr) {
        *answeredInside = answer.has_value();
    }
    static_cast<void>(QTest::qWaitFor([&answer] { return answer.has_value(); }, answerLimitMs));
    return answer.value_or(Read{Read::Kind::failed, {}, QStringLiteral("the test's wait ran out")});
}

std::optional<QString> writeOnce(CredentialStore& store, const QString& value) {
    std::optional<QString> failure;
    bool answered = false;
    store.writePassword(value, [&](bool stored, const QString& reason) {
        answered = true;
        if (!stored) {
            failure = reason;
        }
    });
    static_cast<void>(QTest::qWaitFor([&answered] { return answered; }, answerLimitMs));
    return answered ? failure : QStringLiteral("no answer");
}

bool hasNotice(const ReceiverModel& model, ReceiverActivity::Notice::Action action);

// A model on fakes, but with the real credential store, once its read is answered.
std::unique_ptr<ReceiverModel> launchModel(const FakePlatform& fake) {
    Platform platform = fake.make();
    platform.credentials = makeStore();
    auto model = std::make_unique<ReceiverModel>(std::move(platform));
    static_cast<void>(QTest::qWaitFor(
        [&] {
            return model->passwordState() == ReceiverModel::PasswordState::known ||
                   model->passwordState() == ReceiverModel::PasswordState::unreadable;
        },
        answerLimitMs));
    return model;
}

bool hasNotice(const ReceiverModel& model, ReceiverActivity::Notice::Action action) {
    return std::any_of(model.activity().notices().begin(), model.activity().notices().end(),
                       [action](const ReceiverActivity::Notice& notice) { return notice.action == action; });
}

bool keyringRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(secretsName).value();
}

bool offersRetry(const ReceiverModel& model) {
    return hasNotice(model, ReceiverActivity::Notice::Action::retryPasswordRead);
}

} // namespace

Q_DECLARE_METATYPE(Secret)

// The cases themselves, each run in a child process whose session bus the
// parent chose: libsecret keeps its first connection for the whole process.
class SecretServiceCredentialStoreInChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Log::configure({.journal = false}); }

    void readsNoItem() {
        bool answeredInside = true;
        Read read = readOnce(*makeStore(), &answeredInside);
        QVERIFY(!answeredInside);
        QCOMPARE(read.kind, Read::Kind::noItem);
    }

    void writesThenReadsThroughANewInstance() {
        LogCapture log;
        auto writer = makeStore();
        QCOMPARE(writeOnce(*writer, QStringLiteral("first")), std::nullopt);
        QCOMPARE(writeOnce(*writer, password), std::nullopt);
        Read read = readOnce(*makeStore());
        QCOMPARE(read.kind, Read::Kind::found);
        QCOMPARE(read.password, password);
        QCOMPARE(log.lines(), QStringList());
    }

    void readsWhatAnEarlierProcessStored() {
        Read read = readOnce(*makeStore());
        QCOMPARE(read.kind, Read::Kind::found);
        QCOMPARE(read.password, password);
    }

    // The parent locked the login collection; nothing here can answer the
    // unlock prompt, so the item stays locked until the test unlocks it.
    void lockedThenUnlocked() {
        QCOMPARE(readOnce(*makeStore()).kind, Read::Kind::locked);

        LogCapture log;
        FakePlatform fake;
        auto model = launchModel(fake);
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
        QCOMPARE(model->password(), QString());
        QVERIFY(!model->canStart());
        QVERIFY(offersRetry(*model));
        QCOMPARE(log.lines().size(), 1);

        // What the desktop does when the user types the keyring's password.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface service(secretsName, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               bus);
        QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                           QVariant::fromValue(QDBusVariant(QString())));
        QCOMPARE(opened.type(), QDBusMessage::ReplyMessage);
        const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusInterface internal(secretsName, secretsPath,
                                QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                bus);
        QDBusMessage unlocked = internal.call(
            QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(QDBusObjectPath(loginCollection)),
            QVariant::fromValue(Secret{session, {}, keyringPassword, QStringLiteral("text/plain")}));
        QVERIFY2(unlocked.type() == QDBusMessage::ReplyMessage, qPrintable(unlocked.errorMessage()));

        model->retryPasswordRead();
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::known, answerLimitMs);
        QCOMPARE(model->password(), password);
        QVERIFY(!offersRetry(*model));
        QVERIFY(model->activity().notices().empty());
    }

    // The parent locked the login collection, and its prompter (standing in
    // for the user) answers the unlock prompt long after the call limit.
    void unlockPromptWaitsForTheUser() {
        LogCapture log;
        FakePlatform fake;
        Platform platform = fake.make();
        platform.credentials = makeStore();
        auto model = std::make_unique<ReceiverModel>(std::move(platform));
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::waitingForUnlock,
                                  answerLimitMs);
        QVERIFY(hasNotice(*model, ReceiverActivity::Notice::Action::waitForUnlock));
        QVERIFY(!offersRetry(*model));

        // Long past the limit the read still waits, and the keyring is still there.
        QTest::qWait(3 * shortCallLimitMs);
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::waitingForUnlock);
        QVERIFY(keyringRuns());
        QCOMPARE(model->password(), QString());

        // The user answers: the stored password arrives, and the notice goes.
        QTRY_COMPARE_WITH_TIMEOUT(model->passwordState(), ReceiverModel::PasswordState::known, answerLimitMs);
        QCOMPARE(model->password(), password);
        QVERIFY(model->activity().notices().empty());
        QCOMPARE(log.lines(), QStringList());
        QVERIFY(keyringRuns());
    }

    // The parent locked the login collection: storing into it raises the
    // unlock prompt, which the user answers long after the call limit. The
    // write is answered at the limit, but its prompt stays up and the
    // password is stored once the user has answered.
    void writeLeavesTheUnlockPromptUp() {
        auto store = makeStore();
        const QString changed = password + QStringLiteral(" changed");
        const std::optional<QString> failure = writeOnce(*store, changed);
        QVERIFY(failure.has_value());
        QVERIFY2(failure->startsWith(QStringLiteral("no answer within")), qPrintable(*failure));

        // A read now would raise a prompt of its own: the user's answer is
        // awaited first, with the event loop running for libsecret.
        QTest::qWait(promptAnsweredAfterMs + 3000);
        const Read read = readOnce(*makeStore());
        QCOMPARE(read.kind, Read::Kind::found);
        QCOMPARE(read.password, changed);
        // The keyring is unlocked now: the earlier password goes back at once.
        QCOMPARE(writeOnce(*store, password), std::nullopt);
    }

    // No service, or one that errs: nothing is written, and the model has no password.
    void readFailsAndNothingIsWritten() {
        LogCapture log;
        Read read = readOnce(*makeStore());
        QCOMPARE(read.kind, Read::Kind::failed);
        QVERIFY(!read.reason.isEmpty());
        QVERIFY(writeOnce(*makeStore(), password).has_value());
        QCOMPARE(log.lines(), QStringList());

        FakePlatform fake;
        auto model = launchModel(fake);
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
        QCOMPARE(model->password(), QString());
        QVERIFY(offersRetry(*model));
        // A password the user sets serves this run, from memory.
        model->setPassword(QStringLiteral("chosen123"));
        QCOMPARE(model->password(), QStringLiteral("chosen123"));
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
    }

    // The service owns its name but does not answer (it is stopped).
    void answersFailedAtTheTimeLimit() {
        Read read = readOnce(*makeStore());
        QCOMPARE(read.kind, Read::Kind::failed);
        QVERIFY2(read.reason.startsWith(QStringLiteral("no answer within")), qPrintable(read.reason));

        FakePlatform fake;
        auto model = launchModel(fake);
        QCOMPARE(model->passwordState(), ReceiverModel::PasswordState::unreadable);
        QCOMPARE(model->password(), QString());
        QVERIFY(offersRetry(*model));
    }
};

class SecretServiceCredentialStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qDBusRegisterMetaType<Secret>(); }

    // gnome-keyring on a bus of the test's own, with its keyrings in a
    // temporary home, created and unlocked with a password given on standard
    // input so that no prompt ever waits.
    void readsEveryAnswerOfTheKeyring() {
        TempDirectory home("pellicor-keyring");
        const QString homePath = QFile::decodeName(home.path().c_str());
        QProcessEnvironment environment = keyringHome(homePath);

        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
        QString failure;
        QVERIFY2(bus.startService(secretsName, QStringLiteral("gnome-keyring-daemon"),
                                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")},
                                  environment, keyringPassword, &failure),
                 qPrintable(failure));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());

        runInChild(QStringLiteral("readsNoItem"), environment);
        runInChild(QStringLiteral("writesThenReadsThroughANewInstance"), environment);
        runInChild(QStringLiteral("readsWhatAnEarlierProcessStored"), environment);
        QVERIFY(QFileInfo::exists(homePath + QStringLiteral("/data/keyrings/login.keyring")));

        // Locked: the item is there, and no one can answer the unlock prompt.
        QDBusInterface service(secretsName, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               bus.connection());
        QDBusMessage locked =
            service.call(QStringLiteral("Lock"),
                         QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));
        runInChild(QStringLiteral("lockedThenUnlocked"), environment);

        // A keyring that hangs: the calls end at their limit.
        const qint64 keyring = bus.processId(secretsName);
        QVERIFY(keyring > 0);
        QCOMPARE(::kill(static_cast<pid_t>(keyring), SIGSTOP), 0);
        QProcessEnvironment limited = environment;
        limited.insert(QString::fromLatin1(callLimitVariable), QStringLiteral("500"));
        runInChild(QStringLiteral("answersFailedAtTheTimeLimit"), limited);
        QCOMPARE(::kill(static_cast<pid_t>(keyring), SIGCONT), 0);

        // Nothing wrote over the item.
        runInChild(QStringLiteral("readsWhatAnEarlierProcessStored"), environment);
    }

    // The same keyring, locked, with a prompter on the bus that answers the
    // unlock prompt only after many call limits have passed: raised by a
    // read, and by a write.
    void unlockPromptAnsweredLate_data() {
        QTest::addColumn<QString>("child");
        QTest::newRow("read") << QStringLiteral("unlockPromptWaitsForTheUser");
        QTest::newRow("write") << QStringLiteral("writeLeavesTheUnlockPromptUp");
    }
    void unlockPromptAnsweredLate() {
        QFETCH(QString, child);
        TempDirectory home("pellicor-keyring");
        const QString homePath = QFile::decodeName(home.path().c_str());
        QProcessEnvironment environment = keyringHome(homePath);

        PrivateBus bus;
        QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.failure()));
        // gcr's test prompter does the prompter's half of the secret exchange;
        // gnome-keyring is told its bus name instead of the desktop's prompter.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        const QString prompter = QString::fromUtf8(gcr_mock_prompter_start());
        const auto stopPrompter = qScopeGuard([] { gcr_mock_prompter_stop(); });
        QVERIFY(!prompter.isEmpty());
        environment.insert(QStringLiteral("GNOME_KEYRING_TEST_PROMPTER"), prompter);
        QString failure;
        QVERIFY2(bus.startService(secretsName, QStringLiteral("gnome-keyring-daemon"),
                                  {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")},
                                  environment, keyringPassword, &failure),
                 qPrintable(failure));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        runInChild(QStringLiteral("writesThenReadsThroughANewInstance"), environment);

        QDBusInterface service(secretsName, secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               bus.connection());
        QDBusMessage locked =
            service.call(QStringLiteral("Lock"),
                         QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)}));
        QVERIFY2(locked.type() == QDBusMessage::ReplyMessage, qPrintable(locked.errorMessage()));

        gcr_mock_prompter_set_delay_msec(promptAnsweredAfterMs);
        gcr_mock_prompter_expect_password_ok(keyringPassword.constData(), nullptr);
        QProcessEnvironment limited = environment;
        limited.insert(QString::fromLatin1(callLimitVariable), QString::number(shortCallLimitMs));
        runInChild(child, limited);
        QVERIFY(!gcr_mock_prompter_is_expecting());

        // The keyring lived through it all (it would have lost its name with
        // its life), and is unlocked.
        QVERIFY(bus.hasName(secretsName));
        runInChild(QStringLiteral("readsWhatAnEarlierProcessStored"), environment);
    }

    void readFailsWithoutSecretService_data() {
        QTest::addColumn<bool>("busRuns");
        QTest::newRow("bus without the service") << true;
        QTest::newRow("no bus at all") << false;
    }
    void readFailsWithoutSecretService() {
        QFETCH(bool, busRuns);
        TempDirectory home("pellicor-keyring");
        const QString homePath = QFile::decodeName(home.path().c_str());
        std::unique_ptr<PrivateBus> bus;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), homePath);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
        if (busRuns) {
            bus = std::make_unique<PrivateBus>();
            QVERIFY2(!bus->address().isEmpty(), qPrintable(bus->failure()));
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
        } else {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + homePath + QStringLiteral("/no-bus"));
        }
        runInChild(QStringLiteral("readFailsAndNothingIsWritten"), environment);
        // Never a plain file instead.
        QVERIFY(QDir(homePath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

private:
    static QProcessEnvironment keyringHome(const QString& homePath) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), homePath);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), homePath + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), homePath + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), homePath + QStringLiteral("/runtime"));
        QDir().mkpath(homePath + QStringLiteral("/runtime"));
        QFile::setPermissions(homePath + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return environment;
    }

    static void runInChild(const QString& function, const QProcessEnvironment& environment) {
        QString output;
        bool passed = ChildRun::runFunction(function, environment, &output);
        QVERIFY2(passed, qPrintable(output));
    }
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    qDBusRegisterMetaType<Secret>();
    if (ChildRun::inChild()) {
        SecretServiceCredentialStoreInChild cases;
        return QTest::qExec(&cases, argc, argv);
    }
    SecretServiceCredentialStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SecretServiceCredentialStoreTest.moc"
