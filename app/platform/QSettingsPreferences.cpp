/*
 * Keeps preferences in a per-user QSettings file. Registered defaults sit in a separate in-memory
 * map, which is consulted only for keys the file lacks. Each setValue or remove writes the file at
 * once and logs when writing fails.
 */
#include "app/platform/QSettingsPreferences.h"

#include "core/Log.h"

QSettingsPreferences::QSettingsPreferences()
    : settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("pellicor"),
               QStringLiteral("ftp-server")) {}

void QSettingsPreferences::registerDefaults(const QVariantMap& newDefaults) {
    // A later registration replaces an earlier default of the same key: registering 21 and then
    // 2121 for one key leaves 2121.
    defaults.insert(newDefaults);
}

std::optional<QVariant> QSettingsPreferences::value(const QString& key) const {
    // Any stored value wins over the default, even one equal to it. remove() is therefore the only
    // way back to the default.
    if (settings.contains(key)) {
        return settings.value(key);
    }
    auto found = defaults.constFind(key);
    if (found != defaults.constEnd()) {
        return *found;
    }
    return std::nullopt;
}

void QSettingsPreferences::setValue(const QString& key, const QVariant& value) {
    settings.setValue(key, value);
    save();
}

void QSettingsPreferences::remove(const QString& key) {
    settings.remove(key);
    save();
}

bool QSettingsPreferences::hasStoredValues() const {
    // Only keys in the file count, since defaults never enter the settings object.
    return !settings.allKeys().isEmpty();
}

void QSettingsPreferences::save() {
    // Written now rather than when the event loop next runs, so that a crash
    // keeps every setting already made.
    settings.sync();
    // setValue and remove return nothing, so a failed write reaches only the log.
    if (settings.status() != QSettings::NoError) {
        Logger("app").error("Preferences not saved to %s", qUtf8Printable(settings.fileName()));
    }
}
