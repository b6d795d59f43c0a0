/*
 * Turns each ServerEvent into changes of the activity's state, emitting a change signal only for
 * the part that changed; handle() dispatches on the event's variant to a lambda or a private
 * helper. m_arrivals and samples are parallel vectors kept in step at every insert and erase, and
 * an arrival's rate is drawn from its samples. Blocks end through bootTimer, whose callback holds
 * a QPointer so that it does nothing once the activity is gone. Notices are kept newest first,
 * capped at noticesLimit; one with an action is replaced, never counted up.
 */
#include "app/ReceiverActivity.h"

#include "app/ModelSupport.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

using ModelSupport::assign;
using ModelSupport::fromStd;
using ModelSupport::Overloaded;

} // namespace

ReceiverActivity::ReceiverActivity(BootTimer& bootTimer, std::function<Monotonic::time_point()> now,
                                   QObject* parent)
    : QObject(parent)
    , bootTimer(bootTimer)
    , now(std::move(now)) {}

void ReceiverActivity::handle(const ServerEvent& event) {
    std::visit(
        Overloaded{
            [this](const ServerEvent::Connected& connected) {
                // insert's second is false for a client already in the set, so a second connection
                // from the same client emits nothing.
                if (m_connectedClients.insert(fromStd(connected.client)).second) {
                    Q_EMIT connectedClientsChanged();
                }
            },
            [this](const ServerEvent::LoggedIn& event) { loggedIn(fromStd(event.client)); },
            // The connection log's, which takes them before they reach the main thread.
            [](const ServerEvent::Transcript&) {},
            [this](const ServerEvent::Locked& locked) { setLockedClient(fromStd(locked.client)); },
            [this](const ServerEvent::Refused& refused) {
                QString client = fromStd(refused.client);
                switch (refused.refusal) {
                case ServerEvent::Refusal::wrongPassword:
                    addNotice(tr("%1: wrong user name or password.").arg(client));
                    return;
                // Tells apart a lock holder that still has a connection from one that holds the
                // lock while none of its connections is in m_connectedClients.
                case ServerEvent::Refusal::otherCameraActive:
                    // The camera holding the lock may be blocked, or gone for now.
                    if (m_lockedClient && m_connectedClients.contains(*m_lockedClient)) {
                        addNotice(tr("%1 refused: another camera is connected.").arg(client));
                    } else {
                        addNotice(tr("%1 refused: another camera holds the lock.").arg(client));
                    }
                    return;
                case ServerEvent::Refusal::tooManyConnections:
                    addNotice(tr("%1 refused: too many connections.").arg(client));
                    return;
                case ServerEvent::Refusal::encryptionRequired:
                    addNotice(tr("%1 tried to log in without encryption: set the camera’s server type to "
                                 "FTPS, or set Encryption to Allowed.")
                                  .arg(client));
                    return;
                }
            },
            [this](const ServerEvent::Blocked& blocked) {
                QString client = fromStd(blocked.client);
                // The wrong password that imposed the block is one of them.
                addNotice(tr("%1: wrong user name or password.").arg(client));
                // try_emplace keeps an existing block; assign then moves its end and reports
                // whether it moved, so a repeated block to the same end emits nothing.
                auto [entry, added] = m_blockedClients.try_emplace(client, blocked.until);
                if (added || assign(entry->second, blocked.until)) {
                    Q_EMIT blockedClientsChanged();
                }
                // until is captured so that blockEnded can tell this timer's block from one
                // renewed to a later end, which schedules a timer of its own.
                bootTimer.schedule(blocked.until, [activity = QPointer<ReceiverActivity>(this), client,
                                                   until = blocked.until] {
                    if (activity) {
                        activity->blockEnded(client, until);
                    }
                });
            },
            [this](const ServerEvent::Received& received) {
                // The finished file stops showing as arriving before it is counted.
                arrivalEnded(received.file.name, received.file.client);
                ++m_receivedCount;
                Q_EMIT receivedCountChanged();
                // A file of 0 bytes counts as received but leaves the byte total, and its signal,
                // alone.
                if (received.file.size != 0) {
                    m_receivedBytes += received.file.size;
                    Q_EMIT receivedBytesChanged();
                }
                // Newest first: with recentFilesLimit 5, the sixth file received drops the oldest
                // one.
                m_recentFiles.insert(m_recentFiles.begin(), received.file);
                if (m_recentFiles.size() > static_cast<std::size_t>(recentFilesLimit)) {
                    m_recentFiles.resize(recentFilesLimit);
                }
                Q_EMIT recentFilesChanged();
            },
            [this](const ServerEvent::Rejected& rejected) {
                // Every kind of rejection ends the arrival as well.
                arrivalEnded(rejected.name, rejected.client);
                QString name = fromStd(rejected.name);
                switch (rejected.rejection.kind) {
                case ServerEvent::Rejection::Kind::fileType:
                    addNotice(tr("%1: file type not accepted.").arg(name));
                    return;
                case ServerEvent::Rejection::Kind::incomplete:
                    // The incomplete kind covers two causes, told apart by whether the content
                    // check failed.
                    if (rejected.rejection.contentCheckFailed) {
                        addNotice(
                            tr("%1: arrived, but not a whole photo (content check), not kept.").arg(name));
                    } else {
                        addNotice(tr("%1: transfer cut off, not kept.").arg(name));
                    }
                    return;
                case ServerEvent::Rejection::Kind::tooLarge:
                    addNotice(tr("%1: too large.").arg(name));
                    return;
                case ServerEvent::Rejection::Kind::diskFull:
                    addNotice(tr("Disk full: %1 not received.").arg(name));
                    return;
                case ServerEvent::Rejection::Kind::writeFailed:
                    addNotice(tr("%1 not saved: %2").arg(name, fromStd(rejected.rejection.message)));
                    return;
                case ServerEvent::Rejection::Kind::driveRemoved:
                    addNotice(tr("%1 not received: the folder’s drive was removed.").arg(name));
                    return;
                }
            },
            [this](const ServerEvent::Disconnected& disconnected) {
                const QString client = fromStd(disconnected.client);
                if (m_connectedClients.erase(client) > 0) {
                    Q_EMIT connectedClientsChanged();
                }
                connectionEnded(client);
                // A camera gone has nothing arriving any more.
                bool removed = false;
                // Walks backwards, so erasing at i leaves the indexes still to visit unchanged;
                // samples is erased at the same index to stay parallel.
                for (std::size_t i = m_arrivals.size(); i-- > 0;) {
                    if (m_arrivals[i].client == client) {
                        m_arrivals.erase(m_arrivals.begin() + static_cast<std::ptrdiff_t>(i));
                        samples.erase(samples.begin() + static_cast<std::ptrdiff_t>(i));
                        removed = true;
                    }
                }
                if (removed) {
                    Q_EMIT arrivalsChanged();
                }
            },
            [this](const ServerEvent::Receiving& receiving) { arriving(receiving); },
            [](const ServerEvent::DriveRemoved&) {},
            [this](const ServerEvent::FreeSpace& space) { spaceReported(space); },
            [this](const ServerEvent::Secured& event) { secured(event); },
            [this](const ServerEvent::TlsFailed& event) {
                addNotice(tr("%1: encrypted connection failed: %2")
                              .arg(fromStd(event.client), tlsFailureText(event.failure)));
            },
        },
        event.value);
}

