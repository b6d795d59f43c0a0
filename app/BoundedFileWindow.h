#pragma once

#include <QIODevice>

#include <chrono>

// A window of an open file, [offset, offset + length), as a read-only
// device for an image reader, that stops a decode at its budget: once more
// than `bytesAllowed` bytes were asked for or the calling thread has used
// the processor time `timeAllowed` (as threadTime() counts it), every read
// fails and exceeded() says so. Reads with pread(), so the
// descriptor's position is never used. The descriptor stays the caller's.
// One thread at a time.
class BoundedFileWindow : public QIODevice {
public:
    BoundedFileWindow(int fd, qint64 offset, qint64 length, qint64 bytesAllowed,
                      std::chrono::nanoseconds timeAllowed);

    // The processor time the calling thread has used so far.
    static std::chrono::nanoseconds threadTime();

    bool isSequential() const override { return false; }
    qint64 size() const override { return length; }
    bool exceeded() const { return overBudget; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int fd;
    qint64 offset;
    qint64 length;
    qint64 bytesAllowed;
    std::chrono::nanoseconds timeAllowed;
    qint64 bytesRead = 0;
    bool overBudget = false;
};
