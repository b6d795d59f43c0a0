#include "core/FTPServer.h"

#include "core/Connection.h"
#include "core/FTPReplies.h"
#include "core/FTPSession.h"
#include "core/FileStore.h"
#include "core/NetworkInterfaces.h"
#include "core/ServerError.h"
#include "core/SystemCalls.h"
#include "core/ThreadName.h"
#include "core/Transcript.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

std::shared_ptr<FTPServer> FTPServer::create(ServerConfiguration configuration, EventHandler events,
                                             const LandlockCalls& landlock, ServerServices services) {
    return std::shared_ptr<FTPServer>(
        new FTPServer(std::move(configuration), std::move(events), landlock, std::move(services)));
}

FTPServer::FTPServer(ServerConfiguration configuration, EventHandler events, const LandlockCalls& landlock,
                     ServerServices services)
    : config(std::move(configuration))
    , events(std::move(events))
    , confinement(config, landlock)
    , startThread(std::move(services.startThread))
    , policy(config, std::move(services.now)) {}

void FTPServer::emit(const ServerEvent& event) const {
    if (events) {
        events(event);
    }
}

void FTPServer::start() {
    unsigned index = ::if_nametoindex(config.interfaceName.c_str());
    if (index == 0) {
        throw ServerError::interfaceNotFound(config.interfaceName);
    }
    if (::access(config.folder.c_str(), W_OK) != 0) {
        throw ServerError::folderNotWritable();
    }
    // The folder is the one on the drive it is on now: photos go there or
    // nowhere. The mount table signals every mount and unmount from the
    // moment it is opened, so it is opened first: no unmount after the look
    // at the drive goes unnoticed.
    FileDescriptor mounts(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    drive = FolderDrive::of(config.folder);
    if (!drive) {
        mounts.reset();
    }
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        // No descriptor or no memory left: nothing to do with the port.
        const int error = errno;
        logger.error("Cannot open a socket: %s", SystemCalls::errorText(error).c_str());
        throw std::system_error(error, std::generic_category(), "socket");
    }
    int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Only connections that arrive through the chosen interface reach the
    // listener. Without the binding it would listen on every interface, so a
    // name the kernel refuses here (an address label such as "eth0:1", which
    // if_nametoindex accepts) is an interface not found.
    if (::setsockopt(listener.get(), SOL_SOCKET, SO_BINDTODEVICE, config.interfaceName.c_str(),
                     static_cast<socklen_t>(config.interfaceName.size())) != 0) {
        const int error = errno;
        logger.error("Cannot bind to interface %s: %s", config.interfaceName.c_str(),
                     SystemCalls::errorText(error).c_str());
        throw ServerError::interfaceNotFound(config.interfaceName);
    }

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(config.port);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), listenBacklog) != 0) {
        throw ServerError::portInUse(config.port);
    }
    sockaddr_in bound{};
    socklen_t boundLength = sizeof bound;
    const std::uint16_t port =
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) == 0
            ? ntohs(bound.sin_port)
            : config.port;
    // What stop() signals to the accept loop, so that it sleeps until a
    // connection comes or it must end. Without one (no descriptor left), the
    // loop looks at the running flag every poll period instead.
    acceptWake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));

    {
        std::lock_guard guard(lock);
        running = true;
        boundPort = port;
    }
    // The port cameras reach: the system's choice when 0 was asked for.
    logger.info("Listening on %s port %hu", config.interfaceName.c_str(), port);

    // The descriptor passes to the thread only once the thread exists.
    try {
        startThread([self = shared_from_this(), descriptor = listener.get(), mountTable = mounts.get()] {
            setThreadName("FTP accept");
            self->acceptLoop(FileDescriptor(descriptor), FileDescriptor(mountTable));
        });
    } catch (const std::system_error& error) {
        {
            std::lock_guard guard(lock);
            running = false;
            boundPort = 0;
        }
        logger.error("No thread for accepting connections: %s", error.what());
        throw;
    }
    (void)listener.release();
    (void)mounts.release();
}

std::uint16_t FTPServer::listeningPort() const {
    std::lock_guard guard(lock);
    return boundPort;
}

