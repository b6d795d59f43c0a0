#pragma once

#include "app/platform/Preferences.h"

#include <QSettings>

// The preferences in the user's configuration folder through QSettings:
// $XDG_CONFIG_HOME/pellicor/ftp-server.conf. Registered defaults stay in
// memory. Each change is written to the file at once. An INI file gives back
// numbers and Booleans as text; QVariant's toBool() and toLongLong() read
// that text, so callers convert rather than compare types. Main thread only.
class QSettingsPreferences : public Preferences {
public:
    QSettingsPreferences();

    void registerDefaults(const QVariantMap& defaults) override;
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool hasStoredValues() const override;

    // The file the preferences live in.
    QString fileName() const { return settings.fileName(); }

private:
    void save();

    QSettings settings;
    QVariantMap defaults;
};
