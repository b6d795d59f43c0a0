#pragma once

// A private X server for the tests that need a real display: Xvfb picks a
// free display number itself (-displayfd), so tests can run in parallel.
// Stopped by its process id when the owner goes.

#include <QByteArray>
#include <QtGlobal>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

class XvfbServer {
public:
    static constexpr int startLimitMs = 15000;

    // `screen` is the screen's size and depth, as Xvfb's -screen takes it.
    explicit XvfbServer(const char* screen = "1280x1024x24") {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return;
        }
        // Everything the child needs is prepared before fork.
        const std::string descriptor = std::to_string(pipeEnds[1]);
        const char* arguments[] = {"Xvfb",      "-displayfd", descriptor.c_str(), "-screen", "0", screen,
                                   "-nolisten", "tcp",        "-noreset",         nullptr};
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        serverPid = ::fork();
        if (serverPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with the test, also when it is killed
            ::fcntl(pipeEnds[1], F_SETFD, 0);   // the write end survives exec
            if (devNull >= 0) {
                ::dup2(devNull, STDOUT_FILENO);
                ::dup2(devNull, STDERR_FILENO);
            }
            ::execvp("Xvfb", const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        if (devNull >= 0) {
            ::close(devNull);
        }
        ::close(pipeEnds[1]);
        if (serverPid < 0) {
            ::close(pipeEnds[0]);
            return;
        }
        // Xvfb writes the display number and a newline once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startLimitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{pipeEnds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(pipeEnds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(pipeEnds[0]);
        if (!number.empty()) {
            displayName = ":" + number;
        }
    }

    ~XvfbServer() {
        if (serverPid <= 0) {
            return;
        }
        ::kill(serverPid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(serverPid, nullptr, WNOHANG) == serverPid) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(serverPid, SIGKILL);
        ::waitpid(serverPid, nullptr, 0);
    }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isRunning() const { return !displayName.empty(); }
    // ":N", empty when the server did not start.
    const std::string& display() const { return displayName; }

    // Makes this process's Qt draw on the server (before QApplication is
    // made); false, with a line on standard error, when it did not start.
    bool becomeDisplay() const {
        if (!isRunning()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return false;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", QByteArray::fromStdString(displayName));
        return true;
    }

private:
    pid_t serverPid = -1;
    std::string displayName;
};
