/*
 * Checks FreedesktopWorkspace against a desktop built in temporary folders, running in two kinds
 * of process. Cases that need GIO to read desktop entries run in a child process. The parent first
 * fills a root with desktop entries, shell scripts that record their arguments and a
 * mimeapps.list, then starts the child with the XDG variables pointed at that root. Cases that
 * reach the file manager over D-Bus run in the parent, against a python-dbusmock FileManager1 on a
 * private session bus, with ShowItems added per case. main picks the class through
 * ChildRun::inChild, and in the parent it installs a default folder handler before QApplication
 * exists. Outcomes gathers each request's answer so a case can check it came exactly once.
 */
#include "app/platform/FreedesktopWorkspace.h"
#include "TestFiles.h"

#include "ChildRun.h"
#include "LogCapture.h"
#include "MockCalls.h"
#include "PrivateBus.h"
#include "TempDirectory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

// Used as the bus name, and also as the interface name given to dbusmock and ShowItems.
const QString fileManagerName = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");

// Where the child cases find their desktop entries and folders: given by the
// parent in PELLICOR_TEST_ROOT.
QString testRoot() {
    // Set only by runInChild; in the parent process this is empty, so only child cases may call
    // it.
    return qEnvironmentVariable("PELLICOR_TEST_ROOT");
}
QString photoFolder(const QString& root) {
    // The space and the non-ASCII letters check that paths reach the launched programs unaltered.
    return root + QStringLiteral("/Photos été");
}
QString argumentsRecord(const QString& root) {
    // The fake programs' scripts write each argument they receive here, one per line, for the
    // cases to read back.
    return root + QStringLiteral("/arguments");
}
QString entryFile(const QString& root) {
    // The file name sets the desktop entry's id, and the full path is what mainApplication is
    // expected to return.
    return root + QStringLiteral("/share/applications/org.pellicor.Pellicor.desktop");
}

// An empty string covers both a missing file and an unreadable one, so the QTRY comparisons just
// keep polling until a script has written.
QString readText(const QString& path) {
    QFile file(path);
    // Read as UTF-8, so folder names with é compare equal to the QString built by photoFolder.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What a workspace told its callers, in order.
struct Outcomes {
    // One entry per call of the callback, nullopt meaning success; a duplicated answer shows up as
    // an extra entry.
    QList<std::optional<Workspace::Failure>> told;
    // The callback writes into this object, so it must still exist when the workspace answers.
    Workspace::Done done() {
        return [this](const std::optional<Workspace::Failure>& failure) {
            told.append(failure);
        };
    }
};

// Stands in for the desktop's file manager as GIO's handler of folders (the
// parent's environment, set before GIO's first look): it writes the folder
// it was given to `record`.
QString folderHandlerRecord() {
    // Set by installFolderHandler in main before any case runs; initTestCase refuses to go on if
    // it is empty.
    return qEnvironmentVariable("PELLICOR_FOLDER_RECORD");
}

// A connection that was never made: the GIO cases never ask the file manager.
QDBusConnection noBus() {
    // A named connection that nothing opened, so any attempt to reach the file manager through it
    // finds no bus.
    return QDBusConnection(QStringLiteral("no bus"));
}

} // namespace

