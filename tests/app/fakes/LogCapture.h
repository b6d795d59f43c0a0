#pragma once

#include "core/Log.h"

#include <QStringList>

#include <mutex>

// Collects the log entries of one category while it lives (from any thread).
// One at a time: it replaces the process's log sink.
class LogCapture {
public:
    explicit LogCapture(std::string category = "app");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // "level: message" for each entry, in order.
    QStringList lines() const;
    void clear();

private:
    std::string category;
    mutable std::mutex lock;
    QStringList entries;
};
