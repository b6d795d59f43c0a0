/*
 * Splits the bytes of a connection into command lines, keeping what follows one line feed in the
 * buffer for the next call. Each pass first looks for a line feed in what is already buffered, and
 * reads another chunk only when there is none.
 */
#include "core/LineReader.h"

#include "core/Utf8Text.h"

#include <algorithm>
#include <array>

LineReader::Result LineReader::readLine(std::optional<Connection::Clock::time_point> deadline) {
    bool discarding = false;
    for (;;) {
        auto feed = std::find(buffer.begin(), buffer.end(), '\n');
        if (feed != buffer.end()) {
            // The position of the feed counts carriage returns too, so the limit applies to the
            // raw length: with the default 8192, 8193 bytes before the feed give tooLong.
            auto index = static_cast<std::size_t>(feed - buffer.begin());
            std::string line;
            line.reserve(index);
            for (auto it = buffer.begin(); it != feed; ++it) {
                if (*it != '\r') {
                    line.push_back(*it);
                }
            }
            buffer.erase(buffer.begin(), feed + 1);
            // A line whose start was dropped earlier ends only at this feed, so the reader falls
            // back into step with the peer here and reports the whole line as too long, never just
            // its tail.
            if (discarding || index > limit) {
                return {Result::Kind::tooLong, {}};
            }
            return {Result::Kind::line, Utf8Text::repaired(line)};
        }
        if (buffer.size() > limit) {
            // Keep memory bounded: what has come of an overlong line is thrown away.
            buffer.clear();
            discarding = true;
        }
        std::array<char, receiveSize> chunk{};
        const Connection::Read read = connection.read(chunk.data(), chunk.size(), deadline);
        // End of stream, failure or a passed deadline all end the call, and a partial line still
        // in the buffer is not returned.
        if (read.kind != Connection::Read::Kind::data) {
            return {Result::Kind::closed, {}};
        }
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read.size));
    }
}
