/*
 * Repeats send on one socket until the whole buffer has gone.
 */
#include "SendAll.h"

#include <sys/socket.h>

#include <cerrno>

bool sendAll(int socket, const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        ssize_t n = ::send(socket, bytes + sent, length - sent, MSG_NOSIGNAL);
        // An interrupted call is retried; zero or any other failure ends with false.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(int socket, std::string_view text) {
    return sendAll(socket, text.data(), text.size());
}
