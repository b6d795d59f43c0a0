// Passive data connections and what goes through them: uploads into the
// folder and listings of it.
#include "core/FTPSession.h"

#include "core/FolderListing.h"
#include "core/ReceivedFile.h"
#include "core/Transcript.h"
#include "core/UploadPipeline.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>

bool FTPSession::passive(const std::string&) {
    // PASV: the reply carries the address and the port.
    openPassive(false);
    return true;
}

bool FTPSession::extendedPassive(const std::string&) {
    // EPSV: the reply carries the port only.
    openPassive(true);
    return true;
}

bool FTPSession::list(const std::string&) {
    // The argument is ignored: the listing is always of the whole folder.
    withDataConnection(FTPReplies::listingFollows,
                       [&](Connection& data) { return sendListing(data, false); });
    return true;
}

bool FTPSession::nameList(const std::string&) {
    withDataConnection(FTPReplies::listingFollows, [&](Connection& data) { return sendListing(data, true); });
    return true;
}

// Passive data connections.

void FTPSession::closePassive() {
    passiveListener.reset();
}

void FTPSession::openPassive(bool extended) {
    // Any earlier listener is closed first, so a second PASV leaves only the newest port open.
    closePassive();
    // Null when no port in the configured range can be opened on the control connection's local
    // address.
    std::unique_ptr<PassiveListener> listener = PassiveListener::openInRange(config, local);
    if (!listener) {
        reply(FTPReplies::noPassivePort);
        return;
    }
    // The listener is registered with the host under this session's id; false means the server is
    // stopping.
    if (!listener->track(*host, id)) {
        reply(FTPReplies::serverStopping);
        return;
    }
    passiveListener = std::move(listener);
    const std::uint16_t port = passiveListener->port();

    if (extended) {
        reply(std::string(FTPReplies::extendedPassiveBegins) + std::to_string(port) +
              std::string(FTPReplies::extendedPassiveEnds));
        return;
    }
    // s_addr is in network order, so its bytes in memory are the octets in dotted order. The port
    // goes as high byte and low byte: 50000 gives 195,80, since 195 × 256 + 80 = 50000.
    const auto* octets = reinterpret_cast<const unsigned char*>(&local.s_addr);
    reply(std::string(FTPReplies::passiveBegins) + std::to_string(octets[0]) + "," +
          std::to_string(octets[1]) + "," + std::to_string(octets[2]) + "," + std::to_string(octets[3]) +
          "," + std::to_string(port / 256) + "," + std::to_string(port % 256) +
          std::string(FTPReplies::passiveEnds));
}

