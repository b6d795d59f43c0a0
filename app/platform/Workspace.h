#pragma once

#include <QString>

#include <optional>

// The desktop around the application: the file manager, the main photo
// application and the network settings. Main thread only; failures are logged and otherwise ignored.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Shows the folder selected in the file manager.
    virtual void revealFolder(const QString& folder) = 0;
    // Opens the file with the desktop's default application for its type.
    virtual void openFile(const QString& file) = 0;
    // Shows the file selected in the file manager.
    virtual void showFile(const QString& file) = 0;
    // The main photo application's desktop entry, when it is installed.
    virtual std::optional<QString> mainApplication() const = 0;
    // Opens the folder with the main photo application.
    virtual void openInMainApplication(const QString& folder) = 0;
    // Whether a program to change the network settings is installed.
    virtual bool hasNetworkSettings() const = 0;
    // Starts it, without waiting for it.
    virtual void openNetworkSettings() = 0;
};
