/*
 * Checks XdgAutostartLoginItem against real files: init points XDG_CONFIG_HOME at a fresh
 * temporary folder, so each test's entry lands there. Enabling writes a desktop entry that `gio
 * launch` must run exactly, disabling removes it, and entries written by others are read by their
 * Hidden key. When XDG_CONFIG_HOME is unset the entry goes under HOME/.config, and a read-only
 * tmpfs makes both changes fail with the EROFS message while the state stays as it was.
 */
#include "app/platform/XdgAutostartLoginItem.h"
#include "TestFiles.h"

#include "Command.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

QString pathOf(const TempDirectory& directory) {
    return QFile::decodeName(directory.path().c_str());
}

} // namespace

class XdgAutostartLoginItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        configHome = std::make_unique<TempDirectory>("pellicor-autostart");
        // Set before any item is made, since entryPath() is expected under this folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(pathOf(*configHome)));
    }

    // A real desktop-entry implementation (GIO, through `gio launch`) must
    // start exactly the program named, whatever characters its path holds.
    void enabledEntryStartsTheProgram_data() {
        QTest::addColumn<QString>("folderName");
        QTest::newRow("plain") << QStringLiteral("bin");
        QTest::newRow("space") << QStringLiteral("Pellicor FTP Server");
        // Quotes, $, backticks and backslashes: the row passes only if the entry's program path
        // survives desktop-entry unquoting and runs this very file.
        QTest::newRow("shell characters") << QStringLiteral("it's \"quoted\" $HOME `id` a\\$b c\\\"d e\\\\f");
    }
    void enabledEntryStartsTheProgram() {
        QFETCH(QString, folderName);
        TempDirectory programs("pellicor-program");
        const QString record = pathOf(programs) + QStringLiteral("/launched");
        const QString program = pathOf(programs) + u'/' + folderName + QStringLiteral("/pellicor-ftp-server");
        // The program only writes the record file, its path shell-quoted, so the record appears
        // only if this exact program ran.
        QVERIFY(writeTestFile(program,
                              "#!/bin/sh\necho launched > " +
                                  QByteArray::fromStdString(shellQuote(record.toStdString())) + "\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        XdgAutostartLoginItem item(program);
        // A fresh config home has no entry yet.
        QVERIFY(!item.isEnabled());
        QString error;
        QVERIFY2(item.setEnabled(true, &error), qPrintable(error));
        QVERIFY(item.isEnabled());

        const QString entry =
            pathOf(*configHome) + QStringLiteral("/autostart/org.pellicor.FTPServer.desktop");
        QCOMPARE(XdgAutostartLoginItem::entryPath(), entry);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        for (const char* line : {"Type=Application", "Name=Pellicor FTP Server",
                                 "Icon=org.pellicor.FTPServer", "X-GNOME-Autostart-enabled=true"}) {
            QVERIFY2(lines.contains(QLatin1String(line)), line);
        }

        // Status 0 only shows that gio accepted the entry; the record file proves the program
        // itself ran.
        CommandResult launch = runCommand("gio launch " + shellQuote(entry.toStdString()));
        QVERIFY2(launch.status == 0, launch.output.c_str());
        // Polled, because the program may still be running after gio has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    }

    void disablingRemovesTheEntry() {
        XdgAutostartLoginItem item(QStringLiteral("/usr/bin/pellicor-ftp-server"));
        QString error;
        QVERIFY2(item.setEnabled(true, &error), qPrintable(error));
        QVERIFY2(item.setEnabled(false, &error), qPrintable(error));
        QVERIFY(!QFileInfo::exists(XdgAutostartLoginItem::entryPath()));
        QVERIFY(!item.isEnabled());
        // Already absent: nothing to do, no failure.
        QVERIFY2(item.setEnabled(false, &error), qPrintable(error));
    }

    // Entries the desktop's session settings may have left behind.
    void readsEntriesWrittenByOthers_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n")
                                << false;
        QTest::newRow("hidden false")
            << QByteArray("[Desktop Entry]\nType=Application\nExec=x\nHidden=false\n") << true;
        QTest::newRow("minimal") << QByteArray("[Desktop Entry]\nType=Application\nExec=x\n") << true;
    }
    void readsEntriesWrittenByOthers() {
        QFETCH(QByteArray, content);
        QFETCH(bool, enabled);
        QVERIFY(writeTestFile(XdgAutostartLoginItem::entryPath(), content));
        XdgAutostartLoginItem item(QStringLiteral("/usr/bin/pellicor-ftp-server"));
        QCOMPARE(item.isEnabled(), enabled);

        // Enabling replaces whatever was there with an entry that is enabled.
        QString error;
        QVERIFY2(item.setEnabled(true, &error), qPrintable(error));
        QVERIFY(item.isEnabled());
    }

    void fallsBackToHomeConfigWithoutXdgConfigHome() {
        TempDirectory home("pellicor-home");
        // HOME is restored right after setEnabled, before any QVERIFY can return early and leave
        // it changed; XDG_CONFIG_HOME is set again by the next init.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(pathOf(home)));
        qunsetenv("XDG_CONFIG_HOME");
        XdgAutostartLoginItem item(QStringLiteral("/usr/bin/pellicor-ftp-server"));
        QString error;
        bool enabled = item.setEnabled(true, &error);
        qputenv("HOME", savedHome);
        QVERIFY2(enabled, qPrintable(error));
        QVERIFY(QFileInfo::exists(pathOf(home) +
                                  QStringLiteral("/.config/autostart/org.pellicor.FTPServer.desktop")));
    }

    // Root writes through file modes, so the refusal comes from a read-only
    // file system.
    void readOnlyLocationFailsWithReason_data() {
        QTest::addColumn<bool>("enable");
        QTest::newRow("enable") << true;
        QTest::newRow("disable") << false;
    }
    void readOnlyLocationFailsWithReason() {
        QFETCH(bool, enable);
        // A 1 MiB tmpfs, so it can be made read-only later without touching any real folder.
        TmpfsMount mount(1 << 20, "pellicor-autostart-ro");
        const QString configHomePath = QFile::decodeName(mount.path().c_str());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHomePath));
        XdgAutostartLoginItem item(QStringLiteral("/usr/bin/pellicor-ftp-server"));
        QString error;
        if (!enable) {
            // Disabling needs an entry to remove, so it is written while the mount is still
            // writable.
            QVERIFY2(item.setEnabled(true, &error), qPrintable(error));
        }
        mount.remountReadOnly();

        // Both directions must fail, with the system's text for EROFS in the error, and isEnabled
        // must still report the state from before.
        QVERIFY(!item.setEnabled(enable, &error));
        QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EROFS))), qPrintable(error));
        QCOMPARE(item.isEnabled(), !enable);
    }

private:
    // Replaced in each init, so the previous test's folder is released then.
    std::unique_ptr<TempDirectory> configHome;
};

QTEST_GUILESS_MAIN(XdgAutostartLoginItemTest)

#include "XdgAutostartLoginItemTest.moc"
