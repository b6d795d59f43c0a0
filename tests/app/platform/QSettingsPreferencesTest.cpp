/*
 * Tests QSettingsPreferences against a real file under a temporary XDG_CONFIG_HOME. Registered
 * defaults answer reads without creating the file or counting as stored values, and each setValue
 * reaches the file at once. Stored values override defaults across fresh instances, removing a key
 * brings its default back, and text written by an earlier run still reads back as numbers and
 * Booleans. init deletes the file before each slot, so every slot starts as a first run.
 */
#include "app/platform/QSettingsPreferences.h"

#include "TempDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

// Runs with XDG_CONFIG_HOME in a temporary folder (set in main, before
// QSettings first looks it up).
class QSettingsPreferencesTest : public QObject {
    Q_OBJECT

public:
    explicit QSettingsPreferencesTest(QString configHome)
        : configHome(std::move(configHome)) {}

private Q_SLOTS:
    // QTest calls this before every test slot; without it, the second and third slots would see
    // values the previous slot left in the file.
    void init() { QFile::remove(expectedFile()); }

    void defaultsAnswerWithoutWritingAnything() {
        QSettingsPreferences preferences;
        preferences.registerDefaults(launchDefaults());

        // value returns an optional, and dereferencing it here depends on the registered default,
        // since nothing has been written yet.
        QCOMPARE(preferences.value("port")->toLongLong(), 2121);
        QCOMPARE(preferences.value("username")->toString(), QStringLiteral("camera"));
        QCOMPARE(preferences.value("acceptRAW")->toBool(), true);
        QCOMPARE(preferences.value("startOnLaunch")->toBool(), false);
        // launchDefaults has no "interface" entry, so with nothing stored the optional is empty.
        QVERIFY(!preferences.value("interface").has_value());
        QVERIFY(!QFileInfo::exists(expectedFile()));
        // Defaults are not stored values: this is still a first run.
        QVERIFY(!preferences.hasStoredValues());
        preferences.setValue("acceptRAW", false);
        QVERIFY(preferences.hasStoredValues());
        // A new instance also reports stored values, which shows the write reached the file and
        // not only this instance.
        QVERIFY(QSettingsPreferences().hasStoredValues());
    }

    void storedValuesOutliveTheInstanceAndOverrideDefaults() {
        {
            QSettingsPreferences preferences;
            preferences.registerDefaults(launchDefaults());
            QCOMPARE(preferences.fileName(), expectedFile());
            preferences.setValue("interface", QStringLiteral("eth0"));
            preferences.setValue("port", qint64{70000});
            // An empty string stored over the "camera" default must read back as present and
            // empty, not fall back to the default.
            preferences.setValue("username", QString());
            preferences.setValue("acceptRAW", false);
            preferences.setValue("startOnLaunch", true);
            preferences.setValue("folderBookmark", QByteArray("/srv/photos"));
            // Written at once, not when the instance goes.
            QVERIFY(QFileInfo::exists(expectedFile()));
        }
        auto fresh = std::make_unique<QSettingsPreferences>();
        fresh->registerDefaults(launchDefaults());
        QCOMPARE(fresh->value("interface")->toString(), QStringLiteral("eth0"));
        QCOMPARE(fresh->value("port")->toLongLong(), 70000);
        QVERIFY(fresh->value("username").has_value());
        QCOMPARE(fresh->value("username")->toString(), QString());
        QCOMPARE(fresh->value("acceptRAW")->toBool(), false);
        QCOMPARE(fresh->value("startOnLaunch")->toBool(), true);
        QCOMPARE(fresh->value("folderBookmark")->toByteArray(), QByteArray("/srv/photos"));

        // After removal, port returns to its default of 2121, and interface, which has no default,
        // becomes absent; acceptRAW stays false because it was not removed.
        fresh->remove("port");
        fresh->remove("interface");
        // Replacing the unique_ptr destroys the old instance before the new one reads the file.
        fresh = std::make_unique<QSettingsPreferences>();
        fresh->registerDefaults(launchDefaults());
        QCOMPARE(fresh->value("port")->toLongLong(), 2121);
        QVERIFY(!fresh->value("interface").has_value());
        QCOMPARE(fresh->value("acceptRAW")->toBool(), false);
    }

    // What an earlier run left in the file comes back as text; the readers
    // the model uses must still see numbers and Booleans.
    void readsTheFileAnEarlierRunWrote() {
        // The folder must exist before QFile can create the file in it.
        QVERIFY(QDir().mkpath(QFileInfo(expectedFile()).absolutePath()));
        QFile file(expectedFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\n"
                   "acceptRAW=false\n"
                   "interface=enp3s0\n"
                   "lockToFirstCamera=true\n"
                   "port=70000\n"
                   "startOnLaunch=true\n"
                   "username=\n");
        file.close();

        QSettingsPreferences preferences;
        preferences.registerDefaults(launchDefaults());
        QCOMPARE(preferences.value("acceptRAW")->toBool(), false);
        // lockToFirstCamera is true in both the file and the defaults, so this check alone does
        // not show which one was read.
        QCOMPARE(preferences.value("lockToFirstCamera")->toBool(), true);
        QCOMPARE(preferences.value("startOnLaunch")->toBool(), true);
        QCOMPARE(preferences.value("port")->toLongLong(), 70000);
        QCOMPARE(preferences.value("interface")->toString(), QStringLiteral("enp3s0"));
        QVERIFY(preferences.value("username").has_value());
        QCOMPARE(preferences.value("username")->toString(), QString());
    }

private:
    static QVariantMap launchDefaults() {
        return {{"port", 2121},
                {"username", QStringLiteral("camera")},
                {"acceptRAW", true},
                {"lockToFirstCamera", true},
                {"startOnLaunch", false}};
    }

    // Pins where the file must be; the second slot compares it with fileName().
    QString expectedFile() const { return configHome + QStringLiteral("/pellicor/ftp-server.conf"); }

    QString configHome;
};

int main(int argc, char** argv) {
    TempDirectory configHome("pellicor-config");
    // c_str passes the path's bytes unchanged into the environment, while the test object gets the
    // same path as a QString for building expected file names.
    qputenv("XDG_CONFIG_HOME", QByteArray(configHome.path().c_str()));
    QCoreApplication application(argc, argv);
    QSettingsPreferencesTest test(QString::fromStdString(configHome.path().string()));
    return QTest::qExec(&test, argc, argv);
}

#include "QSettingsPreferencesTest.moc"
