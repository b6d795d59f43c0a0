#pragma once

#include "CredentialStore.h"

#include <chrono>

// The camera password as one Secret Service item (schema
// "org.pellicor.FTPServer", attribute account = "camera-password") through
// libsecret's synchronous calls, each cancelled after `callLimit` (a locked
// keyring holds a call until its unlock prompt is answered).
//
// Where no Secret Service answers, a written password lives in this object's
// memory for the rest of the run, never in a file, and the failure is logged
// once per object. Main thread only.
class SecretServiceCredentialStore : public CredentialStore {
public:
    static constexpr std::chrono::seconds callLimit{20};

    std::optional<QString> readPassword() override;
    // False when the Secret Service did not take it (it is then kept in memory).
    bool writePassword(const QString& password) override;

private:
    void reportUnavailable(const QString& reason);

    std::optional<QString> memoryOnly;
    bool unavailableReported = false;
};