void FTPSession::withDataConnection(FTPReplies::Text preliminary,
                                    const std::function<FTPReplies::Text(Connection&)>& body) {
    // A transfer without an earlier PASV or EPSV is refused, and the session goes on.
    if (!passiveListener) {
        reply(FTPReplies::passiveFirst);
        return;
    }
    // The preliminary reply goes out before the wait, so the camera hears it before it has to
    // connect.
    reply(preliminary);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(config.dataTimeout);
    // Waits until the data time limit passes or the host stops running.
    FileDescriptor data = passiveListener->acceptFrom(client, deadline, [this] { return host->isRunning(); });
    if (!data) {
        reply(FTPReplies::noDataConnection);
        // A stop also ends the wait, so only a timeout is noted as the camera's failure.
        if (host->isRunning()) {
            note(TranscriptLine::Note::noDataConnection, {}, {}, config.dataTimeout);
        }
        closePassive();
        return;
    }
    // The socket is registered so that a stop can shut it down. If registering fails, the
    // connection is dropped without a final reply.
    if (!host->trackSocket(data.get(), id)) {
        data.reset();
        closePassive();
        return;
    }
    timeval limit{};
    // Each later send and receive on the data socket is limited to the same number of seconds.
    limit.tv_sec = config.dataTimeout;
    limit.tv_usec = 0;
    ::setsockopt(data.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(data.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // TLS on the data connection under PROT P, its handshake within the data time limit.
    SessionSecurity::Opened opened = security.openData(data.get(), deadline);
    if (!opened.connection) {
        logger.error("TLS on the data connection of %s failed: %s", client.c_str(), opened.problem.c_str());
        // The host forgets the descriptor before it is closed, so that a reused descriptor number
        // is never shut down by mistake.
        host->untrackSocket(data.get(), id);
        data.reset();
        reply(FTPReplies::dataTlsFailed);
        // A stop cuts the handshake: no failure of the camera's.
        if (host->isRunning()) {
            host->emit(ServerEvent{ServerEvent::TlsFailed{client, opened.failure, true}});
            Transcript::report(*host, Transcript::tlsFailed(client, opened.failure, true));
        }
        closePassive();
        return;
    }
    if (opened.details) {
        logger.info("TLS on the data connection of %s: %s, %s, session %s", client.c_str(),
                    opened.details->version.c_str(), opened.details->cipher.c_str(),
                    opened.details->resumed ? "resumed" : "not resumed");
    }
    // The body's final reply is held back until the data connection is closed. The order is TLS
    // shutdown, then the connection object, then untracking, then the socket.
    const FTPReplies::Text final = body(*opened.connection);
    SessionSecurity::finishData(*opened.connection);
    opened.connection.reset(); // before its socket closes
    host->untrackSocket(data.get(), id);
    data.reset();
    reply(final);
    // Each listener serves one transfer; the next one needs a new PASV or EPSV.
    closePassive();
}

// Uploads and listings.

bool FTPSession::storeFile(const std::string& argument) {
    // As with SIZE and MDTM, only the last component counts.
    std::string name = lastPathComponent(argument);
    std::optional<FileCheck::Format> format = FileCheck::formatForName(name, config.acceptRAW);
    // The name is refused before any data connection is accepted, and the open passive port is
    // closed with it.
    if (!format) {
        closePassive();
        reply(FTPReplies::fileTypeNotAccepted);
        host->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::fileType)}});
        // A raw file while only JPEG is taken is a setting away.
        note(!config.acceptRAW && FileCheck::formatForName(name, true) ? TranscriptLine::Note::rawNotAccepted
                                                                       : TranscriptLine::Note::notAPhoto,
             name);
        return true;
    }
    // Nothing goes to whatever disk lies under the folder's path once its
    // drive is gone; the free space there would say nothing either.
    if (!store.isFolderPresent()) {
        closePassive();
        reply(FTPReplies::folderNotAvailable);
        host->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::driveRemoved)}});
        note(TranscriptLine::Note::folderNotAvailable, name);
        host->reportDriveRemoved();
        return true;
    }
    std::optional<std::int64_t> capacity = store.availableCapacity();
    // An unknown capacity refuses nothing. For example, 50 MB free against a minimum of 100 MB is
    // refused, and both numbers go into the note.
    if (capacity && *capacity < config.minimumFreeSpace) {
        closePassive();
        reply(FTPReplies::diskFull);
        host->emit(ServerEvent{ServerEvent::Rejected{
            name, client, ServerEvent::Rejection::of(ServerEvent::Rejection::Kind::diskFull)}});
        note(TranscriptLine::Note::diskFull, name, {}, *capacity, config.minimumFreeSpace);
        host->reportFreeSpace(capacity);
        return true;
    }
    // Stays empty when no data connection was made, and then nothing is noted for the upload.
    std::optional<SaveOutcome> outcome;
    withDataConnection(FTPReplies::readyToReceive, [&](Connection& data) {
        outcome = receiveUpload(data, name, *format);
        // The outcome's own reply becomes the final reply of the transfer.
        return outcome->reply();
    });
    // Said after the final reply, which is all the camera hears of it.
    if (outcome) {
        noteOutcome(*outcome, name);
    }
    // The upload may have taken the last of the space, or space was made.
    if (!host->hasLostTheDrive()) {
        // Skipped once the drive is gone, since free space there would say nothing.
        host->reportFreeSpace(store.availableCapacity());
    }
    return true;
}

