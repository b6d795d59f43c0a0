#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <vector>

class IconLabel;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ReceiverModel;

// What receiving has done: the count and size of the photos received, the
// camera that is connected or holds the lock, the last files, the addresses
// blocked for wrong passwords with a live countdown, the latest notices, and
// "Clear". Follows the model at once.
class ActivitySection : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySection(ReceiverModel& model, QWidget* parent = nullptr);

    // "No photos yet", or "1 photo · 2.5 MB" and "3 photos · …" (translated).
    static QString summaryText(qint64 count, qint64 bytes);
    // A countdown as the panel shows it: m:ss, or h:mm:ss from an hour on.
    static QString countdownText(std::chrono::seconds remaining);
    // "notice text", or "notice text (4×)" for a notice that came four times.
    static QString noticeText(const QString& text, int count);

private:
    void refreshSummary();
    void refreshFiles();
    void refreshBlocked();
    void refreshNotices();
    void refreshClear();
    void tickCountdowns();

    ReceiverModel& model;
    QLabel* summary;
    QToolButton* lockButton;
    IconLabel* cameraLabel;
    QWidget* files;
    QWidget* blocked;
    QWidget* notices;
    QPushButton* clearButton;
    QTimer* countdownTimer;
    struct Countdown {
        QLabel* label;
        std::chrono::system_clock::time_point until;
    };
    std::vector<Countdown> countdowns;
};
