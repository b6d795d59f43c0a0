#pragma once

#include <QImage>

#include <chrono>

// The thumbnail item of a HEIF file (a photo from a phone or a camera's
// HIF), decoded by libheif. The file is read through the descriptor with
// pread() within a byte budget and a budget of the thread's processor time
// (BoundedFileWindow::threadTime()); a thumbnail larger than
// `pixelsAllowed` is not decoded. A null image when the file has no
// thumbnail or any of that fails. Safe from any thread, one call per file.
namespace HeifThumbnail {

QImage decode(int fd, qint64 fileSize, qint64 bytesAllowed, qint64 pixelsAllowed,
              std::chrono::nanoseconds timeAllowed);

} // namespace HeifThumbnail
