#include "app/Receiving.h"

#include "app/ModelSupport.h"
#include "core/FolderDrive.h"
#include "core/NetworkInterfaces.h"
#include "core/ServerError.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>
#include <utility>

namespace {

using ModelSupport::assign;

QString driveRemovedText() {
    return Receiving::tr("The folder’s drive was removed.");
}

} // namespace

// The link between the server's threads and the main thread. The callback
// posts only while attached; the destructor detaches under the same lock, so
// no post can race with the destruction. Events already posted die with
// their receiver (Qt drops the queued calls of a destroyed context object).
struct Receiving::EventHandOff {
    std::mutex lock;
    Receiving* receiving = nullptr;
};

Receiving::Receiving(SleepInhibitor& sleepInhibitor, NetworkMonitor& networkMonitor,
                     ListInterfaces listInterfaces, ReceiverActivity& activity, QObject* parent)
    : QObject(parent)
    , sleepInhibitor(sleepInhibitor)
    , networkMonitor(networkMonitor)
    , listInterfaces(std::move(listInterfaces))
    , activity(activity)
    , handOff(std::make_shared<EventHandOff>()) {
    handOff->receiving = this;
}

Receiving::~Receiving() {
    {
        std::lock_guard guard(handOff->lock);
        handOff->receiving = nullptr;
    }
    if (server) {
        server->stop();
    }
}

std::optional<qint64> Receiving::listeningPort() const {
    return server ? std::optional<qint64>(server->listeningPort()) : std::nullopt;
}

void Receiving::refreshInterfaces() {
    auto listed = listInterfaces ? listInterfaces() : NetworkInterfaces::list(false);
    if (assign(m_interfaces, std::move(listed))) {
        Q_EMIT interfacesChanged();
    }
}

void Receiving::watchNetwork(std::function<void()> changed) {
    networkMonitor.start([self = QPointer<Receiving>(this), changed = std::move(changed)] {
        if (self) {
            QMetaObject::invokeMethod(self.data(), changed, Qt::QueuedConnection);
        }
    });
}

void Receiving::start(ServerConfiguration configuration) {
    if (m_status.kind == Status::Kind::running) {
        return;
    }
    // With its drive gone, the folder's path may lead to the disk under the
    // mount point: never there.
    if (removedDriveMount) {
        if (!FolderDrive::isMountPoint(*removedDriveMount)) {
            setStatus(Status::failed(driveRemovedText()));
            return;
        }
        removedDriveMount.reset();
    }
    configuration.transcript = static_cast<bool>(transcriptSink);
    FTPServer::EventHandler events = eventCallback();
    if (transcriptSink) {
        // Transcript lines go straight to their sink: a flood of commands
        // must not flood the main thread's queue.
        events = [events = std::move(events), sink = transcriptSink](const ServerEvent& event) {
            if (const auto* transcript = std::get_if<ServerEvent::Transcript>(&event.value)) {
                sink(transcript->line);
            } else {
                events(event);
            }
        };
    }
    auto started = FTPServer::create(std::move(configuration), std::move(events));
    try {
        started->start();
    } catch (const ServerError& error) {
        switch (error.kind()) {
        case ServerError::Kind::interfaceNotFound:
            setStatus(Status::failed(tr("The network isn’t available.")));
            return;
        case ServerError::Kind::portInUse:
            setStatus(Status::failed(tr("Port %1 is in use.").arg(error.port())));
            return;
        case ServerError::Kind::folderNotWritable:
            setStatus(Status::failed(tr("The folder can’t be written to.")));
            return;
        }
        setStatus(Status::failed(tr("The network isn’t available.")));
        return;
    } catch (const std::exception&) {
        // Anything else (no thread could be made) reads as the network.
        setStatus(Status::failed(tr("The network isn’t available.")));
        return;
    }
    server = std::move(started);
    setStatus(Status::running());
    activity.clearConnections();
    sleepActivity = sleepInhibitor.inhibit(tr("Receiving photos"));
    server->checkFreeSpace();
}

void Receiving::stop() {
    if (server) {
        server->stop();
    }
    server.reset();
    sleepActivity.reset();
    setStatus(Status::stopped());
    activity.clearConnections();
    activity.clearBlocked();
    activity.clearArrivals();
    activity.removeNotices(ReceiverActivity::Notice::Action::freeSpace);
}

void Receiving::forgetRemovedDrive() {
    removedDriveMount.reset();
}

void Receiving::driveRemoved() {
    // A late report of a server stopped since is not about this one.
    if (!server || !server->hasLostTheDrive()) {
        return;
    }
    const std::optional<FolderDrive>& drive = server->folderDrive();
    removedDriveMount = drive ? std::optional(drive->mountPoint()) : std::nullopt;
    stop();
    setStatus(Status::failed(driveRemovedText()));
}

void Receiving::unblock(const QString& client) {
    if (server) {
        server->unblock(client.toStdString());
    }
    activity.unblock(client);
}

void Receiving::serveNextCamera() {
    if (server) {
        server->releaseLockedClient();
    }
    activity.releaseLock();
}

void Receiving::setStatus(const Status& status) {
    if (assign(m_status, status)) {
        Q_EMIT statusChanged();
    }
}

FTPServer::EventHandler Receiving::eventCallback() const {
    return [handOff = handOff](const ServerEvent& event) {
        std::lock_guard guard(handOff->lock);
        if (Receiving* receiving = handOff->receiving) {
            QMetaObject::invokeMethod(
                receiving, [receiving, event] { receiving->handle(event); }, Qt::QueuedConnection);
        }
    };
}

void Receiving::handle(const ServerEvent& event) {
    if (std::holds_alternative<ServerEvent::DriveRemoved>(event.value)) {
        driveRemoved();
    }
    // The free space matters while receiving; a late report of a stopped server is stale.
    if (std::holds_alternative<ServerEvent::FreeSpace>(event.value) && !server) {
        return;
    }
    activity.handle(event);
}
