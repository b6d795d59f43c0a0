/*
 * Finds the preview in a RAF file. The JPEG that Photo::rafPlace locates is read with its Exif;
 * that JPEG and its Exif thumbnail become candidates for choose, and the orientation comes from
 * that Exif.
 */
#include "core/EmbeddedPreviewSearch.h"
#include "core/PhotoRaf.h"

namespace EmbeddedPreview::Search {

Preview findInRaf(Reader& reader, const Limits& limits) {
    if (!Photo::isRaf(reader)) {
        return {};
    }
    auto jpeg = Photo::rafPlace(reader, Photo::RafPart::jpeg);
    if (!jpeg) {
        return {};
    }
    auto info = readJpeg(reader, jpeg->offset, jpeg->length, true);
    if (!info) {
        return {};
    }
    std::vector<Candidate> candidates;
    if (info->size) {
        candidates.push_back(Candidate{jpeg->offset, jpeg->length, info->size->first, info->size->second});
    }
    if (info->thumbnail) {
        if (auto thumbnail = jpegCandidate(reader, info->thumbnail->first, info->thumbnail->second)) {
            candidates.push_back(*thumbnail);
        }
    }
    // With no candidate, choose gives nothing and an empty Preview results.
    auto chosen = choose(candidates, limits);
    return chosen ? embedded(*chosen, info->orientation) : Preview{};
}

} // namespace EmbeddedPreview::Search
