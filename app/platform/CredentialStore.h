#pragma once

#include <QString>

#include <functional>

// Where the camera password is kept: the desktop's secret store, never a
// plain file. Main thread only. Calls return at once and answer later, on
// the main thread, through their callback (never from inside the call), so
// the interface never waits on the store. A store that goes before it has
// answered drops the answer.
//
// A store may have to ask the user first (the desktop's prompt to unlock a
// locked keyring). While its prompt shows, a call waits for the user's
// answer for as long as it takes: it is never given up or dismissed by the
// application, and `prompted` says that it waits.
class CredentialStore {
public:
    // What a read found. Only `found` and `noItem` say what the store holds:
    // after `locked` or `failed` an item may well exist and must not be
    // replaced.
    struct Read {
        enum class Kind {
            found,  // `password` holds the stored password
            noItem, // the store answered: there is no password
            locked, // an item exists but stays locked (the unlock was refused or not possible)
            failed, // no answer: no store, an error, or the time limit
        };
        Kind kind = Kind::failed;
        QString password; // for found
        QString reason;   // for locked and failed: what went wrong, for the log
    };

    using ReadDone = std::function<void(const Read&)>;
    // The store shows its unlock prompt and waits for the user; the answer
    // comes when the user gives it. At most once per call, before its answer.
    using Prompted = std::function<void()>;
    // True when the store has taken the password; otherwise `reason` says why.
    using WriteDone = std::function<void(bool stored, const QString& reason)>;

    virtual ~CredentialStore() = default;

    virtual void readPassword(ReadDone done, Prompted prompted) = 0;
    virtual void writePassword(const QString& password, WriteDone done) = 0;
};
