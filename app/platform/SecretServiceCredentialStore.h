#pragma once

#include "app/platform/CredentialStore.h"

#include <chrono>
#include <set>

// The camera password as one Secret Service item (schema
// "org.pellicor.FTPServer", attribute account = "camera-password") through
// libsecret's asynchronous calls and the service's own D-Bus methods. Their
// callbacks run on the GLib main loop, which Qt's event loop drives on the
// main thread.
//
// Every call that waits on the service alone ends at `callLimit` (a hung
// service answers never): it is answered as failed and cancelled. A prompt
// the user has to answer is different: the keyring's unlock prompt, once it
// shows, is waited for without a limit and never dismissed from here
// (gnome-keyring 42 aborts when a prompt is dismissed while it unlocks).
//
// A read searches without unlocking; where the item is locked it asks the
// service to unlock it (Unlock, then the prompt's Prompt, then its Completed
// signal) and searches again. An item that stays locked reads as locked.
// A write goes through libsecret, which raises its own prompt where the
// collection is locked: at the limit it is answered as failed but not
// cancelled, since a cancel would dismiss that prompt.
// Nothing is kept here: the caller keeps the password it read or wrote.
// Main thread only.
class SecretServiceCredentialStore : public CredentialStore {
public:
    static constexpr std::chrono::milliseconds defaultCallLimit{20000};

    explicit SecretServiceCredentialStore(std::chrono::milliseconds callLimit = defaultCallLimit);
    // Drops the calls in flight: their answers never come, and a prompt
    // that shows is left to the user.
    ~SecretServiceCredentialStore() override;

    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

    void readPassword(ReadDone done, Prompted prompted) override;
    void writePassword(const QString& password, WriteDone done) override;

private:
    class Call;
    struct ReadSteps;

    std::chrono::milliseconds callLimit;
    std::set<Call*> calls;
};
