#pragma once

#include "core/FolderDrive.h"
#include "core/LoginPolicy.h"
#include "core/ServerConfiguration.h"
#include "core/ServerEvent.h"

#include <cstdint>
#include <optional>
#include <string>

// What a session may ask of the server that runs it, and nothing more. Every
// call is safe from any session's thread.
class SessionHost {
public:
    virtual const ServerConfiguration& configuration() const = 0;
    // The file system the folder was on when the server started; nothing
    // where the system cannot tell.
    virtual const std::optional<FolderDrive>& folderDrive() const = 0;

    virtual void emit(const ServerEvent& event) const = 0;
    virtual bool isRunning() const = 0;
    // Registers a socket of the session, which stop() shuts down; false,
    // registering nothing, once the server is stopping.
    virtual bool trackSocket(int descriptor, std::uint64_t session) = 0;
    virtual void untrackSocket(int descriptor, std::uint64_t session) = 0;

    virtual LoginPolicy::Result login(const std::string& client, bool credentialsMatch) = 0;
    // When the block of `client` ends; nothing while it is not blocked.
    virtual std::optional<LoginPolicy::Clock::time_point> blockEnd(const std::string& client) const = 0;
    // The camera the server is locked to, if any.
    virtual std::optional<std::string> lockedClient() const = 0;
    // Refused, the first time for this client and refusal.
    virtual void reportRefusal(const std::string& client, ServerEvent::Refusal refusal) = 0;
    // DriveRemoved, the first time only.
    virtual void reportDriveRemoved() = 0;
    // FreeSpace when the figure is below the minimum and differs from the
    // last one reported, or when it is enough again after a report; nothing
    // when unknown.
    virtual void reportFreeSpace(std::optional<std::int64_t> available) = 0;
    // The server has found the folder's drive gone (and reported DriveRemoved).
    virtual bool hasLostTheDrive() const = 0;

    virtual ~SessionHost() = default;
};
