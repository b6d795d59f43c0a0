/*
 * Turns transcript lines into the rows of a list model and into the texts shown, spoken and saved
 * for them. Server threads hand lines to the function that sink() returns. It pushes them into the
 * shared ConnectionLogQueue and, for the first line after a take, posts wake() to the main thread.
 * wake() starts the single-shot batch timer, whose timeout runs takePending(): it moves the whole
 * batch into the model, trims the oldest rows to stay within the capacity, and counts what was
 * lost. Every text passes camera data through fromStd() first, so no control character from a
 * camera reaches the screen or a saved file.
 */
#include "app/ConnectionLog.h"

#include "app/ReceiverActivity.h"
#include "app/widgets/ViewStyle.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QPalette>

#include <chrono>
#include <utility>

namespace {

// The text with every control character but the line feed (which joins
// the lines of a reply) shown as U+FFFD: what a camera sends can neither
// move the cursor of a terminal nor start a line of its own in a saved log.
QString fromStd(const std::string& text) {
    // fromStdString reads the bytes as UTF-8, and the scan then runs over the decoded UTF-16
    // units, so the single-unit codes below 0x20 (all but the line feed) and DEL are replaced.
    QString shown = QString::fromStdString(text);
    for (QChar& c : shown) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) || c.unicode() == 0x7F) {
            c = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

// A length of time as a person says it: seconds up to two minutes, then minutes.
QString duration(std::int64_t seconds) {
    // Below two minutes the seconds are shown as they are. From 120 on, minutes are rounded up:
    // 120 gives 2 min, 121 gives (121 + 59) / 60 = 3 min, so a span is never shown shorter than it
    // is.
    if (seconds < 120) {
        return ConnectionLog::tr("%1 s").arg(seconds);
    }
    return ConnectionLog::tr("%1 min").arg((seconds + 59) / 60);
}

QString bytes(std::int64_t count) {
    // SI units with one decimal in the user's locale, so 1500000 bytes reads as 1.5 MB.
    return QLocale().formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

// A failed handshake: its cause in words, and OpenSSL's reason for a
// support request.
QString tlsFailedText(const TranscriptLine& line) {
    const TlsFailure::Kind kind = Transcript::tlsFailureOf(line.note);
    const QString reason = ReceiverActivity::tlsFailureText(TlsFailure{kind, line.detail});
    // For the kind other the text ends with the reason alone; every named kind also carries the
    // OpenSSL detail in brackets.
    if (kind == TlsFailure::Kind::other) {
        // A non-zero value picks the wording about the data connection, zero the plain connection
        // wording.
        return line.value != 0 ? ConnectionLog::tr("Encrypting the data connection failed: %1").arg(reason)
                               : ConnectionLog::tr("Encrypting the connection failed: %1").arg(reason);
    }
    const QString detail = fromStd(line.detail);
    return line.value != 0
               ? ConnectionLog::tr("Encrypting the data connection failed: %1 (OpenSSL: %2)")
                     .arg(reason, detail)
               : ConnectionLog::tr("Encrypting the connection failed: %1 (OpenSSL: %2)").arg(reason, detail);
}

QString noteText(const TranscriptLine& line) {
    using Note = TranscriptLine::Note;
    // Both are cleaned once up front, so every case below can insert them without handling raw
    // camera bytes.
    const QString name = fromStd(line.name);
    const QString detail = fromStd(line.detail);
    switch (line.note) {
    case Note::none:
        // text() and spokenText() never reach this case, because they show the command and reply
        // when there is no note.
        return {};
    case Note::wrongPassword:
        return ConnectionLog::tr("Wrong user name or password (user name “%1”): they must be the ones in "
                                 "the panel.")
            .arg(name);
    case Note::blocked:
        return ConnectionLog::tr("Blocked for %1 after too many wrong passwords. The panel can unblock it.")
            .arg(duration(line.value));
    case Note::stillBlocked:
        return ConnectionLog::tr("Refused: blocked for another %1 after too many wrong passwords.")
            .arg(duration(line.value));
    case Note::outsideNetwork:
        // With no detail there is no network to name, so the shorter wording is used.
        return detail.isEmpty()
                   ? ConnectionLog::tr("Closed without a reply: the camera is outside this network.")
                   : ConnectionLog::tr("Closed without a reply: the camera is outside the network of %1.")
                         .arg(detail);
    case Note::otherCameraActive:
        return detail.isEmpty()
                   ? ConnectionLog::tr("Refused: another camera holds the lock.")
                   : ConnectionLog::tr("Refused: another camera (%1) holds the lock.").arg(detail);
    case Note::tooManyConnections:
        return ConnectionLog::tr("Refused: too many connections (at most %1 at once).").arg(line.value);
    case Note::dataFromOtherAddress:
        return ConnectionLog::tr("Data connection from another address (%1) closed: only the camera’s own "
                                 "address may send.")
            .arg(detail);
    case Note::notAPhoto:
        return ConnectionLog::tr("%1 is not a photo: only JPEG, and raw or HEIF files where accepted, are "
                                 "received.")
            .arg(name);
    case Note::rawNotAccepted:
        return ConnectionLog::tr("%1 is a raw or HEIF file: switch on “Accept RAW and HEIF” in Settings to "
                                 "receive it.")
            .arg(name);
    case Note::contentCheckFailed:
        return ConnectionLog::tr("%1 arrived, but the content check failed: it is not a whole photo. Not "
                                 "kept.")
            .arg(name);
    case Note::transferCutOff:
        return ConnectionLog::tr("%1: the transfer was cut off. Not kept.").arg(name);
    case Note::tooLarge:
        return ConnectionLog::tr("%1 is larger than %2. Not kept.").arg(name, bytes(line.value));
    case Note::writeFailed:
        return ConnectionLog::tr("%1 could not be saved: %2").arg(name, detail);
    case Note::diskFull:
        // value is the free space and limit the space needed, both in bytes.
        return ConnectionLog::tr("Disk full: %1 free on the folder’s drive, at least %2 needed. %3 not "
                                 "received.")
            .arg(bytes(line.value), bytes(line.limit), name);
    case Note::folderNotAvailable:
        return ConnectionLog::tr("Folder not available: its drive was removed. %1 not received.").arg(name);
    case Note::noDataConnection:
        return ConnectionLog::tr("No data connection within %1: a firewall may block ports 50000–50100.")
            .arg(duration(line.value));
    case Note::notConfined:
        return ConnectionLog::tr("Not served: the connection could not be confined (see the log).");
    case Note::encryptionRequired:
        return ConnectionLog::tr(
            "Refused: tried to log in without encryption. Set the camera’s server type to "
            "FTPS, or set Encryption to Allowed.");
    // All TLS notes share one text, and tlsFailedText tells them apart through
    // Transcript::tlsFailureOf.
    case Note::certificateRejected:
    case Note::tlsVersionRefused:
    case Note::noCommonCipher:
    case Note::notTls:
    case Note::tlsClosed:
    case Note::tlsTimedOut:
    case Note::tlsFailed:
        return tlsFailedText(line);
    case Note::closed:
        return ConnectionLog::tr("Connection closed.");
    }
    // Reached only for a note value outside the named ones, which then shows as an empty text.
    return {};
}

} // namespace

// The link from the server's threads to the log: the sink wakes the log
// only while it is attached; the destructor detaches under the same lock.
struct ConnectionLog::Attachment {
    // Shared through shared_ptr by the log and by every copy of the sink, so it lives as long as
    // whichever of them goes last.
    std::mutex lock;
    // Set to null by the destructor; it is read and written only under lock.
    ConnectionLog* log = nullptr;
};

// A capacity below 1 becomes 1. The queue gets the same limit, so a batch never brings more lines
// than the model may hold, and takePending() can make room by trimming held rows alone.
ConnectionLog::ConnectionLog(int capacity, QObject* parent)
    : QAbstractListModel(parent)
    , limit(std::max(capacity, 1))
    , queue(std::make_shared<ConnectionLogQueue>(static_cast<std::size_t>(limit)))
    , attachment(std::make_shared<Attachment>()) {
    attachment->log = this;
    // Single-shot: wake() starts it and takePending() does not start it again, so with nothing
    // pending no timer runs.
    batchTimer.setSingleShot(true);
    batchTimer.setInterval(batchInterval);
    connect(&batchTimer, &QTimer::timeout, this, &ConnectionLog::takePending);
}

ConnectionLog::~ConnectionLog() {
    // Once this holds the lock, a sink on another thread has either already posted its wake-up or
    // will find null and post nothing.
    std::lock_guard guard(attachment->lock);
    attachment->log = nullptr;
}

std::function<void(const TranscriptLine&)> ConnectionLog::sink() const {
    // The lambda captures the shared pointers rather than this, so the function stays callable
    // after the log is gone; it then only fills the queue.
    return [queue = queue, attachment = attachment](const TranscriptLine& line) {
        if (!queue->push(line)) {
            return; // a batch is on its way already
        }
        // The lock is held across the post, so the destructor cannot clear the pointer between the
        // check and invokeMethod.
        std::lock_guard guard(attachment->lock);
        if (ConnectionLog* log = attachment->log) {
            // Queued, so wake() runs on the log's own thread and never on a server thread.
            QMetaObject::invokeMethod(log, &ConnectionLog::wake, Qt::QueuedConnection);
        }
    };
}

void ConnectionLog::wake() {
    // A running timer is left alone, so lines arriving during the interval join the same batch
    // instead of putting it off; the first line of a flood is shown at most batchInterval later.
    if (!batchTimer.isActive()) {
        batchTimer.start();
    }
}

void ConnectionLog::takePending() {
    // take() also clears the queue's wake flag, so the next push after this one wakes the log
    // again.
    ConnectionLogQueue::Batch batch = queue->take();
    // If nothing was taken, for example on a direct call with the queue empty, no rows change and
    // no signal is sent.
    if (batch.lines.empty() && batch.dropped == 0) {
        return;
    }
    const auto incoming = static_cast<int>(batch.lines.size());
    const int held = static_cast<int>(lines.size());
    // These are the rows to drop from the top so that held plus incoming fits the limit, never
    // more than are held. With limit 2000, 1990 held and 30 incoming, max(0, 2020 − 2000) = 20 are
    // removed, leaving 1970 + 30 = 2000.
    const int overflow = std::min(held, std::max(0, held + incoming - limit));
    if (overflow > 0) {
        beginRemoveRows({}, 0, overflow - 1);
        lines.erase(lines.begin(), lines.begin() + overflow);
        endRemoveRows();
    }
    // New addresses are appended in the order they first appear. clientsChanged is sent only after
    // the rows are inserted, so a listener already finds their lines.
    const bool clientsGrew = [&] {
        bool grew = false;
        for (const TranscriptLine& line : batch.lines) {
            const QString client = fromStd(line.client);
            if (!client.isEmpty() && !m_clients.contains(client)) {
                m_clients.append(client);
                grew = true;
            }
        }
        return grew;
    }();
    if (incoming > 0) {
        // The new rows go at the end, oldest first, and their indices are counted after the
        // trimming above.
        const int first = static_cast<int>(lines.size());
        beginInsertRows({}, first, first + incoming - 1);
        for (TranscriptLine& line : batch.lines) {
            lines.push_back(std::move(line));
        }
        endInsertRows();
    }
    if (clientsGrew) {
        Q_EMIT clientsChanged();
    }
    if (overflow > 0 || batch.dropped > 0) {
        // The count covers both losses: rows trimmed here, and lines the queue dropped before the
        // take.
        m_dropped += static_cast<quint64>(overflow) + batch.dropped;
        Q_EMIT droppedChanged();
    }
}

int ConnectionLog::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(lines.size());
}

