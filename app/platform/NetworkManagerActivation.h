#pragma once

#include "app/platform/NetworkProfiles.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Follows one activation NetworkManager accepted: the active connection's
// state and the port's carrier, until the port has its address and a cable,
// or the activation ends without it. Its answers go to `progress` (a waiting
// outcome while the cable is out, then the end); the follower, a child of
// `parent`, deletes itself when done.
QObject* followActivation(QDBusConnection bus, QString active, QString device,
                          std::function<void(NetworkProfiles::Outcome)> progress, QObject* parent);
