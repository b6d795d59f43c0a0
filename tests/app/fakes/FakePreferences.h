#pragma once

#include "app/platform/Preferences.h"

#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// In-memory preferences. The state is shared with the test, so it outlives
// the model and can be handed to the next "launch".
class FakePreferences : public Preferences {
public:
    struct Write {
        QString key;
        std::optional<QVariant> value; // nothing: the key was removed
    };
    struct State {
        QVariantMap defaults;
        QVariantMap stored;
        std::vector<Write> writes; // every setValue and remove, in order
        int registrations = 0;

        int writesOf(const QString& key) const;
    };

    explicit FakePreferences(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    void registerDefaults(const QVariantMap& defaults) override;
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    bool hasStoredValues() const override { return !state->stored.isEmpty(); }

private:
    std::shared_ptr<State> state;
};
