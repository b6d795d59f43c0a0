#pragma once

#include "core/FtpsSetting.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Everything a server needs to run, as a value. Built from the seven values
// the user chooses; the nine limits start at their defaults and may be set
// afterwards (tests and the ftpserve harness make them small). The server
// copies the configuration when it is built, so later changes to this value
// do not reach a running server.
struct ServerConfiguration {
    // Closed range of passive data ports, both ends included.
    struct PortRange {
        std::uint16_t lower = 50000;
        std::uint16_t upper = 50100;
        friend bool operator==(const PortRange&, const PortRange&) = default;
    };

    ServerConfiguration(std::string interfaceName, std::uint16_t port, std::filesystem::path folder,
                        std::string username, std::string password, bool acceptRAW, bool lockToFirstClient)
        : interfaceName(std::move(interfaceName))
        , port(port)
        , folder(std::move(folder))
        , username(std::move(username))
        , password(std::move(password))
        , acceptRAW(acceptRAW)
        , lockToFirstClient(lockToFirstClient) {}

    std::string interfaceName;
    std::uint16_t port;
    std::filesystem::path folder;
    std::string username;
    std::string password;
    bool acceptRAW;
    bool lockToFirstClient;

    PortRange passivePorts{};
    int maxSessions = 4;
    int maxFailedLogins = 5;
    double blockDuration = 60.0;           // seconds; later blocks double it, up to an hour
    int loginTimeout = 30;                 // seconds, control connection before login
    int idleTimeout = 600;                 // seconds, control connection after login
    int dataTimeout = 20;                  // seconds, data connection wait and transfer
    std::int64_t maxFileSize = 4294967296; // bytes, 4 GiB
    std::int64_t minimumFreeSpace = 500000000;
    FtpsSetting ftps{}; // FTP over TLS: off unless chosen
    // Whether the server reports each camera's conversation as Transcript
    // events (the application's connection log, ftpserve --transcript).
    bool transcript = false;

    friend bool operator==(const ServerConfiguration&, const ServerConfiguration&) = default;
};
