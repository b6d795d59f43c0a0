/*
 * Records each request's prompt, message and current folder in the shared state, counts the calls
 * and returns the preset answer; an empty answer stands for the user cancelling.
 */
#pragma once

#include "app/platform/FolderPicker.h"

#include <memory>

// Answers with a preset folder, or cancels when none is set.
class FakeFolderPicker : public FolderPicker {
public:
    struct State {
        std::optional<QString> answer;
        int asked = 0;
        QString prompt;
        QString message;
        std::optional<QString> current;
    };

    explicit FakeFolderPicker(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    std::optional<QString> chooseFolder(const QString& prompt, const QString& message,
                                        const std::optional<QString>& current) override {
        ++state->asked;
        // Only the latest call's arguments are kept, since each call overwrites the earlier ones.
        state->prompt = prompt;
        state->message = message;
        state->current = current;
        return state->answer;
    }

private:
    std::shared_ptr<State> state;
};