void ReceiverActivity::arriving(const ServerEvent::Receiving& receiving) {
    const QString name = fromStd(receiving.name);
    const QString client = fromStd(receiving.client);
    const Monotonic::time_point at = now();
    auto found = std::find_if(m_arrivals.begin(), m_arrivals.end(), [&](const Arrival& arrival) {
        return arrival.name == name && arrival.client == client;
    });
    // First report: rate stays 0 and lastGrowth is now, so the file does not show as waiting
    // straight away.
    if (found == m_arrivals.end()) {
        m_arrivals.push_back(Arrival{name, client, receiving.bytes, receiving.started, at, 0});
        samples.push_back({Sample{at, receiving.bytes}});
        Q_EMIT arrivalsChanged();
        return;
    }
    // samples runs parallel to m_arrivals, so the arrival's index selects its history.
    std::vector<Sample>& history = samples[static_cast<std::size_t>(found - m_arrivals.begin())];
    // Only growth moves lastGrowth; reports of the same size let the arrival become waiting once
    // waitingAfter has passed.
    if (receiving.bytes > found->bytes) {
        found->lastGrowth = at;
    }
    found->bytes = receiving.bytes;
    found->started = receiving.started;
    history.push_back(Sample{at, receiving.bytes});
    // Drops the oldest sample while the next one still covers rateWindow, keeping at least two.
    // Example with a window of 2 s: samples at 0, 1, 2.5 and 3 s; at − 2 s is 1 s, so 0 s goes;
    // 2.5 s is newer than 1 s, so the loop stops and the rate spans 1 s to 3 s.
    while (history.size() > 2 && history[1].at <= at - rateWindow) {
        history.erase(history.begin());
    }
    const Sample& oldest = history.front();
    const double seconds = std::chrono::duration<double>(at - oldest.at).count();
    // Two reports at the same instant give zero seconds, and the rate then keeps its last value.
    if (seconds > 0) {
        // Example: 1,000,000 bytes at the oldest sample and 5,000,000 two seconds later give
        // 2,000,000 bytes per second.
        found->rate = static_cast<double>(receiving.bytes - oldest.bytes) / seconds;
    }
    Q_EMIT arrivalsChanged();
}

