/*
 * Keeps preferences in memory, with stored values taking precedence over registered defaults and a
 * log of every write.
 */
#include "FakePreferences.h"

#include <algorithm>

// Counts both setValue and remove entries for the key, so removing the same key twice counts two.
int FakePreferences::State::writesOf(const QString& key) const {
    return static_cast<int>(
        std::count_if(writes.begin(), writes.end(), [&](const Write& write) { return write.key == key; }));
}

void FakePreferences::registerDefaults(const QVariantMap& defaults) {
    ++state->registrations;
    // On a key registered before, the newer default replaces the older one.
    state->defaults.insert(defaults);
}

std::optional<QVariant> FakePreferences::value(const QString& key) const {
    // A stored value hides the default for the same key; a key in neither map gives nullopt.
    if (auto stored = state->stored.find(key); stored != state->stored.end()) {
        return *stored;
    }
    if (auto fallback = state->defaults.find(key); fallback != state->defaults.end()) {
        return *fallback;
    }
    return std::nullopt;
}

void FakePreferences::setValue(const QString& key, const QVariant& value) {
    state->stored.insert(key, value);
    state->writes.push_back({key, value});
}

void FakePreferences::remove(const QString& key) {
    state->stored.remove(key);
    state->writes.push_back({key, std::nullopt});
}
