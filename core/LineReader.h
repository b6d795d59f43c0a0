#pragma once

#include "core/Connection.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Reads command lines from the control connection: a line ends at a line
// feed, carriage returns are dropped wherever they stand, and a line longer
// than the limit is thrown away as it arrives. Bytes that are not UTF-8 are
// repaired before a line is handed on.
class LineReader {
public:
    struct Result {
        enum class Kind { line, tooLong, closed };
        Kind kind;
        std::string text;
    };

    static constexpr std::size_t defaultLimit = 8192;
    static constexpr std::size_t receiveSize = 4096;

    // `connection` is kept by reference and must outlive the reader.
    explicit LineReader(Connection& connection, std::size_t limit = defaultLimit)
        : connection(connection)
        , limit(limit) {}
    // The next line. `closed` once the connection has ended, failed or timed
    // out; with a deadline, also once it has passed, however much or little
    // the peer sends meanwhile.
    Result readLine(std::optional<Connection::Clock::time_point> deadline = std::nullopt);

private:
    Connection& connection;
    std::size_t limit;
    std::vector<char> buffer;
};