QVariant ConnectionLog::data(const QModelIndex& index, int role) const {
    // A row out of range gives an empty variant and never indexes the deque.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const TranscriptLine& entry = line(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return plainText(entry);
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return spokenText(entry);
    case Qt::ForegroundRole:
        return color(entry.outcome);
    case ClientRole:
        return fromStd(entry.client);
    case OutcomeRole:
        return static_cast<int>(entry.outcome);
    case TextRole:
        return text(entry);
    default:
        return {};
    }
}

// Local time of day to the second, without the date.
QString ConnectionLog::timeText(const TranscriptLine& line) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(line.time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds).toString(QStringLiteral("HH:mm:ss"));
}

QString ConnectionLog::text(const TranscriptLine& line) {
    if (line.note != TranscriptLine::Note::none) {
        return noteText(line);
    }
    QString reply = fromStd(line.reply);
    // A reply of several lines is joined with a middle dot, so it stays on one row.
    reply.replace(QLatin1Char('\n'), QStringLiteral(" · "));
    if (line.command.empty()) {
        return reply;
    }
    return fromStd(line.command) + QStringLiteral("  →  ") + reply;
}

QString ConnectionLog::plainText(const TranscriptLine& line) {
    // Addresses padded to the longest dotted quad, so that the texts line up.
    const QString client = line.client.empty() ? QStringLiteral("?") : fromStd(line.client);
    return timeText(line) + QStringLiteral("  ") + client.leftJustified(15) + QStringLiteral("  ") +
           text(line);
}

