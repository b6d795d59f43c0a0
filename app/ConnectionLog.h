#pragma once

#include "app/ConnectionLogQueue.h"

#include "core/Transcript.h"

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// What each camera sent and what it was answered, the last `capacity`
// lines, in memory only: a list model with one row per transcript line.
// Lines come from the server's threads through sink(), which never waits on
// the main thread (ConnectionLogQueue); the main thread takes them in
// batches, at most one every batchInterval, and only while lines are
// pending: at rest nothing wakes.
//
// Lives on the main thread; only the function sink() returns may be called
// from any thread.
class ConnectionLog : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        ClientRole = Qt::UserRole + 1, // the camera's address, QString
        OutcomeRole,                   // TranscriptLine::Outcome as int
        TextRole,                      // the line without its time and address
    };

    static constexpr int batchInterval = 250; // milliseconds
    static constexpr int defaultCapacity = static_cast<int>(ConnectionLogQueue::defaultCapacity);

    explicit ConnectionLog(int capacity = defaultCapacity, QObject* parent = nullptr);
    ~ConnectionLog() override;

    // Takes one line on any thread and returns at once.
    std::function<void(const TranscriptLine&)> sink() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int capacity() const { return limit; }
    // Lines no longer held: dropped in the hand-over under a flood, or gone
    // from the top to make room.
    quint64 dropped() const { return m_dropped; }
    // Every address seen, in the order of their first line.
    const QStringList& clients() const { return m_clients; }
    const TranscriptLine& line(int row) const { return lines[static_cast<std::size_t>(row)]; }

    // The line as the window shows it and as it is copied and saved:
    // time, address, then the command and its reply or the note's words.
    static QString plainText(const TranscriptLine& line);
    // The command and its reply, or the note's words.
    static QString text(const TranscriptLine& line);
    // What a screen reader says for the line: all of it, in words.
    static QString spokenText(const TranscriptLine& line);
    static QString timeText(const TranscriptLine& line);
    // The colour of the outcome, readable on the application's palette.
    static QColor color(TranscriptLine::Outcome outcome);

    // Takes the pending lines now (the timer does it otherwise).
    void takePending();
    // A batch is due: false at rest, when nothing wakes the main thread.
    bool isBatchDue() const { return batchTimer.isActive(); }

Q_SIGNALS:
    void droppedChanged();
    void clientsChanged();

private:
    struct Attachment;

    void wake();

    const int limit;
    std::shared_ptr<ConnectionLogQueue> queue;
    std::shared_ptr<Attachment> attachment;
    QTimer batchTimer;
    std::deque<TranscriptLine> lines;
    quint64 m_dropped = 0;
    QStringList m_clients;
};
