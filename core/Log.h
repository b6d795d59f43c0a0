#pragma once

#include <functional>
#include <string>
#include <string_view>

enum class LogLevel { debug, info, error };

// The application's log: every entry goes to the systemd journal with the
// application id as SYSLOG_IDENTIFIER and a CATEGORY field ("server",
// "session" or "app"), and to the sink if one is installed. Thread-safe.
class Logger {
public:
    explicit Logger(std::string category)
        : category(std::move(category)) {}

    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    void write(LogLevel level, const std::string& message) const;
    const std::string& name() const { return category; }

private:
    std::string category;
};

namespace Log {

inline constexpr const char* applicationId = "org.pellicor.FTPServer";

// Receives every entry besides the journal (tests capture lines here, the
// ftpserve harness copies them to standard error). Empty removes it.
using Sink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;
void setSink(Sink sink);

// Where entries go besides the sink, chosen once by whoever sets up logging
// (a program at its start, a test program before its first case).
struct Settings {
    // The systemd journal; off where nothing may reach the machine's log.
    bool journal = true;
};
// Until it is called, the defaults hold.
void configure(const Settings& settings);

const char* levelName(LogLevel level);

} // namespace Log
