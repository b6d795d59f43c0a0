/*
 * Serves an image reader's reads from a slice of an open descriptor. It counts the bytes handed
 * out and checks the thread's processor time before each read, so a decode can be cut off. Once
 * over budget, the window stays shut.
 */
#include "app/BoundedFileWindow.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

std::chrono::nanoseconds BoundedFileWindow::threadTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

BoundedFileWindow::BoundedFileWindow(int fd, qint64 offset, qint64 length, qint64 bytesAllowed,
                                     std::chrono::nanoseconds timeAllowed)
    : fd(fd)
    , offset(offset)
    , length(length)
    , bytesAllowed(bytesAllowed)
    , timeAllowed(timeAllowed) {
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 BoundedFileWindow::readData(char* data, qint64 maxSize) {
    if (overBudget) {
        return -1;
    }
    const qint64 at = pos();
    // Clamps the position to the window. At 100 with a length of 80, nothing is left, so 0 is
    // returned as at an end.
    const qint64 wanted = std::min(maxSize, length - std::min(at, length));
    if (wanted <= 0) {
        return 0;
    }
    if (wanted > bytesAllowed - bytesRead || threadTime() > timeAllowed) {
        overBudget = true;
        return -1;
    }
    qint64 done = 0;
    while (done < wanted) {
        const ssize_t n = ::pread(fd, data + done, static_cast<size_t>(wanted - done), offset + at + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the file is shorter than it was: the decode sees its end
        }
        done += n;
    }
    bytesRead += done;
    // Nothing read after a positive request is reported as a failure, not as an end.
    return done > 0 ? done : -1;
}
