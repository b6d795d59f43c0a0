#pragma once

#include "platform/BootTimer.h"

#include "ReceivedFile.h"
#include "ServerEvent.h"
#include "Uuid.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <vector>

// What the server's events mean for the user: the counters, the recent
// files, the notices and the addresses blocked for wrong passwords. Lives on
// the main thread and is used there only. Each property has a change signal
// that fires after a change, never for an equal value.
class ReceiverActivity : public QObject {
    Q_OBJECT

public:
    struct Notice {
        // What the notice offers besides its text.
        enum class Action {
            none,
            retryPasswordRead, // "Try Again": ReceiverModel::retryPasswordRead()
        };
        Uuid id;
        QString text;
        int count = 1;
        Action action = Action::none;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    using Clock = std::chrono::system_clock;

    static constexpr int recentFilesLimit = 5;
    static constexpr int noticesLimit = 5;

    // `bootTimer` ends the blocks; it must outlive the activity.
    explicit ReceiverActivity(BootTimer& bootTimer, QObject* parent = nullptr);

    const std::map<QString, Clock::time_point>& blockedClients() const { return m_blockedClients; }
    qint64 receivedCount() const { return m_receivedCount; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    const std::vector<ReceivedFile>& recentFiles() const { return m_recentFiles; }
    const std::vector<Notice>& notices() const { return m_notices; }

    // Applies what an event means here; events of the connection alone
    // (connected, logged in, locked, disconnected) change nothing here.
    void handle(const ServerEvent& event);
    // A notice on top; the same text as the top one (without an action) counts up.
    void addNotice(const QString& text);
    // The one notice that offers `action`, on top, replacing an earlier one.
    void showNotice(const QString& text, Notice::Action action);
    void removeNotices(Notice::Action action);
    void unblock(const QString& client);
    void clearBlocked();
    // Counters, recent files and the notices without an action: a notice
    // that offers an action stays while its cause does.
    void clear();

Q_SIGNALS:
    void blockedClientsChanged();
    void receivedCountChanged();
    void receivedBytesChanged();
    void recentFilesChanged();
    void noticesChanged();

private:
    void insertNotice(Notice notice);
    void blockEnded(const QString& client, Clock::time_point until);

    BootTimer& bootTimer;
    std::map<QString, Clock::time_point> m_blockedClients;
    qint64 m_receivedCount = 0;
    qint64 m_receivedBytes = 0;
    std::vector<ReceivedFile> m_recentFiles;
    std::vector<Notice> m_notices;
};
