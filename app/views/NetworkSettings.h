#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The desktop's network settings: the first of GNOME Settings, KDE System
// Settings and the NetworkManager connection editor found on PATH.
class NetworkSettings {
public:
    struct Command {
        QString program; // absolute path
        QStringList arguments;
    };

    static std::optional<Command> command();
    // Starts it detached; false when none is installed or it would not start.
    static bool open();
};
