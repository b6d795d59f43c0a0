#pragma once

#include "app/platform/NetworkMonitor.h"

#include <memory>

// Reports a network change whenever the test calls notify().
class FakeNetworkMonitor : public NetworkMonitor {
public:
    struct State {
        std::function<void()> changed;
        int starts = 0;

        void notify() const {
            if (changed) {
                changed();
            }
        }
    };

    explicit FakeNetworkMonitor(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    // The callback stays with the state; the model's guards it against its own end.
    void start(std::function<void()> changed) override {
        ++state->starts;
        state->changed = std::move(changed);
    }

private:
    std::shared_ptr<State> state;
};
