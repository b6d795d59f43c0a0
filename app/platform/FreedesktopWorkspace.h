#pragma once

#include "app/platform/Workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

// The file manager through org.freedesktop.FileManager1 on the session bus,
// falling back to GIO's default handler for folders when no file manager
// answers; photos with GIO's default handler for their type; the main
// photo application through its desktop entry org.pellicor.Pellicor.desktop,
// found and launched with GIO; the network settings through the first of
// GNOME Settings, KDE System Settings and the NetworkManager connection
// editor found on PATH. Main thread only.
class FreedesktopWorkspace : public Workspace {
public:
    static constexpr const char* mainApplicationEntry = "org.pellicor.Pellicor.desktop";

    explicit FreedesktopWorkspace(QDBusConnection sessionBus);

    // Asks the file manager without waiting; its failure opens the folder
    // with the desktop's default handler for folders instead. Fails with
    // noApplication when neither is there.
    void revealFolder(const QString& folder, Done done) override;
    // GIO's default handler for the file's type, asked without waiting
    // (inside a sandbox GIO goes through the OpenURI portal). Fails with
    // noApplication when no application handles the type.
    void openFile(const QString& file, Done done) override;
    // Like revealFolder(); without a file manager, the file's folder opens.
    void showFile(const QString& file, Done done) override;
    // The desktop entry's file.
    std::optional<QString> mainApplication() const override;
    void openInMainApplication(const QString& folder) override;
    // Without any of the programs: false, and that is logged the first time.
    bool hasNetworkSettings() const override;
    void openNetworkSettings() override;

    struct Command {
        QString program; // absolute path
        QStringList arguments;
    };
    // The network settings program found on PATH now.
    static std::optional<Command> networkSettingsCommand();

private:
    // FileManager1.ShowItems with the item; `fallback` opens instead when that fails.
    void showItem(const QString& item, const QString& fallback, Done done);
    // GIO's default handler for the file or folder, without waiting; `done`
    // is dropped when the answer comes after the workspace has gone.
    void openWithDefaultHandler(const QString& path, Done done);

    QDBusConnection sessionBus;
    // Parent of the pending file-manager calls: they end with this object;
    // GIO's answers check that it is still there.
    QObject pendingCalls;
    mutable bool reportedNoNetworkSettings = false;
};
