#pragma once

#include "CredentialStore.h"

#include <chrono>
#include <set>

// The camera password as one Secret Service item (schema
// "org.pellicor.FTPServer", attribute account = "camera-password") through
// libsecret's asynchronous calls. Their callbacks run on the GLib main loop,
// which Qt's event loop drives on the main thread; a call that has not
// answered within `callLimit` (a locked keyring holds it until its unlock
// prompt is answered, a hung service for ever) is answered as failed and
// cancelled.
//
// A read searches with unlocking, so an item in a locked collection raises
// the desktop's unlock prompt; an item that stays locked reads as locked.
// Nothing is kept here: the caller keeps the password it read or wrote.
// Main thread only.
class SecretServiceCredentialStore : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultCallLimit{20000};

    explicit SecretServiceCredentialStore(std::chrono::milliseconds callLimit = defaultCallLimit);
    // Cancels the calls in flight; their answers are dropped.
    ~SecretServiceCredentialStore() override;

    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

    void readPassword(ReadDone done) override;
    void writePassword(const QString& password, WriteDone done) override;

private:
    class Call;

    std::chrono::milliseconds callLimit;
    std::set<Call*> calls;
};
