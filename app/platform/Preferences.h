#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The per-user preferences store. Registered defaults answer for keys that
// hold no stored value; registering writes nothing. Main thread only.
class Preferences {
public:
    virtual ~Preferences() = default;

    virtual void registerDefaults(const QVariantMap& defaults) = 0;
    // The stored value, else the registered default, else nothing.
    virtual std::optional<QVariant> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Whether any value is stored at all (registered defaults do not count):
    // false before the application has ever saved a setting.
    virtual bool hasStoredValues() const = 0;
};
