#pragma once

#include "core/FileCheck.h"

#include <QImage>
#include <QString>

#include <chrono>

// Turns a photo file into its preview: the picture the camera put inside it
// (found by EmbeddedPreview), a JPEG without one decoded at a fraction of
// its size by libjpeg, a HEIF's thumbnail by libheif; fitted within
// side x side and turned upright by its Exif orientation. Each file gets a
// budget of bytes read, pixels decoded and time; a file over it, or without
// a usable picture, gives a null image. Safe from any thread.
namespace PreviewDecoder {

struct Limits {
    qint64 bytesRead = 64 << 20;
    // Pixels libjpeg or libheif may produce for one file, before the fit.
    qint64 pixels = 4'000'000;
    std::chrono::milliseconds time{3000}; // processor time of the calling thread
    int side = 240;                       // the tooltip's preview
};

QImage decode(const QString& path, FileCheck::Format format, const Limits& limits = {});

// The image turned as Exif orientation 1 to 8 says (others leave it as is).
QImage upright(const QImage& image, int orientation);

} // namespace PreviewDecoder
