#include "app/CameraPassword.h"

#include "app/ModelSupport.h"
#include "core/SecureRandom.h"

#include <QPointer>

#include <cstdint>
#include <utility>

using ModelSupport::assign;
using Action = ReceiverActivity::Notice::Action;

CameraPassword::CameraPassword(CredentialStore& credentials, ReceiverSettings& settings,
                               ReceiverActivity& activity, QObject* parent)
    : QObject(parent)
    , credentials(credentials)
    , settings(settings)
    , activity(activity) {}

void CameraPassword::read() {
    setState(State::reading);
    credentials.readPassword(
        [self = QPointer<CameraPassword>(this)](const CredentialStore::Read& read) {
            if (self) {
                self->activity.removeNotices(Action::waitForUnlock);
                self->readDone(read);
            }
        },
        [self = QPointer<CameraPassword>(this)] {
            if (self) {
                self->setState(State::waitingForUnlock);
                self->activity.showNotice(tr("The keyring waits to be unlocked. The camera password is "
                                             "read as soon as you unlock it."),
                                          Action::waitForUnlock);
            }
        });
}

void CameraPassword::readDone(const CredentialStore::Read& read) {
    using Kind = CredentialStore::Read::Kind;
    switch (read.kind) {
    case Kind::found:
        if (!read.password.isEmpty()) {
            // The keyring's password is the one the cameras were given, also
            // when another was set for this run while it could not be read.
            activity.removeNotices(Action::retryPasswordRead);
            setState(State::known);
            adopt(read.password);
            Q_EMIT answered();
            return;
        }
        // An empty stored password is replaced, as a missing one is.
        [[fallthrough]];
    case Kind::noItem: {
        activity.removeNotices(Action::retryPasswordRead);
        const bool chosen = !m_password.isEmpty(); // set by the user while the store was unknown
        setState(State::known);
        if (chosen) {
            write(m_password);
        } else if (!settings.legacyPassword().isEmpty()) {
            adopt(settings.legacyPassword());
            // Removed only once the credential store holds it: it may be the only copy.
            write(m_password, [this](bool stored) {
                if (stored) {
                    settings.removeLegacyPassword();
                }
            });
        } else {
            adopt(make());
            write(m_password);
        }
        Q_EMIT answered();
        return;
    }
    case Kind::locked:
    case Kind::failed:
        break;
    }
    // The item may exist: nothing is written over it. A password the user
    // chose (or an old one from the preferences) serves this run from memory.
    logger.error("Camera password not read from the keyring, the stored one is left alone: %s",
                 qUtf8Printable(read.reason));
    setState(State::unreadable);
    if (m_password.isEmpty() && !settings.legacyPassword().isEmpty()) {
        adopt(settings.legacyPassword());
    }
    activity.showNotice(read.kind == Kind::locked
                            ? tr("The keyring is locked, so the camera password can’t be read. Unlock "
                                 "it and try again.")
                            : tr("The keyring didn’t answer, so the camera password can’t be read. Try "
                                 "again, or set a password in Settings for this session."),
                        Action::retryPasswordRead);
    Q_EMIT answered();
}

void CameraPassword::retry() {
    if (m_state == State::unreadable) {
        read();
    }
}

void CameraPassword::set(const QString& password) {
    bool changed = assign(m_password, password);
    // Only over what the store is known to hold; otherwise it lives in memory.
    if (m_state == State::known) {
        write(m_password);
    }
    if (changed) {
        Q_EMIT passwordChanged();
    }
}

void CameraPassword::adopt(const QString& password) {
    if (assign(m_password, password)) {
        Q_EMIT passwordChanged();
    }
}

void CameraPassword::setState(State state) {
    if (assign(m_state, state)) {
        Q_EMIT stateChanged();
    }
}

void CameraPassword::write(const QString& password, std::function<void(bool)> stored) {
    if (writing) {
        nextWrite = PendingWrite{password, std::move(stored)};
        return;
    }
    writing = true;
    credentials.writePassword(password, [self = QPointer<CameraPassword>(this),
                                         stored = std::move(stored)](bool taken, const QString& reason) {
        if (!self) {
            return;
        }
        self->writing = false;
        if (!taken && !self->writeFailureReported) {
            // The password is kept: it serves until the application quits.
            self->writeFailureReported = true;
            self->logger.error("Camera password not saved in the keyring, kept for this run only: %s",
                               qUtf8Printable(reason));
            self->activity.addNotice(
                tr("The camera password couldn’t be saved in the keyring; it works until you quit."));
        }
        if (stored) {
            stored(taken);
        }
        self->writeNext();
    });
}

void CameraPassword::writeNext() {
    if (nextWrite) {
        PendingWrite next = std::move(*nextWrite);
        nextWrite.reset();
        write(next.password, std::move(next.stored));
    }
}

QString CameraPassword::make() {
    const auto letters = QLatin1String(alphabet);
    QString password;
    password.reserve(length);
    for (int i = 0; i < length; ++i) {
        password.append(letters[SecureRandom::uniform(static_cast<std::uint32_t>(letters.size()))]);
    }
    return password;
}