void FTPServer::stop() {
    bool wasRunning;
    {
        std::lock_guard guard(lock);
        wasRunning = running;
        running = false;
        // Wakes every blocked call of every session; each closes its own descriptors.
        for (const auto& [session, descriptors] : sockets) {
            for (int descriptor : descriptors) {
                ::shutdown(descriptor, SHUT_RDWR);
            }
        }
    }
    if (wasRunning) {
        if (acceptWake) {
            // One write to a fresh eventfd cannot fail (its counter is far from full).
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(acceptWake.get(), &one, sizeof one);
        }
        (void)acceptLoopEnded.try_acquire_for(stopWait);
    }
}

bool FTPServer::isRunning() const {
    std::lock_guard guard(lock);
    return running;
}

bool FTPServer::trackSocket(int descriptor, std::uint64_t session) {
    std::lock_guard guard(lock);
    if (!running) {
        return false;
    }
    sockets[session].insert(descriptor);
    return true;
}

void FTPServer::untrackSocket(int descriptor, std::uint64_t session) {
    std::lock_guard guard(lock);
    if (auto entry = sockets.find(session); entry != sockets.end()) {
        entry->second.erase(descriptor);
    }
}

void FTPServer::acceptLoop(FileDescriptor listener, FileDescriptor mounts) {
    // Before the first connection. The sessions inherit it, and each confines itself again.
    confinement.confineAcceptThread(logger);
    // Sleeps until a connection arrives, the mount table changes (POLLPRI:
    // only then is the folder's drive looked at) or stop() signals (the
    // signal is never read, so it stays readable): an idle receiver never wakes.
    const int timeout = acceptWake ? -1 : pollIntervalMilliseconds;
    while (isRunning()) {
        std::array<pollfd, 3> ready{
            {{listener.get(), POLLIN, 0}, {mounts.get(), POLLPRI, 0}, {acceptWake.get(), POLLIN, 0}}};
        if (::poll(ready.data(), ready.size(), timeout) <= 0) {
            continue;
        }
        if ((ready[1].revents & (POLLPRI | POLLERR)) != 0 && drive && !drive->isPresent()) {
            reportDriveRemoved();
        }
        if ((ready[0].revents & POLLIN) != 0) {
            FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection) {
                handleConnection(std::move(connection));
            }
        }
    }
    listener.reset();
    acceptLoopEnded.release();
}

