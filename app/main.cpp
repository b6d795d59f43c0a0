#include "app/CommandLine.h"
#include "app/ComputerSetup.h"
#include "app/ReceiverApp.h"
#include "app/ReceiverModel.h"
#include "app/platform/SingleInstance.h"
#include "app/widgets/AccessibleApplication.h"
#include "app/widgets/Icons.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const auto status = CommandLine::answerBeforeStart(argc, argv)) {
        return *status;
    }
    QApplication application(argc, argv);
    if (const auto status = CommandLine::rejectTheRest()) {
        return *status;
    }
    // The preferences live in $XDG_CONFIG_HOME/pellicor/ftp-server.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("pellicor"));
    QCoreApplication::setApplicationName(QStringLiteral("ftp-server"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pellicor.FTPServer"));
    // Closing a window never ends receiving: the tray icon stays, or without
    // a tray the application goes on in the background (ReceiverApp).
    QApplication::setQuitOnLastWindowClosed(false);
    ReceiverApp::installTranslations(application);
    // Screen readers list it under the name its menu entry shows.
    AccessibleApplication::setName(QCoreApplication::translate("main", "Pellicor FTP Server"));

    // One copy per session: a later launch shows the first one's panel and ends.
    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claim()) {
    case SingleInstance::Claim::activated:
        return 0;
    case SingleInstance::Claim::failed:
        return 1;
    case SingleInstance::Claim::first:
    case SingleInstance::Claim::noBus:
        break;
    }

    Icons::setUpThemeSearch();
    ReceiverModel model(Platform::system());
    // Asks NetworkManager and the firewall only once the guide or receiving needs them.
    ComputerSetup setup(model, Platform::networkProfiles(), Platform::firewall());
    ReceiverApp app(model, &setup, Platform::notifications(), Platform::trayHostWatch());
    QObject::connect(&instance, &SingleInstance::activated, &app, &ReceiverApp::activate);
    return application.exec();
}
