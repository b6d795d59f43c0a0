/*
 * Drives a line-based control connection on the loopback. connectToLoopback opens the socket.
 * command sends one line with CRLF added and then calls reply. reply hands back the next
 * CRLF-ended line and keeps anything that arrived after it in pending for the next call.
 * passivePort is command("EPSV") plus reading the port out of the answer.
 */
#include "LoopbackCamera.h"

#include "SendAll.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

FileDescriptor connectToLoopback(std::uint16_t port, const char* source) {
    FileDescriptor sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    timeval limit{10, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Binding with port 0 fixes only the source address; the system still picks the port.
    if (source != nullptr) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        EXPECT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return sock;
}

std::string LoopbackCamera::reply() {
    for (;;) {
        if (std::size_t end = pending.find("\r\n"); end != std::string::npos) {
            std::string line = pending.substr(0, end + 2);
            pending.erase(0, end + 2);
            return line;
        }
        char buffer[512];
        ssize_t received = ::recv(control.get(), buffer, sizeof buffer, 0);
        // Zero is an orderly close, and a negative count includes the 10 s receive timeout; both
        // end the wait with the marker and the partial line.
        if (received <= 0) {
            return "<closed> " + pending;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
    }
}

std::string LoopbackCamera::command(const std::string& line) {
    sendAll(control.get(), line + "\r\n");
    return reply();
}

std::uint16_t LoopbackCamera::passivePort() {
    const std::string answer = command("EPSV");
    const std::size_t bars = answer.find("|||");
    // In an answer ending "(|||50123|)", stoi reads the digits after "|||" and stops at the next
    // bar, giving 50123; an answer without "|||" gives 0.
    return static_cast<std::uint16_t>(bars == std::string::npos ? 0 : std::stoi(answer.substr(bars + 3)));
}
