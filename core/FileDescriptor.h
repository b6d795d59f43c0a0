#pragma once

#include <unistd.h>

#include <utility>

// Owns one file or socket descriptor and closes it exactly once.
// Move-only; the closed state is -1. close() is never retried on EINTR:
// on Linux the descriptor is released whatever close() answers.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : fd(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }

    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }
    explicit operator bool() const { return isOpen(); }

    // Gives up ownership without closing.
    int release() { return std::exchange(fd, -1); }

    // Closes the owned descriptor (if any) and takes the new one.
    void reset(int newFd = -1) {
        int old = std::exchange(fd, newFd);
        if (old >= 0) {
            ::close(old);
        }
    }

private:
    int fd = -1;
};
