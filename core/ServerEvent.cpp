#include "core/ServerEvent.h"

// Turns refusal and rejection kinds into fixed names spelled as their enumerators.
const char* refusalName(ServerEvent::Refusal refusal) {
    switch (refusal) {
    case ServerEvent::Refusal::wrongPassword:
        return "wrongPassword";
    case ServerEvent::Refusal::otherCameraActive:
        return "otherCameraActive";
    case ServerEvent::Refusal::tooManyConnections:
        return "tooManyConnections";
    case ServerEvent::Refusal::encryptionRequired:
        return "encryptionRequired";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // it yields an empty name rather than null.
    return "";
}

const char* rejectionName(ServerEvent::Rejection::Kind kind) {
    using Kind = ServerEvent::Rejection::Kind;
    switch (kind) {
    case Kind::writeFailed:
        return "writeFailed";
    case Kind::fileType:
        return "fileType";
    case Kind::incomplete:
        return "incomplete";
    case Kind::tooLarge:
        return "tooLarge";
    case Kind::diskFull:
        return "diskFull";
    case Kind::driveRemoved:
        return "driveRemoved";
    }
    return "";
}
