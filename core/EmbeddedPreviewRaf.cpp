#include "core/EmbeddedPreviewReader.h"

namespace EmbeddedPreview::Search {

Preview findInRaf(Reader& reader, const Limits& limits) {
    constexpr std::uint64_t jpegPointer = 84;
    if (!reader.hasText(0, "FUJIFILM")) {
        return {};
    }
    auto offset = reader.u32(jpegPointer, ByteOrder::big);
    auto length = reader.u32(jpegPointer + 4, ByteOrder::big);
    if (!offset || !length) {
        return {};
    }
    auto info = readJpeg(reader, *offset, *length, true);
    if (!info) {
        return {};
    }
    std::vector<Candidate> candidates;
    if (info->size) {
        candidates.push_back(Candidate{*offset, *length, info->size->first, info->size->second});
    }
    if (info->thumbnail) {
        if (auto thumbnail = jpegCandidate(reader, info->thumbnail->first, info->thumbnail->second)) {
            candidates.push_back(*thumbnail);
        }
    }
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, info->orientation) : Preview{};
}

} // namespace EmbeddedPreview::Search