// What needs GIO to read the desktop entries afresh, with XDG_DATA_DIRS
// fixed before its first look: each runs in a child process of its own.
class FreedesktopWorkspaceInChild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Logging without the journal, matching the parent's setup.
    void initTestCase() { Log::configure({.journal = false}); }

    void installedApplicationOpensTheFolder() {
        const QString root = testRoot();
        // The child sees only the parent's share folder, so the entry found must be the one
        // written by the parent case of the same name.
        FreedesktopWorkspace workspace(noBus());
        QCOMPARE(workspace.mainApplication(), std::optional<QString>(entryFile(root)));

        // No callback here; the only evidence of the launch is the script's record, polled for up
        // to 10 s.
        workspace.openInMainApplication(photoFolder(root));
        // The script writes one line per argument.
        QTRY_COMPARE_WITH_TIMEOUT(readText(argumentsRecord(root)), photoFolder(root) + u'\n', 10000);
    }

    void photoOpensInTheDefaultViewer() {
        const QString root = testRoot();
        // The parent wrote this file and made the test viewer GIO's default for image/jpeg.
        const QString photo = photoFolder(root) + QStringLiteral("/IMG 0001.JPG");
        FreedesktopWorkspace workspace(noBus());
        Outcomes outcomes;
        workspace.openFile(photo, outcomes.done());
        // Both the viewer's record and exactly one success in Outcomes are required.
        QTRY_COMPARE_WITH_TIMEOUT(readText(argumentsRecord(root)), photo + u'\n', 10000);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.told, (QList<std::optional<Workspace::Failure>>{std::nullopt}),
                                  10000);
    }

    // A desktop without a viewer or a file manager: GIO finds no handler,
    // and each request says so, rather than nothing happening.
    void nothingToOpenOrShowWith() {
        // The parent wrote neither handlers nor a bin folder, and runInChild limits PATH to that
        // bin folder.
        const QString root = testRoot();
        const QString photo = photoFolder(root) + QStringLiteral("/IMG 0001.JPG");
        LogCapture log;
        FreedesktopWorkspace workspace(noBus());
        Outcomes outcomes;
        // All three requests are queued before waiting, so all must be answered, each exactly
        // once.
        workspace.openFile(photo, outcomes.done());
        workspace.showFile(photo, outcomes.done());
        workspace.revealFolder(photoFolder(root), outcomes.done());
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.told.size(), 3, 10000);
        for (const std::optional<Workspace::Failure>& failure : outcomes.told) {
            QVERIFY(failure.has_value());
            // Every request must fail with noApplication and a message, not just nothing
            // happening.
            QCOMPARE(failure->kind, Workspace::Failure::Kind::noApplication);
            QVERIFY(!failure->message.isEmpty());
        }
        // Each failed request logs one "Not opened" line, giving three here.
        QCOMPARE(log.lines().filter(QStringLiteral("Not opened")).size(), 3);

        // An answer that comes after the workspace has gone reaches nobody.
        auto gone = std::make_unique<FreedesktopWorkspace>(noBus());
        bool told = false;
        // told lives on this stack frame and the lambda holds it by reference, so it stays valid
        // through the wait below.
        gone->openFile(photo, [&told](const auto&) { told = true; });
        gone.reset();
        // A fourth "Not opened" line proves the answer arrived after the reset, so the check that
        // told is still false is meaningful.
        QTRY_COMPARE_WITH_TIMEOUT(log.lines().filter(QStringLiteral("Not opened")).size(), 4, 10000);
        QVERIFY(!told);
    }

    void applicationNotInstalled() {
        LogCapture log;
        FreedesktopWorkspace workspace(noBus());
        // The parent left the root empty, so no entry is found.
        QCOMPARE(workspace.mainApplication(), std::nullopt);
        workspace.openInMainApplication(photoFolder(testRoot()));
        // Asking anyway leaves exactly one log line and starts nothing.
        QCOMPARE(log.lines().size(), 1);
    }
};

class FreedesktopWorkspaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        Log::configure({.journal = false});
        // Without the folder handler from main, the fallback branches would poll an empty path.
        QVERIFY(!folderHandlerRecord().isEmpty());
        // One private bus for every case, kept until cleanupTestCase; an empty address means it
        // could not start, and failure() says why.
        session = std::make_unique<PrivateBus>();
        QVERIFY2(!session->address().isEmpty(), qPrintable(session->failure()));
    }

    void cleanup() {
        // Stopping services after each case means a later row has no file manager unless it starts
        // one; removing the record means no stale folder is seen.
        session->stopServices();
        QFile::remove(folderHandlerRecord());
    }

    void cleanupTestCase() { session.reset(); }

    // Rows: the file manager answers; it raises a D-Bus error; or there is none. In the last two
    // the workspace must fall back to GIO's folder handler.
    void revealsTheFolder_data() {
        QTest::addColumn<bool>("fileManagerPresent");
        QTest::addColumn<QString>("showItemsCode");
        QTest::addColumn<bool>("defaultHandlerUsed");
        // An empty code makes the mock's ShowItems return without error.
        QTest::newRow("file manager shows it") << true << QString() << false;
        QTest::newRow("file manager fails")
            << true
            << QStringLiteral(
                   "raise dbus.exceptions.DBusException('broken', name='org.freedesktop.DBus.Error.Failed')")
            << true;
        QTest::newRow("no file manager") << false << QString() << true;
    }
    void revealsTheFolder() {
        QFETCH(bool, fileManagerPresent);
        QFETCH(QString, showItemsCode);
        QFETCH(bool, defaultHandlerUsed);
        if (fileManagerPresent) {
            QString failure;
            // Runs python3 -m dbusmock with the FileManager1 name, path and interface, as a
            // service on the private bus.
            QVERIFY2(session->startService(fileManagerName, QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral("-m"), QStringLiteral("dbusmock"), fileManagerName,
                                            fileManagerPath, fileManagerName},
                                           {}, {}, &failure),
                     qPrintable(failure));
            // In-signature "ass" is the list of URIs plus a startup id; no out-signature; the
            // Python code either does nothing or raises.
            QVERIFY(MockCalls::addMethod(session->connection(), fileManagerName, fileManagerPath,
                                         fileManagerName, QStringLiteral("ShowItems"), QStringLiteral("ass"),
                                         QString(), showItemsCode));
        }
        TempDirectory root("pellicor-reveal");
        // Built from the real temp path, so the folder exists and GIO can find a handler for
        // inode/directory.
        const QString folder = QFile::decodeName(root.path().c_str()) + QStringLiteral("/Photos été");
        // The space and é are percent-encoded as UTF-8: "Photos été" becomes
        // "Photos%20%C3%A9t%C3%A9".
        const QString expectedUri = QStringLiteral("file://") + QFile::decodeName(root.path().c_str()) +
                                    QStringLiteral("/Photos%20%C3%A9t%C3%A9");

        // The folder must exist before it is revealed.
        QVERIFY(QDir().mkpath(folder));
        // Given the private bus, so revealFolder can reach the mock.
        FreedesktopWorkspace workspace(session->connection());
        Outcomes outcomes;
        workspace.revealFolder(folder, outcomes.done());

        if (fileManagerPresent) {
            auto showItemsCalls = [this] {
                return MockCalls::recordedCalls(session->connection(), fileManagerName, fileManagerPath,
                                                QStringLiteral("ShowItems"));
            };
            // Exactly one ShowItems call, holding a one-element URI list and an empty startup id.
            QTRY_COMPARE_WITH_TIMEOUT(showItemsCalls().size(), 1, 5000);
            QCOMPARE(showItemsCalls().constFirst(), (QVariantList{QStringList{expectedUri}, QString()}));
        }
        if (defaultHandlerUsed) {
            // The fallback handler's script records the plain path, not the URI.
            QTRY_COMPARE_WITH_TIMEOUT(readText(folderHandlerRecord()), folder + u'\n', 5000);
        } else {
            // Time for the file manager's answer to arrive and be handled.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(folderHandlerRecord()));
        }
        // Either way it was done, and said so once.
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.told, (QList<std::optional<Workspace::Failure>>{std::nullopt}),
                                  5000);
    }

    // Each row writes fake programs named in `installed` into an empty folder that becomes the
    // whole PATH. gnome-control-center wins over systemsettings, which wins over
    // nm-connection-editor, whatever order they are listed in.
    void networkSettingsAreTheFirstProgramFound_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("started"); // "program arguments", empty: none

        QTest::newRow("GNOME first") << QStringList{"nm-connection-editor", "systemsettings",
                                                    "gnome-control-center"}
                                     << "gnome-control-center network";
        QTest::newRow("KDE") << QStringList{"nm-connection-editor", "systemsettings"}
                             << "systemsettings kcm_networkmanagement";
        QTest::newRow("NetworkManager's editor")
            << QStringList{"nm-connection-editor"} << "nm-connection-editor";
        QTest::newRow("none") << QStringList{} << "";
    }

    void networkSettingsAreTheFirstProgramFound() {
        QFETCH(QStringList, installed);
        QFETCH(QString, started);
        TempDirectory bin("pellicor-path");
        const QString folder = QString::fromStdString(bin.path().string());
        const QString record = folder + QStringLiteral("/started");
        for (const QString& program : installed) {
            // Each script echoes its name and arguments into a .tmp file and moves it into place,
            // so exists() below never sees a half-written record.
            QVERIFY(writeTestFile(folder + QLatin1Char('/') + program,
                                  QStringLiteral("#!/bin/sh\necho \"%1 $*\" > %2.tmp && /bin/mv %2.tmp %2\n")
                                      .arg(program, record)
                                      .toUtf8(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // PATH holds only the temp folder, so no system program can be found instead.
        qputenv("PATH", folder.toUtf8());
        // Restores PATH on any return, including the early return of a failed QVERIFY.
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        LogCapture log;
        FreedesktopWorkspace workspace(noBus());
        // Asked twice so the single-log check below covers repeated asks.
        QCOMPARE(workspace.hasNetworkSettings(), !started.isEmpty());
        QCOMPARE(workspace.hasNetworkSettings(), !started.isEmpty());
        // With nothing found this must start nothing and add no further log line.
        workspace.openNetworkSettings();
        if (started.isEmpty()) {
            // Said once in the log, however often the guide asks.
            QCOMPARE(log.lines().filter(QStringLiteral("No network settings program found")).size(), 1);
            QTest::qWait(200);
            QVERIFY(!QFile::exists(record));
            return;
        }
        QVERIFY(log.lines().filter(QStringLiteral("No network settings program found")).isEmpty());
        QFile written(record);
        QTRY_VERIFY_WITH_TIMEOUT(written.exists(), 5000);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // trimmed drops echo's newline and, with no arguments, the trailing space:
        // "nm-connection-editor " becomes "nm-connection-editor".
        QCOMPARE(QString::fromUtf8(written.readAll()).trimmed(), started);
    }

    void installedApplicationOpensTheFolder() {
        TempDirectory root("pellicor-workspace");
        const QString rootPath = QFile::decodeName(root.path().c_str());
        const QString script = rootPath + QStringLiteral("/bin/pellicor");
        // printf writes one line per argument, so the child compares against the path plus a
        // newline.
        QVERIFY(writeTestFile(script,
                              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                  QFile::encodeName(argumentsRecord(rootPath)) + "'\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // %f makes GIO pass the folder as a local path.
        QVERIFY(writeTestFile(entryFile(rootPath), "[Desktop Entry]\nType=Application\nName=Pellicor\nExec=" +
                                                       QFile::encodeName(script) + " %f\n"));
        QVERIFY(QDir().mkpath(photoFolder(rootPath)));
        // The child case of the same name reads this root through PELLICOR_TEST_ROOT and
        // XDG_DATA_DIRS.
        runInChild(QStringLiteral("installedApplicationOpensTheFolder"), rootPath);
    }

    // GIO's default application for JPEG (mimeapps.list), given the file.
    void photoOpensInTheDefaultViewer() {
        TempDirectory root("pellicor-workspace");
        const QString rootPath = QFile::decodeName(root.path().c_str());
        const QString script = rootPath + QStringLiteral("/bin/viewer");
        QVERIFY(writeTestFile(script,
                              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                  QFile::encodeName(argumentsRecord(rootPath)) + "'\n",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Declares image/jpeg so the entry can handle the photo, and mimeapps.list below makes it
        // the default.
        QVERIFY(writeTestFile(rootPath + QStringLiteral("/share/applications/test-viewer.desktop"),
                              "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=image/jpeg;\nExec=" +
                                  QFile::encodeName(script) + " %f\n"));
        // Goes under config because runInChild points XDG_CONFIG_HOME there.
        QVERIFY(writeTestFile(rootPath + QStringLiteral("/config/mimeapps.list"),
                              "[Default Applications]\nimage/jpeg=test-viewer.desktop\n"));
        QVERIFY(QDir().mkpath(photoFolder(rootPath)));
        // Only a few bytes of content; the file name ends in .JPG.
        QVERIFY(writeTestFile(photoFolder(rootPath) + QStringLiteral("/IMG 0001.JPG"), "\xFF\xD8\xFF\xE0"));
        // runInChild adds /usr/share for this case, so the system MIME database can type the file.
        runInChild(QStringLiteral("photoOpensInTheDefaultViewer"), rootPath);
    }

    // The file manager selects the file; without one, its folder opens.
    void showsTheFileSelected_data() {
        // With a file manager, ShowItems is called with the file; without one, GIO's folder
        // handler opens the parent folder.
        QTest::addColumn<bool>("fileManagerPresent");
        QTest::newRow("file manager") << true;
        QTest::newRow("no file manager") << false;
    }
    void showsTheFileSelected() {
        QFETCH(bool, fileManagerPresent);
        if (fileManagerPresent) {
            QString failure;
            QVERIFY2(session->startService(fileManagerName, QStringLiteral("/usr/bin/python3"),
                                           {QStringLiteral("-m"), QStringLiteral("dbusmock"), fileManagerName,
                                            fileManagerPath, fileManagerName},
                                           {}, {}, &failure),
                     qPrintable(failure));
            // ShowItems succeeds and returns nothing.
            QVERIFY(MockCalls::addMethod(session->connection(), fileManagerName, fileManagerPath,
                                         fileManagerName, QStringLiteral("ShowItems"), QStringLiteral("ass"),
                                         QString(), QString()));
        }
        TempDirectory root("pellicor-show");
        const QString folder = QFile::decodeName(root.path().c_str());
        // The file is never created; only its path travels to ShowItems or, as its folder, to the
        // fallback.
        const QString file = folder + QStringLiteral("/IMG 0001.JPG");
        FreedesktopWorkspace workspace(session->connection());
        Outcomes outcomes;
        workspace.showFile(file, outcomes.done());
        if (fileManagerPresent) {
            auto showItemsCalls = [this] {
                return MockCalls::recordedCalls(session->connection(), fileManagerName, fileManagerPath,
                                                QStringLiteral("ShowItems"));
            };
            QTRY_COMPARE_WITH_TIMEOUT(showItemsCalls().size(), 1, 5000);
            // The file URI encodes the space as %20.
            QCOMPARE(showItemsCalls().constFirst(),
                     (QVariantList{
                         QStringList{QStringLiteral("file://") + folder + QStringLiteral("/IMG%200001.JPG")},
                         QString()}));
            // A successful ShowItems must not also open the folder through GIO.
            QTest::qWait(200);
            QVERIFY(!QFile::exists(folderHandlerRecord()));
        } else {
            // Without a file manager the folder handler receives the containing folder, not the
            // file.
            QTRY_COMPARE_WITH_TIMEOUT(readText(folderHandlerRecord()), folder + u'\n', 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.told, (QList<std::optional<Workspace::Failure>>{std::nullopt}),
                                  5000);
    }

    void applicationNotInstalled() {
        TempDirectory root("pellicor-workspace");
        // Nothing is written into the root, so the child finds no desktop entry for the
        // application.
        runInChild(QStringLiteral("applicationNotInstalled"), QFile::decodeName(root.path().c_str()));
    }

    // No handler for photos or folders anywhere, nor a file manager on the bus.
    void nothingToOpenOrShowWith() {
        TempDirectory root("pellicor-workspace");
        const QString rootPath = QFile::decodeName(root.path().c_str());
        // The folder and photo exist, but no desktop entry or mimeapps.list is written for them.
        QVERIFY(QDir().mkpath(photoFolder(rootPath)));
        QVERIFY(writeTestFile(photoFolder(rootPath) + QStringLiteral("/IMG 0001.JPG"), "\xFF\xD8\xFF\xE0"));
        runInChild(QStringLiteral("nothingToOpenOrShowWith"), rootPath);
    }

private:
    // Builds a fresh environment holding only the variables below and runs the named case of
    // FreedesktopWorkspaceInChild in a child. The variables are fixed there before GIO first
    // looks, so it reads only this root's desktop entries.
    static void runInChild(const QString& function, const QString& root) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PELLICOR_TEST_ROOT"), root);
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/share"));
        // A folder the cases never fill, so no per-user entries are found.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home-share"));
        // The MIME database stays the system's; the default applications are the test's.
        if (function == QStringLiteral("photoOpensInTheDefaultViewer")) {
            // insert replaces the value set above; /usr/share is added so the system MIME database
            // is present.
            environment.insert(QStringLiteral("XDG_DATA_DIRS"), root + QStringLiteral("/share:/usr/share"));
        }
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        // Nothing found on PATH either.
        if (function == QStringLiteral("nothingToOpenOrShowWith")) {
            // root/bin holds nothing in this case, so programs on the usual PATH are out of reach
            // too.
            environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin"));
        }
        QString output;
        bool passed = ChildRun::runFunction(function, environment, &output);
        // On failure the child's output becomes the message.
        QVERIFY2(passed, qPrintable(output));
    }

    // Created in initTestCase and reset in cleanupTestCase; every case's services live on it.
    std::unique_ptr<PrivateBus> session;
};

// GIO's handler of folders for the parent's cases: a desktop entry for
// inode/directory, made the default in mimeapps.list, whose program writes the
// folder it was given to the record. Set before GIO reads its entries.
static bool installFolderHandler(const QString& root) {
    // The script writes through a .tmp file and mv, so readText never sees partial content.
    const QString record = root + QStringLiteral("/folder-opened");
    const QString script = root + QStringLiteral("/bin/files");
    const bool written =
        writeTestFile(script,
                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) +
                          ".tmp' && /bin/mv '" + QFile::encodeName(record) + ".tmp' '" +
                          QFile::encodeName(record) + "'\n",
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
        writeTestFile(root + QStringLiteral("/share/applications/test-files.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Files\nMimeType=inode/directory;\nExec=" +
                          QFile::encodeName(script) + " %f\n") &&
        writeTestFile(root + QStringLiteral("/config/mimeapps.list"),
                      "[Default Applications]\ninode/directory=test-files.desktop\n");
    // /usr/share stays in the list so inode/directory is still known; the variables are set even
    // when writing failed, but main then exits.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share:/usr/share")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/home-share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    // Read back by folderHandlerRecord in the cases and in cleanup.
    qputenv("PELLICOR_FOLDER_RECORD", QFile::encodeName(record));
    return written;
}

int main(int argc, char** argv) {
    // The child runs only its own cases, with the environment runInChild gave it; no folder
    // handler is installed there.
    if (ChildRun::inChild()) {
        QApplication application(argc, argv);
        FreedesktopWorkspaceInChild cases;
        return QTest::qExec(&cases, argc, argv);
    }
    // Kept until main returns, so the handler's files stay in place while the cases run.
    TempDirectory desktop("pellicor-desktop");
    if (!installFolderHandler(QFile::decodeName(desktop.path().c_str()))) {
        qWarning("the folder handler could not be written");
        return 1;
    }
    // Created only after the XDG variables are set.
    QApplication application(argc, argv);
    FreedesktopWorkspaceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "FreedesktopWorkspaceTest.moc"
