/*
 * Routes the process's log sink into a list while the capture lives, keeping only one category's
 * entries.
 */
#include "LogCapture.h"

LogCapture::LogCapture(std::string category)
    : category(std::move(category)) {
    Log::setSink([this](LogLevel level, std::string_view from, std::string_view message) {
        // Entries from other categories are dropped before the lock is taken.
        if (from != this->category) {
            return;
        }
        std::lock_guard guard(lock);
        entries.append(QString::fromLatin1(Log::levelName(level)) + ": " +
                       QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    });
}

LogCapture::~LogCapture() {
    // The sink captures `this`, so it is cleared here before the capture is gone.
    Log::setSink({});
}

QStringList LogCapture::lines() const {
    std::lock_guard guard(lock);
    return entries;
}

void LogCapture::clear() {
    std::lock_guard guard(lock);
    entries.clear();
}
