#pragma once

#include "Workspace.h"

#include <QDBusConnection>
#include <QObject>

// The file manager through org.freedesktop.FileManager1 on the session bus,
// falling back to QDesktopServices when no file manager answers; the main
// photo application through its desktop entry org.pellicor.Pellicor.desktop,
// found and launched with GIO. Main thread only.
class FreedesktopWorkspace : public Workspace {
public:
    static constexpr const char* mainApplicationEntry = "org.pellicor.Pellicor.desktop";

    explicit FreedesktopWorkspace(QDBusConnection sessionBus);

    // Asks the file manager without waiting; its failure opens the folder
    // with the desktop's default handler instead.
    void revealFolder(const QString& folder) override;
    // The desktop entry's file.
    std::optional<QString> mainApplication() const override;
    void openInMainApplication(const QString& folder) override;

private:
    QDBusConnection sessionBus;
    // Parent of the pending file-manager calls: they end with this object.
    QObject pendingCalls;
};