void ReceiverActivity::arrivalEnded(const std::string& name, const std::string& client) {
    const QString endedName = fromStd(name);
    const QString endedClient = fromStd(client);
    auto found = std::find_if(m_arrivals.begin(), m_arrivals.end(), [&](const Arrival& arrival) {
        return arrival.name == endedName && arrival.client == endedClient;
    });
    if (found != m_arrivals.end()) {
        // samples is erased first, while found still points into m_arrivals and gives the index;
        // only the first matching arrival is removed.
        samples.erase(samples.begin() + (found - m_arrivals.begin()));
        m_arrivals.erase(found);
        Q_EMIT arrivalsChanged();
    }
}

void ReceiverActivity::spaceReported(const ServerEvent::FreeSpace& space) {
    // Enough space removes the notice; too little replaces it through showNotice, so there is one
    // free-space notice with the latest numbers.
    if (space.available >= space.minimum) {
        removeNotices(Notice::Action::freeSpace);
        return;
    }
    const QLocale locale;
    const auto size = [&locale](std::int64_t bytes) {
        // SI units with one decimal, so 1,500,000,000 bytes reads as 1.5 GB.
        return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    };
    showNotice(tr("Disk full: %1 free, %2 needed to receive photos.")
                   .arg(size(space.available), size(space.minimum)),
               Notice::Action::freeSpace);
}

bool ReceiverActivity::isWaiting(const Arrival& arrival) const {
    // With waitingAfter at 5 s, a file whose size last grew 6 s ago by now() is waiting.
    return now() - arrival.lastGrowth > waitingAfter;
}

void ReceiverActivity::clearArrivals() {
    if (!m_arrivals.empty()) {
        m_arrivals.clear();
        samples.clear();
        Q_EMIT arrivalsChanged();
    }
}

// Runs when the block that ended at `until` is over; a block renewed since
// (another end) or lifted by unblock() is left alone.
void ReceiverActivity::blockEnded(const QString& client, Clock::time_point until) {
    auto entry = m_blockedClients.find(client);
    // Equality with the end this timer was scheduled for is the test; a renewed block has a
    // different end and is left to its own timer.
    if (entry != m_blockedClients.end() && entry->second == until) {
        m_blockedClients.erase(entry);
        Q_EMIT blockedClientsChanged();
    }
}

void ReceiverActivity::clearConnections() {
    if (!m_connectedClients.empty()) {
        m_connectedClients.clear();
        Q_EMIT connectedClientsChanged();
    }
    // Unlike connectionEnded, this drops the encrypted entries as well, so no row keeps its last
    // session's encryption.
    if (!m_securedClients.empty()) {
        m_securedClients.clear();
        Q_EMIT securedClientsChanged();
    }
    setLockedClient(std::nullopt);
}

void ReceiverActivity::releaseLock() {
    setLockedClient(std::nullopt);
}

void ReceiverActivity::setLockedClient(const std::optional<QString>& client) {
    // assign compares the optionals, so clearing an already empty lock emits nothing.
    if (assign(m_lockedClient, client)) {
        Q_EMIT lockedClientChanged();
    }
}

void ReceiverActivity::secured(const ServerEvent::Secured& event) {
    // Encryption's current defaults to true, so a new secured event marks the client's connection
    // open again, with the latest version and cipher.
    const Encryption encryption{fromStd(event.version), fromStd(event.cipher)};
    auto [entry, added] = m_securedClients.try_emplace(fromStd(event.client), encryption);
    if (added || assign(entry->second, encryption)) {
        Q_EMIT securedClientsChanged();
    }
}

