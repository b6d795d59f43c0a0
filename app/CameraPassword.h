#pragma once

#include "app/ReceiverActivity.h"
#include "app/ReceiverSettings.h"
#include "app/platform/CredentialStore.h"

#include "core/Log.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The camera password and what is known of it in the credential store (the
// keyring): reading it when made and again on request, writing it one write
// at a time, and saying through the activity's notices what a locked or
// silent keyring means for the user. Lives on the main thread.
class CameraPassword : public QObject {
    Q_OBJECT

public:
    enum class State {
        reading,          // the store has not answered yet: no password, receiving waits
        waitingForUnlock, // the keyring shows its unlock prompt: the read waits for the
                          // user's answer, for as long as it takes, then goes on as above
        known,            // the store answered: `password` is the stored one (or is being stored)
        unreadable,       // the store could not be read (locked, failed, no answer): the stored
                          // item is left alone, and `password` is empty until the user sets one,
                          // which then lives in memory for this run
    };

    static constexpr int length = 10;
    static constexpr const char* alphabet = "abcdefghjkmnpqrstuvwxyz23456789";

    // The arguments must outlive it. The first read starts with read().
    CameraPassword(CredentialStore& credentials, ReceiverSettings& settings, ReceiverActivity& activity,
                   QObject* parent = nullptr);

    const QString& password() const { return m_password; }
    State state() const { return m_state; }
    // Writes it to the credential store once the store's content is known;
    // before that, and after a failed read, it lives in memory for this run.
    void set(const QString& password);
    // Asks the store for the password.
    void read();
    // Reads again after a failed read; the notice that offers it goes when it succeeds.
    void retry();

    // A new password of `length` characters of `alphabet`, from a secure source.
    static QString make();

Q_SIGNALS:
    void passwordChanged();
    void stateChanged();
    // The store answered a read (whatever it said).
    void answered();

private:
    void readDone(const CredentialStore::Read& read);
    void adopt(const QString& password);
    void setState(State state);
    // Hands the password to the credential store, one write at a time: a
    // change during a write is written after it, the latest only.
    void write(const QString& password, std::function<void(bool)> stored = {});
    void writeNext();

    struct PendingWrite {
        QString password;
        std::function<void(bool)> stored;
    };

    CredentialStore& credentials;
    ReceiverSettings& settings;
    ReceiverActivity& activity;
    Logger logger{"app"};
    QString m_password;
    State m_state = State::reading;
    bool writing = false;
    std::optional<PendingWrite> nextWrite;
    bool writeFailureReported = false;
};
