/*
 * Finds a network-settings program by trying a fixed list in order and taking the first whose
 * executable QStandardPaths finds on the search path, with that candidate's arguments. open() then
 * starts it detached, returning false without starting anything when none is found.
 */
#include "NetworkSettings.h"

#include <QProcess>
#include <QStandardPaths>

std::optional<NetworkSettings::Command> NetworkSettings::command() {
    const struct {
        const char* program;
        QStringList arguments;
    } candidates[] = {
        {"gnome-control-center", {QStringLiteral("network")}},
        {"systemsettings", {QStringLiteral("kcm_networkmanagement")}},
        {"nm-connection-editor", {}},
    };
    for (const auto& candidate : candidates) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(candidate.program));
        if (!path.isEmpty()) {
            return Command{path, candidate.arguments};
        }
    }
    return std::nullopt;
}

bool NetworkSettings::open() {
    const std::optional<Command> found = command();
    return found && QProcess::startDetached(found->program, found->arguments);
}
