#pragma once

#include "core/FileDescriptor.h"

#include <cstdint>
#include <string>

// A connection to 127.0.0.1 at `port` in the network namespace the calling
// thread is in, from the address `source` when given; a receive waits at most
// 10 s.
FileDescriptor connectToLoopback(std::uint16_t port, const char* source = nullptr);

// A camera's control connection on the loopback: one-line replies, one at a
// time. Once the server has closed, a reply is "<closed> " and whatever part
// of a line had come.
class LoopbackCamera {
public:
    explicit LoopbackCamera(std::uint16_t port)
        : control(connectToLoopback(port)) {}

    std::string reply();
    std::string command(const std::string& line);
    // EPSV: the port the server listens on for the data connection, or 0.
    std::uint16_t passivePort();
    void close() { control.reset(); }

private:
    FileDescriptor control;
    std::string pending;
};
