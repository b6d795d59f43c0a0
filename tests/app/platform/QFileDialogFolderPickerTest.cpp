// The folder dialog opens where the user will look for the folder: at the
// folder chosen before, else at the Pictures folder, never at the program's
// working directory. Runs with HOME in a temporary folder; the dialog is
// Qt's own (offscreen, no desktop portal) and is answered by the test.

#include "app/platform/QFileDialogFolderPicker.h"

#include "TempDirectory.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

class QFileDialogFolderPickerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensAtTheChosenFolderElsePictures_data() {
        QTest::addColumn<QString>("current"); // relative to HOME; empty: none chosen
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen folder") << QStringLiteral("Camera/2024") << QStringLiteral("Camera/2024");
        QTest::newRow("none chosen") << QString() << QStringLiteral("Pictures");
        QTest::newRow("chosen folder gone")
            << QStringLiteral("Removed drive/DCIM") << QStringLiteral("Pictures");
    }

    void opensAtTheChosenFolderElsePictures() {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        const QDir home = QDir::home();
        QVERIFY(home.mkpath(QStringLiteral("Pictures")));
        QVERIFY(home.mkpath(QStringLiteral("Camera/2024")));
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                 home.filePath(QStringLiteral("Pictures")));

        QString opened;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        answer.start();
        QFileDialogFolderPicker picker;
        const std::optional<QString> chosen = picker.chooseFolder(
            QStringLiteral("Choose"), QStringLiteral("Photos from the camera go into this folder."),
            current.isEmpty() ? std::nullopt : std::optional<QString>(home.filePath(current)));
        QCOMPARE(chosen, std::nullopt);
        QCOMPARE(opened, home.filePath(expected));
    }
};

int main(int argc, char** argv) {
    TempDirectory home("pellicor-folder-picker");
    const QByteArray homePath = QFile::encodeName(QString::fromStdString(home.path().string()));
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/config");
    // The working directory is somewhere the dialog must not open.
    TempDirectory elsewhere("pellicor-working-directory");
    QDir::setCurrent(QString::fromStdString(elsewhere.path().string()));
    QApplication application(argc, argv);
    QFileDialogFolderPickerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QFileDialogFolderPickerTest.moc"
