#pragma once

#include <QString>

#include <functional>
#include <optional>

// The desktop around the application: the file manager, the main photo
// application and the network settings. Main thread only.
class Workspace {
public:
    // Why the desktop did not show or open what was asked.
    struct Failure {
        enum class Kind {
            noApplication, // nothing installed handles it: no viewer for the file, no file manager
            failed,        // a program was found but did not start
        };
        Kind kind = Kind::failed;
        QString message; // the desktop's own words, for the log
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // Told once, on the main thread, how a request ended: nothing when it was
    // done. May come before the request returns; never after the workspace is gone.
    using Done = std::function<void(const std::optional<Failure>&)>;

    virtual ~Workspace() = default;

    // Shows the folder selected in the file manager.
    virtual void revealFolder(const QString& folder, Done done) = 0;
    // Opens the file with the desktop's default application for its type.
    virtual void openFile(const QString& file, Done done) = 0;
    // Shows the file selected in the file manager.
    virtual void showFile(const QString& file, Done done) = 0;
    // The main photo application's desktop entry, when it is installed.
    virtual std::optional<QString> mainApplication() const = 0;
    // Opens the folder with the main photo application.
    virtual void openInMainApplication(const QString& folder) = 0;
    // Whether a program to change the network settings is installed.
    virtual bool hasNetworkSettings() const = 0;
    // Starts it, without waiting for it.
    virtual void openNetworkSettings() = 0;
};
