#include "ComputerSetup.h"
#include "ReceiverModel.h"
#include "views/Icons.h"
#include "views/MenuView.h"
#include "views/PanelDump.h"
#include "views/ReceiverApp.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // The preferences live in $XDG_CONFIG_HOME/pellicor/ftp-server.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("pellicor"));
    QCoreApplication::setApplicationName(QStringLiteral("ftp-server"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pellicor.FTPServer"));
    // Closing a window never ends receiving: the tray icon stays.
    QApplication::setQuitOnLastWindowClosed(false);
    ReceiverApp::installTranslations(application);
    Icons::setUpThemeSearch();

    ReceiverModel model(Platform::system());
    // Asks NetworkManager and the firewall only once the guide or receiving needs them.
    const std::unique_ptr<ComputerSetup> setup = ComputerSetup::system(model);
    ReceiverApp app(model, setup.get());
    std::unique_ptr<PanelDump> dump;
    if (const QString path = qEnvironmentVariable("PELLICOR_PANEL_DUMP"); !path.isEmpty()) {
        dump = std::make_unique<PanelDump>(*app.panel(), model, path);
    }
    return application.exec();
}
