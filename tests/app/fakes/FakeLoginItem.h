#pragma once

#include "app/platform/LoginItem.h"

#include <memory>
#include <optional>

// A login item that is only a flag; a set failure text makes every change fail.
class FakeLoginItem : public LoginItem {
public:
    struct State {
        bool enabled = false;
        std::optional<QString> failure;
    };

    explicit FakeLoginItem(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    bool isEnabled() const override { return state->enabled; }

    bool setEnabled(bool enabled, QString* error) override {
        if (state->failure) {
            if (error) {
                *error = *state->failure;
            }
            return false;
        }
        state->enabled = enabled;
        return true;
    }

private:
    std::shared_ptr<State> state;
};