void FTPSession::noteOutcome(const SaveOutcome& outcome, const std::string& name) {
    using Note = TranscriptLine::Note;
    switch (outcome.kind) {
    // A file that was saved needs no note.
    case SaveOutcome::Kind::saved:
        return;
    case SaveOutcome::Kind::failed:
        note(Note::writeFailed, name, outcome.message);
        return;
    case SaveOutcome::Kind::driveRemoved:
        note(Note::folderNotAvailable, name);
        return;
    case SaveOutcome::Kind::tooLarge:
        note(Note::tooLarge, name, {}, config.maxFileSize);
        return;
    case SaveOutcome::Kind::incomplete:
        // A file whose content check failed is told apart from a transfer that was cut off.
        note(outcome.cut == SaveOutcome::Cut::content ? Note::contentCheckFailed : Note::transferCutOff,
             name);
        return;
    }
}

SaveOutcome FTPSession::receiveUpload(Connection& data, const std::string& name, FileCheck::Format format) {
    using Rejection = ServerEvent::Rejection;
    const auto started = std::chrono::system_clock::now();
    // Each progress step emits the byte count so far, with the time the upload started.
    UploadProgress progress([&](std::int64_t bytes) {
        host->emit(ServerEvent{ServerEvent::Receiving{name, client, bytes, started}});
    });
    // A stop shuts the data socket down, which reads as an end of data: what
    // came before it is never kept.
    SaveOutcome outcome = UploadPipeline(store).receive(
        data, name, format, [this] { return !host->isRunning(); }, &progress);
    // Every kind of outcome emits exactly one Received or Rejected event.
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved:
        // Only names stored under another name are kept: SIZE and MDTM read
        // any other name as it stands, so a camera that sends thousands of
        // photos over one connection does not grow the map by one entry each.
        if (outcome.savedName == name) {
            // A name sent again and now stored as itself loses its old mapping. For example,
            // "a.jpg" first saved under another name and later saved as "a.jpg" is removed, so
            // SIZE then reads "a.jpg" itself.
            savedNames.erase(name);
        } else {
            savedNames[name] = outcome.savedName;
        }
        host->emit(ServerEvent{
            ServerEvent::Received{ReceivedFile::make(name, outcome.savedName, outcome.size, client)}});
        logger.info("Received %s as %s, %ld bytes", name.c_str(), outcome.savedName.c_str(),
                    static_cast<long>(outcome.size));
        break;
    case SaveOutcome::Kind::failed:
        host->emit(ServerEvent{ServerEvent::Rejected{name, client, Rejection::writeFailed(outcome.message)}});
        logger.error("Write failed for %s: %s", name.c_str(), outcome.message.c_str());
        break;
    case SaveOutcome::Kind::driveRemoved:
        host->emit(
            ServerEvent{ServerEvent::Rejected{name, client, Rejection::of(Rejection::Kind::driveRemoved)}});
        host->reportDriveRemoved();
        break;
    case SaveOutcome::Kind::tooLarge:
        host->emit(
            ServerEvent{ServerEvent::Rejected{name, client, Rejection::of(Rejection::Kind::tooLarge)}});
        break;
    case SaveOutcome::Kind::incomplete:
        host->emit(ServerEvent{ServerEvent::Rejected{
            name, client, Rejection::incomplete(outcome.cut == SaveOutcome::Cut::content)}});
        break;
    }
    return outcome;
}

FTPReplies::Text FTPSession::sendListing(Connection& data, bool namesOnly) {
    // The listing is built with the same acceptRAW setting as the upload checks.
    data.sendAll(FolderListing(store.folder).text(namesOnly, config.acceptRAW));
    return FTPReplies::listingSent;
}
