/*
 * Mirrors the model's receiving activity in a panel: a summary row, then columns for arriving
 * files, recent files, blocked addresses and notices, then a Clear link. The constructor connects
 * each activity signal to a refresh method that rebuilds its part, then runs every refresh once.
 * The arrival rows are kept while the same files are arriving, and a one-second timer updates
 * their text so that "waiting" can appear. The blocked rows show countdowns that a single-shot
 * timer updates at each second boundary. Previews of recent files are cached by path and filled in
 * as the loader reports them.
 */
#include "app/views/ActivitySection.h"

#include "app/PreviewLoader.h"
#include "app/ReceiverModel.h"
#include "app/views/EncryptionMark.h"
#include "app/views/RecentFileRow.h"
#include "app/widgets/ElidedLabel.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/ViewStyle.h"
#include "core/FileCheck.h"

#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

using Clock = std::chrono::system_clock;

// Removes the rows of a column. A row may hold the button whose click led
// here, so rows are let go of now and deleted once the event is done.
void clearColumn(QWidget* widget) {
    // The column must already have a layout, because it is dereferenced without a check.
    QLayout* layout = widget->layout();
    // takeAt(0) is repeated until it returns null, so the layout ends up empty.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            // Unparenting takes the row out of the column at once, so findChildren in the preview
            // handler no longer finds it before it is deleted.
            row->setParent(nullptr);
            row->deleteLater();
        }
        // Only the layout item is deleted here. Items that are not widgets, such as stretches, go
        // with it.
        delete item;
    }
}

// Whole seconds left until `until`, rounded up, so that the countdown shows
// 0:00 exactly when the block ends.
std::chrono::seconds remainingSeconds(Clock::time_point until, Clock::time_point now) {
    // A block that has already ended, or ends right now, shows 0:00.
    if (until <= now) {
        return std::chrono::seconds(0);
    }
    // Example: 61.2 s left rounds up to 62 s, shown as "1:02". With 0.3 s left the label shows
    // 0:01.
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

} // namespace

