#pragma once

#include <QString>

#include <optional>

// Where the camera password is kept: the desktop's secret store, never a
// plain file. Main thread only; calls may block briefly.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored password, or nothing when there is none (or no store).
    virtual std::optional<QString> readPassword() = 0;
    // True when the store has taken the password.
    virtual bool writePassword(const QString& password) = 0;
};
