#include "ReceiverActivity.h"

#include <QPointer>

#include <utility>

namespace {

// Stores the value; true when it differs from the one it replaced.
template <typename T> bool assign(T& field, T value) {
    bool changed = !(field == value);
    field = std::move(value);
    return changed;
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

template <typename... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <typename... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

ReceiverActivity::ReceiverActivity(BootTimer& bootTimer, QObject* parent)
    : QObject(parent)
    , bootTimer(bootTimer) {}

void ReceiverActivity::handle(const ServerEvent& event) {
    std::visit(Overloaded{
                   [](const ServerEvent::Connected&) {},
                   [](const ServerEvent::LoggedIn&) {},
                   [](const ServerEvent::Locked&) {},
                   [this](const ServerEvent::Refused& refused) {
                       QString client = fromStd(refused.client);
                       switch (refused.refusal) {
                       case ServerEvent::Refusal::wrongPassword:
                           addNotice(tr("%1: wrong user name or password.").arg(client));
                           return;
                       case ServerEvent::Refusal::otherCameraActive:
                           addNotice(tr("%1 refused: another camera is connected.").arg(client));
                           return;
                       case ServerEvent::Refusal::tooManyConnections:
                           addNotice(tr("%1 refused: too many connections.").arg(client));
                           return;
                       }
                   },
                   [this](const ServerEvent::Blocked& blocked) {
                       QString client = fromStd(blocked.client);
                       auto [entry, added] = m_blockedClients.try_emplace(client, blocked.until);
                       if (added || assign(entry->second, blocked.until)) {
                           Q_EMIT blockedClientsChanged();
                       }
                       bootTimer.schedule(blocked.until, [activity = QPointer<ReceiverActivity>(this), client,
                                                          until = blocked.until] {
                           if (activity) {
                               activity->blockEnded(client, until);
                           }
                       });
                   },
                   [this](const ServerEvent::Received& received) {
                       ++m_receivedCount;
                       Q_EMIT receivedCountChanged();
                       if (received.file.size != 0) {
                           m_receivedBytes += received.file.size;
                           Q_EMIT receivedBytesChanged();
                       }
                       m_recentFiles.insert(m_recentFiles.begin(), received.file);
                       if (m_recentFiles.size() > static_cast<std::size_t>(recentFilesLimit)) {
                           m_recentFiles.resize(recentFilesLimit);
                       }
                       Q_EMIT recentFilesChanged();
                   },
                   [this](const ServerEvent::Rejected& rejected) {
                       QString name = fromStd(rejected.name);
                       switch (rejected.rejection.kind) {
                       case ServerEvent::Rejection::Kind::fileType:
                           addNotice(tr("%1: file type not accepted.").arg(name));
                           return;
                       case ServerEvent::Rejection::Kind::incomplete:
                           addNotice(tr("%1: transfer cut off, not kept.").arg(name));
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
                       }
                   },
                   [](const ServerEvent::Disconnected&) {},
               },
               event.value);
}

// Runs when the block that ended at `until` is over; a block renewed since
// (another end) or lifted by unblock() is left alone.
void ReceiverActivity::blockEnded(const QString& client, Clock::time_point until) {
    auto entry = m_blockedClients.find(client);
    if (entry != m_blockedClients.end() && entry->second == until) {
        m_blockedClients.erase(entry);
        Q_EMIT blockedClientsChanged();
    }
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
    if (!m_notices.empty() && m_notices.front().text == text &&
        m_notices.front().action == Notice::Action::none) {
        ++m_notices.front().count;
        Q_EMIT noticesChanged();
    } else {
        insertNotice(Notice{Uuid::random(), text, 1});
    }
}

void ReceiverActivity::showNotice(const QString& text, Notice::Action action) {
    std::erase_if(m_notices, [action](const Notice& notice) { return notice.action == action; });
    insertNotice(Notice{Uuid::random(), text, 1, action});
}

void ReceiverActivity::insertNotice(Notice notice) {
    m_notices.insert(m_notices.begin(), std::move(notice));
    if (m_notices.size() > static_cast<std::size_t>(noticesLimit)) {
        m_notices.resize(noticesLimit);
    }
    Q_EMIT noticesChanged();
}

void ReceiverActivity::removeNotices(Notice::Action action) {
    if (std::erase_if(m_notices, [action](const Notice& notice) { return notice.action == action; }) > 0) {
        Q_EMIT noticesChanged();
    }
}

void ReceiverActivity::clear() {
    if (assign(m_receivedCount, qint64{0})) {
        Q_EMIT receivedCountChanged();
    }
    if (assign(m_receivedBytes, qint64{0})) {
        Q_EMIT receivedBytesChanged();
    }
    if (assign(m_recentFiles, {})) {
        Q_EMIT recentFilesChanged();
    }
    removeNotices(Notice::Action::none);
}