// The entry stays, so that the camera's row still says its last session was encrypted.
void ReceiverActivity::connectionEnded(const QString& client) {
    auto entry = m_securedClients.find(client);
    // assign is false when current was already false, so a second end of the same client emits
    // nothing.
    if (entry != m_securedClients.end() && assign(entry->second.current, false)) {
        Q_EMIT securedClientsChanged();
    }
}

// A login over a connection that was never secured: the last session is not encrypted.
void ReceiverActivity::loggedIn(const QString& client) {
    auto entry = m_securedClients.find(client);
    // An entry whose connection is still current belongs to the connection being logged in on,
    // which is encrypted, so it stays.
    if (entry != m_securedClients.end() && !entry->second.current) {
        m_securedClients.erase(entry);
        Q_EMIT securedClientsChanged();
    }
}

QString ReceiverActivity::tlsFailureText(const TlsFailure& failure) {
    using Kind = TlsFailure::Kind;
    const QString importCertificate =
        tr("Import the camera certificate (Settings, “Save Camera Certificate…”) into the camera.");
    switch (failure.kind) {
    case Kind::certificateRejected:
        return tr("the camera does not trust the certificate. %1").arg(importCertificate);
    case Kind::versionRefused:
        return tr("the camera offers only TLS versions older than 1.2, which are not safe. Update the "
                  "camera’s firmware.");
    case Kind::noCommonCipher:
        return tr("the camera offers no cipher this computer accepts. Update the camera’s firmware.");
    case Kind::notTls:
        return tr("the camera asked for encryption, then did not use it. Set its server type to FTPS "
                  "(explicit).");
    case Kind::closedByClient:
        return tr("the camera ended the connection while it was being encrypted; it may not trust the "
                  "certificate. %1")
            .arg(importCertificate);
    case Kind::timedOut:
        return tr("the camera did not finish setting up encryption in time.");
    case Kind::other:
        // Only Kind::other leaves the switch, and falls back to failure.reason as it is.
        break;
    }
    return ModelSupport::fromStd(failure.reason);
}

void ReceiverActivity::unblock(const QString& client) {
    if (m_blockedClients.erase(client) > 0) {
        Q_EMIT blockedClientsChanged();
    }
}

void ReceiverActivity::clearBlocked() {
    if (!m_blockedClients.empty()) {
        m_blockedClients.clear();
        Q_EMIT blockedClientsChanged();
    }
}

void ReceiverActivity::addNotice(const QString& text) {
    // Only the top notice counts up: the same text under another notice, or a notice with an
    // action, is inserted anew.
    if (!m_notices.empty() && m_notices.front().text == text &&
        m_notices.front().action == Notice::Action::none) {
        ++m_notices.front().count;
        Q_EMIT noticesChanged();
    } else {
        insertNotice(Notice{Uuid::random(), text, 1});
    }
}

void ReceiverActivity::showNotice(const QString& text, Notice::Action action) {
    // Every earlier notice with this action goes, so each action has at most one notice; the
    // replacement gets a fresh id.
    std::erase_if(m_notices, [action](const Notice& notice) { return notice.action == action; });
    insertNotice(Notice{Uuid::random(), text, 1, action});
}

void ReceiverActivity::insertNotice(Notice notice) {
    m_notices.insert(m_notices.begin(), std::move(notice));
    // With noticesLimit 5, the sixth notice drops the oldest one, whatever its action.
    if (m_notices.size() > static_cast<std::size_t>(noticesLimit)) {
        m_notices.resize(noticesLimit);
    }
    Q_EMIT noticesChanged();
}

void ReceiverActivity::removeNotices(Notice::Action action) {
    // erase_if returns how many it removed, so nothing is emitted when there was none.
    if (std::erase_if(m_notices, [action](const Notice& notice) { return notice.action == action; }) > 0) {
        Q_EMIT noticesChanged();
    }
}

void ReceiverActivity::clear() {
    // Each counter and list emits only when it was not already zero or empty.
    if (assign(m_receivedCount, qint64{0})) {
        Q_EMIT receivedCountChanged();
    }
    if (assign(m_receivedBytes, qint64{0})) {
        Q_EMIT receivedBytesChanged();
    }
    if (assign(m_recentFiles, {})) {
        Q_EMIT recentFilesChanged();
    }
    // Only Action::none notices go; a notice with an action stays.
    removeNotices(Notice::Action::none);
}
