#pragma once

#include <QString>
#include <QWidget>

#include "core/Uuid.h"

#include <QImage>

#include <chrono>
#include <map>
#include <vector>

class EncryptionMark;
class IconLabel;
class PreviewLoader;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;
class ReceiverModel;

// What receiving has done: the count and size of the photos received, the
// camera that is connected or holds the lock, the files arriving now with
// their size so far and rate, the last files, the addresses
// blocked for wrong passwords with a live countdown, the latest notices, and
// "Clear". Follows the model at once.
class ActivitySection : public QWidget {
    Q_OBJECT

public:
    // Without `withPreviews` the recent files keep the photo symbol.
    explicit ActivitySection(ReceiverModel& model, QWidget* parent = nullptr, bool withPreviews = true);

    // A countdown as the panel shows it: m:ss, or h:mm:ss from an hour on.
    static QString countdownText(std::chrono::seconds remaining);
    // "2.4 MB · 850 kB/s", or "2.4 MB · waiting" when no byte comes.
    static QString arrivalText(qint64 bytes, double rate, bool waiting);

private:
    // "No photos yet", or "1 photo · 2.5 MB" and "3 photos · …" (translated).
    static QString summaryText(qint64 count, qint64 bytes);
    // "notice text", or "notice text (4×)" for a notice that came four times.
    static QString noticeText(const QString& text, int count);
    void refreshSummary();
    void refreshArrivals();
    void refreshFiles();
    void refreshBlocked();
    void refreshNotices();
    void refreshClear();
    void tickCountdowns();

    ReceiverModel& model;
    QLabel* summary;
    QToolButton* lockButton;
    IconLabel* cameraLabel;
    EncryptionMark* encryptionMark;
    QWidget* arrivals;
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
    // Where each recent file was saved, by its id: the folder when it came,
    // which may since have been changed.
    std::map<Uuid, QString> filePaths;
    // The previews made so far, by path, for the rows shown.
    std::map<QString, QImage> previews;
    // The rows of the arriving files, in the activity's order; updated in
    // place, so that their busy marks keep moving.
    struct ArrivalRow {
        QString name;
        QString client;
        QLabel* detail;
    };
    std::vector<ArrivalRow> arrivalRows;
    QTimer* arrivalTimer;         // shows "waiting" once no byte comes
    PreviewLoader* previewLoader; // null without previews
};
