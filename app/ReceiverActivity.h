#pragma once

#include "app/platform/BootTimer.h"

#include "core/ReceivedFile.h"
#include "core/ServerEvent.h"
#include "core/Uuid.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

// What the server's events mean for the user: the cameras connected (and
// which of them over an encrypted connection) and the one receiving is locked to, the counters, the recent
// files, the files arriving now, the notices and the addresses blocked for wrong passwords. Lives on the main
// thread and is used there only. Each property has a change signal that fires after a change, never for an
// equal value.
class ReceiverActivity : public QObject {
    Q_OBJECT

public:
    struct Notice {
        // What the notice offers besides its text.
        enum class Action {
            none,
            retryPasswordRead, // "Try Again": ReceiverModel::retryPasswordRead()
            waitForUnlock,     // nothing to press: it goes when the keyring's prompt is answered
            freeSpace,         // no button: too little space while receiving; it goes when
                               // there is enough again or receiving stops
        };
        Uuid id;
        QString text;
        int count = 1;
        Action action = Action::none;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    using Clock = std::chrono::system_clock;
    using Monotonic = std::chrono::steady_clock;

    // A file whose data is arriving; one per upload, known by name and client.
    struct Arrival {
        QString name;
        QString client;
        qint64 bytes = 0;
        Clock::time_point started;        // when its data connection opened
        Monotonic::time_point lastGrowth; // when its size last grew here (or it was first seen)
        // Bytes per second over about the last rateWindow; 0 until two reports.
        double rate = 0;
        friend bool operator==(const Arrival&, const Arrival&) = default;
    };

    // What an encrypted control connection agreed on.
    struct Encryption {
        QString version; // "TLSv1.3"
        QString cipher;  // "TLS_AES_256_GCM_SHA384"
        // The connection is open; false once it ended (the last one was encrypted).
        bool current = true;
        friend bool operator==(const Encryption&, const Encryption&) = default;
    };

    static constexpr int recentFilesLimit = 5;
    static constexpr int noticesLimit = 5;
    // A file with no bytes for longer than this shows "waiting".
    static constexpr Monotonic::duration waitingAfter = std::chrono::seconds(5);
    static constexpr Monotonic::duration rateWindow = std::chrono::seconds(2);

    // `bootTimer` ends the blocks; it must outlive the activity. `now` is
    // the clock of the arrivals' rates and waits.
    explicit ReceiverActivity(BootTimer& bootTimer,
                              std::function<Monotonic::time_point()> now = Monotonic::now,
                              QObject* parent = nullptr);

    const std::set<QString>& connectedClients() const { return m_connectedClients; }
    const std::optional<QString>& lockedClient() const { return m_lockedClient; }
    // The clients whose control connection is encrypted, or whose last one
    // was: an entry stays after its connection ends, until the client logs
    // in again without encryption or receiving starts or stops.
    const std::map<QString, Encryption>& securedClients() const { return m_securedClients; }
    const std::map<QString, Clock::time_point>& blockedClients() const { return m_blockedClients; }
    qint64 receivedCount() const { return m_receivedCount; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    const std::vector<ReceivedFile>& recentFiles() const { return m_recentFiles; }
    const std::vector<Notice>& notices() const { return m_notices; }
    // The files arriving now, the first to start first.
    const std::vector<Arrival>& arrivals() const { return m_arrivals; }
    // No byte of it came for longer than waitingAfter.
    bool isWaiting(const Arrival& arrival) const;

    // Applies what an event means here; a login and the drive's removal
    // change nothing here. Too little free space is one notice, kept up to
    // date, that Clear does not remove.
    void handle(const ServerEvent& event);
    // A server started or stopped: no camera is connected, none locked.
    void clearConnections();
    // The lock to the first camera was released: the next one may log in.
    void releaseLock();
    // A notice on top; the same text as the top one (without an action) counts up.
    void addNotice(const QString& text);
    // The one notice that offers `action`, on top, replacing an earlier one.
    void showNotice(const QString& text, Notice::Action action);
    void removeNotices(Notice::Action action);
    void unblock(const QString& client);
    void clearBlocked();
    // The server stopped: nothing arrives any more.
    void clearArrivals();
    // Counters, recent files and the notices without an action: a notice
    // that offers an action stays while its cause does.
    void clear();

    // Why a TLS handshake failed, in plain words with what to do about it;
    // OpenSSL's reason for a cause that has no words of its own.
    static QString tlsFailureText(const TlsFailure& failure);

Q_SIGNALS:
    void connectedClientsChanged();
    void lockedClientChanged();
    void securedClientsChanged();
    void blockedClientsChanged();
    void receivedCountChanged();
    void receivedBytesChanged();
    void recentFilesChanged();
    void noticesChanged();
    void arrivalsChanged();

private:
    void setLockedClient(const std::optional<QString>& client);
    void secured(const ServerEvent::Secured& secured);
    void connectionEnded(const QString& client);
    void loggedIn(const QString& client);
    void insertNotice(Notice notice);
    void blockEnded(const QString& client, Clock::time_point until);
    void arriving(const ServerEvent::Receiving& receiving);
    void spaceReported(const ServerEvent::FreeSpace& space);
    void arrivalEnded(const std::string& name, const std::string& client);

    // The reports an arrival's rate is drawn from: at least the newest, and
    // the oldest no older than needed to cover rateWindow.
    struct Sample {
        Monotonic::time_point at;
        qint64 bytes;
    };

    BootTimer& bootTimer;
    std::function<Monotonic::time_point()> now;
    std::set<QString> m_connectedClients;
    std::optional<QString> m_lockedClient;
    std::map<QString, Encryption> m_securedClients;
    std::map<QString, Clock::time_point> m_blockedClients;
    qint64 m_receivedCount = 0;
    qint64 m_receivedBytes = 0;
    std::vector<ReceivedFile> m_recentFiles;
    std::vector<Notice> m_notices;
    std::vector<Arrival> m_arrivals;
    std::vector<std::vector<Sample>> samples; // one list per arrival, in the same order
};