ActivitySection::ActivitySection(ReceiverModel& model, QWidget* parent, bool withPreviews)
    : QWidget(parent)
    , model(model)
    , summary(new QLabel(this))
    , lockButton(new QToolButton(this))
    , cameraLabel(new IconLabel(Icons::Glyph::camera, ViewStyle::secondary(), QString(),
                                ViewStyle::Text::caption, Qt::ElideRight, 1, this))
    , encryptionMark(new EncryptionMark(model.activity(), this))
    , arrivals(ViewStyle::column("arrivingFiles", 6, this))
    , files(ViewStyle::column("recentFiles", 6, this))
    , blocked(ViewStyle::column("blockedClients", 6, this))
    , notices(ViewStyle::column("notices", 6, this))
    , clearButton(new QPushButton(tr("Clear"), this))
    , countdownTimer(new QTimer(this))
    , arrivalTimer(new QTimer(this))
    , previewLoader(withPreviews ? new PreviewLoader(ReceiverActivity::recentFilesLimit, {}, this)
                                 : nullptr) {
    setObjectName(QStringLiteral("activitySection"));
    summary->setObjectName(QStringLiteral("summary"));
    QFont summaryFont = ViewStyle::font(ViewStyle::Text::subheadline);
    summaryFont.setWeight(QFont::DemiBold);
    summary->setFont(summaryFont);
    summary->setTextFormat(Qt::PlainText);

    lockButton->setObjectName(QStringLiteral("lockedClientButton"));
    lockButton->setAutoRaise(true);
    lockButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    lockButton->setCursor(Qt::PointingHandCursor);
    lockButton->setToolTip(tr("Only this camera is served. Click to serve the next camera that logs in."));
    ViewStyle::setTextStyle(lockButton, ViewStyle::Text::caption);
    ViewStyle::setTextColor(lockButton, ViewStyle::secondary());
    Icons::apply(lockButton, Icons::Glyph::pinFill, ViewStyle::secondary());
    // Clicking the locked camera's address lifts the lock by serving the next camera.
    connect(lockButton, &QToolButton::clicked, &model, &ReceiverModel::serveNextCamera);

    cameraLabel->setObjectName(QStringLiteral("connectedClientLabel"));
    cameraLabel->setTextColor(ViewStyle::secondary());

    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setFlat(true);
    clearButton->setAccessibleName(tr("Clear activity"));
    clearButton->setCursor(Qt::PointingHandCursor);
    // Reached by Tab but not focused by a click.
    clearButton->setFocusPolicy(Qt::TabFocus);
    clearButton->setStyleSheet(
        QStringLiteral("QPushButton { color: palette(link); border: none; padding: 0; }"
                       "QPushButton:hover { text-decoration: underline; }"));
    ViewStyle::setTextStyle(clearButton, ViewStyle::Text::caption);
    clearButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clear goes straight to the activity. This section then updates through the activity's change
    // signals.
    connect(clearButton, &QPushButton::clicked, &model.activity(), &ReceiverActivity::clear);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(6);
    summaryRow->addWidget(summary);
    summaryRow->addStretch(1);
    // The address and, close beside it, the mark of an encrypted connection.
    auto* camera = new QHBoxLayout;
    camera->setSpacing(3);
    camera->addWidget(lockButton);
    camera->addWidget(cameraLabel);
    camera->addWidget(encryptionMark);
    summaryRow->addLayout(camera);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addLayout(summaryRow);
    layout->addWidget(arrivals);
    layout->addWidget(files);
    layout->addWidget(blocked);
    layout->addWidget(notices);
    layout->addWidget(clearButton, 0, Qt::AlignLeft);

    // Single-shot because tickCountdowns restarts it with a new interval each time.
    countdownTimer->setSingleShot(true);
    connect(countdownTimer, &QTimer::timeout, this, &ActivitySection::tickCountdowns);
    // Repeats refreshArrivals every second, so isWaiting can flip to "waiting" even when no
    // activity signal comes.
    arrivalTimer->setInterval(1000);
    connect(arrivalTimer, &QTimer::timeout, this, &ActivitySection::refreshArrivals);
    if (previewLoader != nullptr) {
        // Stores the preview and sets it on each recent row with that path. Rows are matched by
        // path, so more than one row can receive it.
        connect(previewLoader, &PreviewLoader::ready, this,
                [this](const QString& path, const QImage& preview) {
                    previews[path] = preview;
                    for (RecentFileRow* row : files->findChildren<RecentFileRow*>()) {
                        if (row->path() == path) {
                            row->setPreview(preview);
                        }
                    }
                });
    }

    // The count also decides whether Clear is shown.
    connect(&model.activity(), &ReceiverActivity::receivedCountChanged, this, [this] {
        refreshSummary();
        refreshClear();
    });
    connect(&model.activity(), &ReceiverActivity::receivedBytesChanged, this,
            &ActivitySection::refreshSummary);
    connect(&model.activity(), &ReceiverActivity::lockedClientChanged, this,
            &ActivitySection::refreshSummary);
    connect(&model.activity(), &ReceiverActivity::connectedClientsChanged, this,
            &ActivitySection::refreshSummary);
    connect(&model.activity(), &ReceiverActivity::securedClientsChanged, this,
            &ActivitySection::refreshSummary);
    connect(&model.activity(), &ReceiverActivity::arrivalsChanged, this, &ActivitySection::refreshArrivals);
    connect(&model.activity(), &ReceiverActivity::recentFilesChanged, this, &ActivitySection::refreshFiles);
    connect(&model.activity(), &ReceiverActivity::blockedClientsChanged, this,
            &ActivitySection::refreshBlocked);
    connect(&model.activity(), &ReceiverActivity::noticesChanged, this, [this] {
        refreshNotices();
        refreshClear();
    });
    // The first fill, with refreshClear last, as in the signal handlers.
    refreshSummary();
    refreshArrivals();
    refreshFiles();
    refreshBlocked();
    refreshNotices();
    refreshClear();
}

QString ActivitySection::summaryText(qint64 count, qint64 bytes) {
    if (count == 0) {
        return tr("No photos yet");
    }
    // Clamped to int for the %n plural form. The size still uses the full byte count, so 3 photos
    // of 2,500,000 bytes read "3 photos · 2.5 MB" in English.
    const int n = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    const QString size = QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    return tr("%n photo(s) · %1", nullptr, n).arg(size);
}

