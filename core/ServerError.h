#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// The one error the core throws: the server could not start. It carries no
// message of its own; the application turns each kind into its status text.
class ServerError : public std::exception {
public:
    enum class Kind { interfaceNotFound, portInUse, folderNotWritable };

    static ServerError interfaceNotFound(std::string interfaceName) {
        return ServerError(Kind::interfaceNotFound, std::move(interfaceName), 0);
    }
    static ServerError portInUse(std::uint16_t port) { return ServerError(Kind::portInUse, {}, port); }
    static ServerError folderNotWritable() { return ServerError(Kind::folderNotWritable, {}, 0); }

    Kind kind() const { return errorKind; }
    const std::string& interfaceName() const { return name; } // for interfaceNotFound
    std::uint16_t port() const { return portNumber; }         // for portInUse

    const char* what() const noexcept override;

    friend bool operator==(const ServerError& a, const ServerError& b) {
        return a.errorKind == b.errorKind && a.name == b.name && a.portNumber == b.portNumber;
    }

private:
    ServerError(Kind kind, std::string name, std::uint16_t port)
        : errorKind(kind)
        , name(std::move(name))
        , portNumber(port) {}

    Kind errorKind;
    std::string name;
    std::uint16_t portNumber;
};

inline const char* ServerError::what() const noexcept {
    switch (errorKind) {
    case Kind::interfaceNotFound:
        return "interfaceNotFound";
    case Kind::portInUse:
        return "portInUse";
    case Kind::folderNotWritable:
        return "folderNotWritable";
    }
    return "serverError";
}
