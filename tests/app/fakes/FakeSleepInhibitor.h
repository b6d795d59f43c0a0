#pragma once

#include "app/platform/SleepInhibitor.h"

#include <QStringList>

#include <memory>

// Counts the inhibitions taken and those still held (tokens alive).
class FakeSleepInhibitor : public SleepInhibitor {
public:
    struct State {
        int taken = 0;
        int live = 0;
        QStringList reasons;
    };

    explicit FakeSleepInhibitor(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    std::unique_ptr<Token> inhibit(const QString& reason) override;

private:
    std::shared_ptr<State> state;
};
