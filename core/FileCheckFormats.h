#pragma once

#include "core/FileCheck.h"
#include "core/PhotoReader.h"

// The content checks of FileCheck::verify, one per format, each a user of the
// shared walk of its container (PhotoJpeg, PhotoTiff, PhotoIsoMedia, PhotoRaf)
// over a Reader of the whole file without a budget: the structure's own
// bounds (FileCheck.h) keep the cost of each check.
namespace FileCheck::Formats {

// A JPEG whose end marker is its main image's (FileCheckJpeg.cpp).
bool checkJpeg(Photo::Reader& reader);
// A TIFF-based file whose strips, tiles and JPEG previews all end within it (FileCheckTiff.cpp).
bool checkTiff(Photo::Reader& reader);
// An ISO base media file (HEIF, CR3) whose boxes tile it and whose item extents lie within it
// (FileCheckIsoMedia.cpp).
bool checkIsoMedia(Photo::Reader& reader);
// A RAF whose three parts all end within it (FileCheckRaf.cpp).
bool checkRaf(Photo::Reader& reader);

} // namespace FileCheck::Formats
