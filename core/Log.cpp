/*
 * Formats printf-style messages and sends each one to the systemd journal, when that is enabled,
 * and then to a sink that can be installed at run time. The sink is held by a shared pointer that
 * is swapped under a mutex. A writer copies the pointer under the lock and calls the sink after
 * releasing it, so a sink replaced in the meantime stays alive until that call returns. The
 * journal switch is an atomic flag that each write reads.
 */
#include "core/Log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

std::mutex sinkMutex;
std::shared_ptr<const Log::Sink> currentSink;
std::atomic<bool> journalEnabled{true};

std::string formatArguments(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    // A va_list can be walked only once, so the length is measured on a copy with a null buffer,
    // and the original is then used for the real formatting.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // On a formatting error the format string itself is returned as the message.
    if (length < 0) {
        return format;
    }
    // One byte more for the terminating NUL that vsnprintf writes, which resize then drops: "id
    // %d" with 42 gives length 5, a 6-byte buffer and then 5 characters.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

int priorityOf(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::error:
        return LOG_ERR;
    }
    // Reached only by a value outside the enum.
    return LOG_ERR;
}

} // namespace

namespace Log {

// An empty function clears the sink. The new holder is built before the lock is taken, so the lock
// covers only the pointer swap.
void setSink(Sink sink) {
    std::shared_ptr<const Sink> next;
    if (sink) {
        next = std::make_shared<const Sink>(std::move(sink));
    }
    std::lock_guard guard(sinkMutex);
    currentSink = std::move(next);
}

void configure(const Settings& settings) {
    journalEnabled = settings.journal;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::error:
        return "error";
    }
    return "error";
}

} // namespace Log

void Logger::write(LogLevel level, const std::string& message) const {
    if (journalEnabled) {
        // Fails quietly where no journal runs (containers, CI).
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%d", priorityOf(level),
                        "SYSLOG_IDENTIFIER=%s", Log::applicationId, "CATEGORY=%s", category.c_str(), nullptr);
    }
    std::shared_ptr<const Log::Sink> sink;
    {
        std::lock_guard guard(sinkMutex);
        sink = currentSink;
    }
    // The call is made outside the lock, so a sink may itself log or call setSink without waiting
    // on sinkMutex.
    if (sink) {
        (*sink)(level, category, message);
    }
}

// Each level function formats its arguments into one string and hands it to write; the three
// differ only in their level.
#define LOGGER_LEVEL(function, level)                                                                        \
    void Logger::function(const char* format, ...) const {                                                   \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        std::string message = formatArguments(format, arguments);                                            \
        va_end(arguments);                                                                                   \
        write(level, message);                                                                               \
    }

LOGGER_LEVEL(debug, LogLevel::debug)
LOGGER_LEVEL(info, LogLevel::info)
LOGGER_LEVEL(error, LogLevel::error)