void FTPServer::handleConnection(FileDescriptor connection) {
    sockaddr_in peer{};
    sockaddr_in local{};
    socklen_t peerLength = sizeof peer;
    socklen_t localLength = sizeof local;
    bool addressesKnown =
        ::getpeername(connection.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        ::getsockname(connection.get(), reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
        peer.sin_family == AF_INET && local.sin_family == AF_INET;
    if (!addressesKnown ||
        !NetworkInterfaces::isOnInterfaceNetwork(local.sin_addr, peer.sin_addr, config.interfaceName)) {
        logger.error("Connection from outside the interface's network closed");
        if (config.transcript) {
            const bool peerKnown = peer.sin_family == AF_INET;
            TranscriptLine line =
                Transcript::note(peerKnown ? NetworkInterfaces::addressText(peer.sin_addr) : "",
                                 TranscriptLine::Note::outsideNetwork);
            line.detail = addressesKnown ? NetworkInterfaces::addressText(local.sin_addr) : "";
            Transcript::report(*this, std::move(line));
        }
        return;
    }
    // Replies are small writes; without this, Nagle and delayed ACKs hold each one back.
    int on = 1;
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::string client = NetworkInterfaces::addressText(peer.sin_addr);

    std::size_t openSessions;
    {
        std::lock_guard guard(lock);
        openSessions = sockets.size();
    }
    const LoginPolicy::Admission admission = policy.admit(client, openSessions);
    if (admission.kind == LoginPolicy::Admission::Kind::refused) {
        PlainConnection(connection.get()).sendAll(FTPReplies::notAvailable);
        connection.reset();
        reportRefusal(client, *admission.refusal);
        if (config.transcript) {
            Transcript::report(*this, Transcript::exchange(client, "", FTPReplies::notAvailable));
            const bool locked = *admission.refusal == ServerEvent::Refusal::otherCameraActive;
            TranscriptLine line = Transcript::note(client, locked ? TranscriptLine::Note::otherCameraActive
                                                                  : TranscriptLine::Note::tooManyConnections);
            line.detail = locked ? policy.lockHolder().value_or("") : "";
            line.value = config.maxSessions;
            Transcript::report(*this, std::move(line));
        }
        return;
    }
    if (admission.kind == LoginPolicy::Admission::Kind::blocked) {
        PlainConnection(connection.get()).sendAll(FTPReplies::notAvailable);
        if (config.transcript) {
            Transcript::report(*this, Transcript::exchange(client, "", FTPReplies::notAvailable));
            Transcript::report(*this, Transcript::stillBlocked(*this, client));
        }
        return;
    }
    std::uint64_t id;
    {
        std::lock_guard guard(lock);
        id = ++nextSessionID;
        sockets[id] = {connection.get()};
    }
    emit(ServerEvent{ServerEvent::Connected{client}});

    // The descriptor passes to the thread only once the thread exists; a
    // connection that gets none is closed at once and leaves no entry behind.
    try {
        startThread(
            [self = shared_from_this(), id, descriptor = connection.get(), client, address = local.sin_addr] {
                setThreadName("FTP session " + client);
                self->runSession(id, FileDescriptor(descriptor), client, address);
            });
    } catch (const std::system_error& error) {
        {
            std::lock_guard guard(lock);
            sockets.erase(id);
        }
        connection.reset();
        logger.error("No thread for the session of %s: %s", client.c_str(), error.what());
        emit(ServerEvent{ServerEvent::Disconnected{client}});
        return;
    }
    (void)connection.release();
}

void FTPServer::runSession(std::uint64_t id, FileDescriptor control, std::string client, in_addr local) {
    // Confined before a byte is read from the camera, or not served at all.
    if (confinement.confineSession(client)) {
        FTPSession session(shared_from_this(), id, std::make_unique<PlainConnection>(control.get()), client,
                           local);
        session.run();
    } else {
        PlainConnection(control.get()).sendAll(FTPReplies::notAvailable);
        Transcript::report(*this, Transcript::exchange(client, "", FTPReplies::notAvailable));
        Transcript::report(*this, Transcript::note(client, TranscriptLine::Note::notConfined));
    }
    {
        std::lock_guard guard(lock);
        sockets.erase(id);
    }
    control.reset();
    Transcript::report(*this, Transcript::note(client, TranscriptLine::Note::closed));
    emit(ServerEvent{ServerEvent::Disconnected{client}});
}

// The login policy's part.

LoginPolicy::Result FTPServer::login(const std::string& client, bool credentialsMatch) {
    return policy.login(client, credentialsMatch);
}

void FTPServer::reportRefusal(const std::string& client, ServerEvent::Refusal refusal) {
    if (policy.isFirstReport(client, refusal)) {
        emit(ServerEvent{ServerEvent::Refused{client, refusal}});
    }
}

std::optional<LoginPolicy::Clock::time_point> FTPServer::blockEnd(const std::string& client) const {
    return policy.blockEnd(client);
}

std::optional<std::string> FTPServer::lockedClient() const {
    return policy.lockHolder();
}

void FTPServer::unblock(const std::string& client) {
    policy.unblock(client);
}

void FTPServer::releaseLockedClient() {
    policy.releaseLockedClient();
}

// The folder's drive and its space.

void FTPServer::reportDriveRemoved() {
    {
        std::lock_guard guard(lock);
        if (std::exchange(driveRemoved, true)) {
            return;
        }
    }
    logger.error("The folder's drive was removed: %s", config.folder.c_str());
    emit(ServerEvent{ServerEvent::DriveRemoved{}});
}

bool FTPServer::hasLostTheDrive() const {
    std::lock_guard guard(lock);
    return driveRemoved;
}

void FTPServer::checkFreeSpace() {
    if (drive && !drive->isPresent()) {
        return; // the space of whatever lies under the path now says nothing
    }
    reportFreeSpace(FileStore(config.folder, config.maxFileSize).availableCapacity());
}

void FTPServer::reportFreeSpace(std::optional<std::int64_t> available) {
    if (!available) {
        return;
    }
    {
        std::lock_guard guard(lock);
        if (*available < config.minimumFreeSpace) {
            if (reportedLowSpace == available) {
                return;
            }
            reportedLowSpace = available;
        } else {
            if (!reportedLowSpace) {
                return;
            }
            reportedLowSpace.reset();
        }
    }
    emit(ServerEvent{ServerEvent::FreeSpace{*available, config.minimumFreeSpace}});
}