QString ActivitySection::countdownText(std::chrono::seconds remaining) {
    // A negative duration shows as 0:00.
    const qint64 total = std::max<qint64>(0, remaining.count());
    // Example: 3725 s gives 1 h, 2 min and 5 s, shown as "1:02:05". 65 s gives "1:05".
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 seconds = total % 60;
    const auto twoDigits = [](qint64 value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3").arg(hours).arg(twoDigits(minutes), twoDigits(seconds));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(twoDigits(seconds));
}

QString ActivitySection::noticeText(const QString& text, int count) {
    // A count of 0 or 1 shows the text alone.
    if (count < 2) {
        return text;
    }
    return tr("%1 (%2×)").arg(text).arg(count);
}

QString ActivitySection::arrivalText(qint64 bytes, double rate, bool waiting) {
    const QLocale locale;
    const QString size = locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    if (waiting) {
        return tr("%1 · waiting").arg(size);
    }
    // A rate of zero or below shows the size alone. A rate is shown in whole bytes, so 850.9
    // becomes 850 B/s.
    if (rate <= 0) {
        return size;
    }
    return tr("%1 · %2/s").arg(size, locale.formattedDataSize(qint64(rate), 1, QLocale::DataSizeSIFormat));
}

void ActivitySection::refreshArrivals() {
    const ReceiverActivity& activity = model.activity();
    const std::vector<ReceiverActivity::Arrival>& arriving = activity.arrivals();
    // This four-iterator form of std::equal also compares the lengths. Rows are rebuilt only when
    // the name and client pairs change, so kept rows keep their busy bars moving.
    const bool sameRows = std::equal(arriving.begin(), arriving.end(), arrivalRows.begin(), arrivalRows.end(),
                                     [](const auto& arrival, const ArrivalRow& row) {
                                         return arrival.name == row.name && arrival.client == row.client;
                                     });
    if (!sameRows) {
        // Rows and arrivalRows are cleared together, so that arrivalRows[i] always belongs to
        // arriving[i].
        clearColumn(arrivals);
        arrivalRows.clear();
        for (const ReceiverActivity::Arrival& arrival : arriving) {
            auto* row = new QWidget(arrivals);
            row->setObjectName(QStringLiteral("arrivingFile"));
            ViewStyle::setTextStyle(row, ViewStyle::Text::callout);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(6);
            auto* icon = new QLabel(row);
            Icons::apply(icon, Icons::Glyph::photo, ViewStyle::secondary(),
                         QFontMetrics(row->font()).height());
            auto* name = new ElidedLabel(Qt::ElideMiddle, 1, row);
            name->setObjectName(QStringLiteral("arrivingFileName"));
            name->setText(arrival.name);
            name->setToolTip(tr("From %1").arg(arrival.client));
            auto* detail = new QLabel(row);
            detail->setObjectName(QStringLiteral("arrivingFileProgress"));
            detail->setTextFormat(Qt::PlainText);
            ViewStyle::setTextColor(detail, ViewStyle::secondary());
            auto* busy = new QProgressBar(row);
            busy->setObjectName(QStringLiteral("arrivingFileBusy"));
            busy->setRange(0, 0); // how large the file will be is not known
            busy->setTextVisible(false);
            busy->setFixedSize(48, 6);
            busy->setAccessibleName(tr("Receiving %1").arg(arrival.name));
            line->addWidget(icon);
            line->addWidget(name, 1);
            line->addWidget(detail);
            line->addWidget(busy);
            arrivals->layout()->addWidget(row);
            arrivalRows.push_back(ArrivalRow{arrival.name, arrival.client, detail});
        }
    }
    // Runs whether or not the rows were rebuilt. Either way there is one row for each arrival by
    // this point.
    for (std::size_t i = 0; i < arriving.size(); ++i) {
        const ReceiverActivity::Arrival& arrival = arriving[i];
        const QString text = arrivalText(arrival.bytes, arrival.rate, activity.isWaiting(arrival));
        arrivalRows[i].detail->setText(text);
        arrivalRows[i].detail->setAccessibleName(tr("%1: %2").arg(arrival.name, text));
    }
    // The timer stops when nothing is arriving, so an idle panel does not tick.
    arrivals->setVisible(!arriving.empty());
    if (arriving.empty()) {
        arrivalTimer->stop();
    } else if (!arrivalTimer->isActive()) {
        arrivalTimer->start();
    }
}

void ActivitySection::refreshSummary() {
    summary->setText(summaryText(model.activity().receivedCount(), model.activity().receivedBytes()));
    const std::optional<QString>& locked = model.activity().lockedClient();
    lockButton->setVisible(locked.has_value());
    lockButton->setText(locked.value_or(QString()));
    lockButton->setAccessibleName(
        locked ? tr("Only %1 is served: serve the next camera that logs in").arg(*locked) : QString());
    const std::set<QString>& connected = model.activity().connectedClients();
    // The set is ordered by plain string comparison: its first is the smallest.
    const bool showCamera = !locked && !connected.empty();
    cameraLabel->setVisible(showCamera);
    cameraLabel->setText(showCamera ? *connected.begin() : QString());
    // Without a shown address this passes the lock, which is empty when no camera is locked.
    encryptionMark->showFor(showCamera ? std::optional<QString>(*connected.begin()) : locked);
}

void ActivitySection::refreshFiles() {
    // The recent rows are rebuilt in full on each change.
    clearColumn(files);
    const std::vector<ReceivedFile>& recent = model.activity().recentFiles();
    // Built afresh, so that paths and previews of files that are no longer recent are dropped when
    // these replace the members.
    std::map<Uuid, QString> paths;
    std::map<QString, QImage> kept;
    for (const ReceivedFile& file : recent) {
        // A file seen for the first time was saved into the folder of now:
        // it cannot change while receiving.
        auto known = filePaths.find(file.id);
        QString path;
        if (known != filePaths.end()) {
            path = known->second;
        } else if (model.folder()) {
            path = QDir(*model.folder()).filePath(QString::fromStdString(file.savedName));
        }
        paths[file.id] = path;
        auto* row = new RecentFileRow(file, path, files);
        connect(row, &RecentFileRow::openRequested, &model, &ReceiverModel::openFile);
        connect(row, &RecentFileRow::showRequested, &model, &ReceiverModel::showFile);
        files->layout()->addWidget(row);
        // A preview that is already cached is reused at once and carried over to the new cache.
        if (auto made = previews.find(path); made != previews.end()) {
            row->setPreview(made->second);
            kept.insert(*made);
        } else if (previewLoader != nullptr && !path.isEmpty()) {
            const auto format = FileCheck::formatForName(file.savedName, true);
            // Only files whose name maps to a known format are sent to the loader.
            if (format) {
                previewLoader->request(path, *format);
            }
        }
    }
    filePaths = std::move(paths);
    previews = std::move(kept);
    files->setVisible(!recent.empty());
}

void ActivitySection::refreshBlocked() {
    clearColumn(blocked);
    // Cleared together with the rows, so the timer never writes to labels that are about to be
    // deleted.
    countdowns.clear();
    // The map is ordered by address text, ascending.
    for (const auto& [client, until] : model.activity().blockedClients()) {
        auto* row = new QWidget(blocked);
        row->setObjectName(QStringLiteral("blockedClient"));
        row->setProperty("client", client);
        ViewStyle::setTextStyle(row, ViewStyle::Text::caption);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // A long address wraps onto a second line rather than lose the reason.
        auto* label = new IconLabel(Icons::Glyph::handRaisedFill, ViewStyle::orange(),
                                    tr("%1 blocked: wrong passwords").arg(client), ViewStyle::Text::caption,
                                    Qt::ElideRight, 2, row);
        label->setObjectName(QStringLiteral("blockedLabel"));
        label->setTextColor(ViewStyle::orange());
        label->setToolTip(tr("Refused for a minute after 5 wrong passwords, longer if they go on."));
        auto* countdown = new QLabel(row);
        countdown->setObjectName(QStringLiteral("blockedCountdown"));
        ViewStyle::setTextStyle(countdown, ViewStyle::Text::caption, true);
        ViewStyle::setTextColor(countdown, ViewStyle::secondary());
        // A small button, no taller than the caption text beside it.
        auto* unblock = new QToolButton(row);
        unblock->setObjectName(QStringLiteral("unblockButton"));
        unblock->setText(tr("Unblock"));
        unblock->setAccessibleName(tr("Unblock %1").arg(client));
        unblock->setToolButtonStyle(Qt::ToolButtonTextOnly);
        unblock->setCursor(Qt::PointingHandCursor);
        ViewStyle::setTextStyle(unblock, ViewStyle::Text::caption);
        unblock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The address is captured by copy because a structured binding cannot be captured
        // directly, and the copy outlives the loop.
        connect(unblock, &QToolButton::clicked, &model, [this, client = client] { model.unblock(client); });
        line->addWidget(label, 0, Qt::AlignVCenter);
        line->addWidget(countdown, 0, Qt::AlignVCenter);
        line->addStretch(1);
        line->addWidget(unblock, 0, Qt::AlignVCenter);
        blocked->layout()->addWidget(row);
        countdowns.push_back({countdown, until});
    }
    blocked->setVisible(!countdowns.empty());
    // Fills the new labels at once and schedules the next update.
    tickCountdowns();
}

void ActivitySection::tickCountdowns() {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::duration> next;
    for (const Countdown& countdown : countdowns) {
        const std::chrono::seconds remaining = remainingSeconds(countdown.until, now);
        countdown.label->setText(countdownText(remaining));
        if (remaining.count() > 0) {
            // The shown value changes when the time left crosses the next whole second.
            const Clock::duration untilChange =
                (countdown.until - now) - (remaining - std::chrono::seconds(1));
            next = next ? std::min(*next, untilChange) : untilChange;
        }
    }
    if (next) {
        // 0.3 s becomes 300 ms plus 5 ms, so the tick lands just past the boundary. The clamp
        // keeps the wait between 5 ms and 1005 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next) + std::chrono::milliseconds(5);
        countdownTimer->start(
            std::clamp(wait, std::chrono::milliseconds(5), std::chrono::milliseconds(1005)));
    } else {
        // Once every countdown is at zero, the labels stay at 0:00 until the blocked list changes.
        countdownTimer->stop();
    }
}

void ActivitySection::refreshNotices() {
    clearColumn(notices);
    for (const ReceiverActivity::Notice& notice : model.activity().notices()) {
        auto* label =
            new IconLabel(Icons::Glyph::warning, ViewStyle::orange(), noticeText(notice.text, notice.count),
                          ViewStyle::Text::caption, Qt::ElideRight, ElidedLabel::allLines, notices);
        label->setObjectName(QStringLiteral("notice"));
        label->setTextColor(ViewStyle::orange());
        notices->layout()->addWidget(label);
        // Only a failed keyring read gets a button, placed below its notice. The other actions
        // show the notice alone.
        switch (notice.action) {
        case ReceiverActivity::Notice::Action::none:
        case ReceiverActivity::Notice::Action::waitForUnlock:
        case ReceiverActivity::Notice::Action::freeSpace:
            break;
        case ReceiverActivity::Notice::Action::retryPasswordRead: {
            auto* retry = new QPushButton(tr("Try Again"), notices);
            retry->setObjectName(QStringLiteral("retryPasswordReadButton"));
            retry->setAccessibleName(tr("Read the camera password from the keyring again"));
            retry->setFlat(true);
            retry->setCursor(Qt::PointingHandCursor);
            // Gives the button the same link-like look as Clear.
            retry->setStyleSheet(clearButton->styleSheet());
            ViewStyle::setTextStyle(retry, ViewStyle::Text::caption);
            retry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(retry, &QPushButton::clicked, &model, &ReceiverModel::retryPasswordRead);
            // The cast relies on the column's layout being a QVBoxLayout, whose addWidget takes an
            // alignment.
            static_cast<QVBoxLayout*>(notices->layout())->addWidget(retry, 0, Qt::AlignLeft);
            break;
        }
        }
    }
    notices->setVisible(!model.activity().notices().empty());
}

void ActivitySection::refreshClear() {
    // A notice with an action stays while its cause does: Clear would not remove it.
    const bool clearable = std::any_of(
        model.activity().notices().begin(), model.activity().notices().end(),
        [](const auto& notice) { return notice.action == ReceiverActivity::Notice::Action::none; });
    // Shown while any photo has been received, or while at least one notice has no action.
    clearButton->setVisible(model.activity().receivedCount() > 0 || clearable);
}
