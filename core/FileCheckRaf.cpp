/*
 * Accepts a RAF file only when its header reads as RAF and the JPEG, metadata and raw parts it
 * locates each lie whole within the file's bytes.
 */
#include "core/FileCheckFormats.h"
#include "core/PhotoRaf.h"

namespace FileCheck::Formats {

bool checkRaf(Photo::Reader& reader) {
    using Photo::RafPart;
    if (reader.size() < Photo::rafHeaderLength || !Photo::isRaf(reader)) {
        return false;
    }
    for (RafPart part : {RafPart::jpeg, RafPart::metadata, RafPart::raw}) {
        auto place = Photo::rafPlace(reader, part);
        if (!place || !Photo::inside(place->offset, place->length, reader.size())) {
            return false;
        }
    }
    return true;
}

} // namespace FileCheck::Formats
