#pragma once

#include <QString>

// NetworkManager's bus names, object paths, interfaces and the numbers of its
// states that the application reads.
namespace NetworkManagerNames {

inline const QString service = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString managerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString settingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString settingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
inline const QString connectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
inline const QString deviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString wiredInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wired");
inline const QString activeInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// NMDeviceType: Ethernet, and veth, which NetworkManager treats as Ethernet
// (the same Wired interface, the same profiles).
constexpr uint ethernetDeviceType = 1;
constexpr uint vethDeviceType = 20;
// NMActiveConnectionState.
constexpr uint activatingState = 1;
constexpr uint activatedState = 2;

} // namespace NetworkManagerNames
