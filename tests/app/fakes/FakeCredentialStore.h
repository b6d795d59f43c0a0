#pragma once

#include "platform/CredentialStore.h"

#include <memory>

// An in-memory secret store that can be told that no service is reachable:
// then it holds nothing and refuses every write.
class FakeCredentialStore : public CredentialStore {
public:
    struct State {
        std::optional<QString> password;
        bool available = true;
        int writes = 0; // attempts, taken or refused
    };

    explicit FakeCredentialStore(std::shared_ptr<State> state)
        : state(std::move(state)) {}

    std::optional<QString> readPassword() override {
        return state->available ? state->password : std::nullopt;
    }

    bool writePassword(const QString& password) override {
        ++state->writes;
        if (!state->available) {
            return false;
        }
        state->password = password;
        return true;
    }

private:
    std::shared_ptr<State> state;
};