QString ConnectionLog::spokenText(const TranscriptLine& line) {
    // Unlike plainText, every part is put in words, and the lines of a reply are joined with plain
    // spaces instead of a middle dot.
    const QString client = line.client.empty() ? tr("unknown address") : fromStd(line.client);
    if (line.note != TranscriptLine::Note::none) {
        return tr("%1, %2: %3").arg(timeText(line), client, noteText(line));
    }
    QString reply = fromStd(line.reply);
    reply.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (line.command.empty()) {
        return tr("%1, %2: server said %3").arg(timeText(line), client, reply);
    }
    return tr("%1, %2 sent %3, server answered %4").arg(timeText(line), client, fromStd(line.command), reply);
}

// success, refusal and info take the style's colours, while the colour for error passes through
// ViewStyle::readable against the application palette.
QColor ConnectionLog::color(TranscriptLine::Outcome outcome) {
    switch (outcome) {
    case TranscriptLine::Outcome::success:
        return ViewStyle::green();
    case TranscriptLine::Outcome::refusal:
        return ViewStyle::orange();
    case TranscriptLine::Outcome::error:
        return ViewStyle::readable(QColor(0xd7, 0x26, 0x26), QApplication::palette());
    case TranscriptLine::Outcome::info:
        return ViewStyle::secondary();
    }
    // Reached only for a value outside the four outcomes.
    return ViewStyle::secondary();
}
