#include "app/PreviewDecoder.h"

#include "app/BoundedFileWindow.h"
#include "app/HeifThumbnail.h"
#include "core/EmbeddedPreview.h"
#include "core/FileDescriptor.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace PreviewDecoder {
namespace {

// The reduction libjpeg is asked for (1, 2, 4 or 8) when the stored size is
// read at `target`: the largest that still gives at least the target.
int jpegReduction(QSize stored, QSize target) {
    const int ratio = std::min(stored.width() / std::max(1, target.width()),
                               stored.height() / std::max(1, target.height()));
    return ratio >= 8 ? 8 : ratio >= 4 ? 4 : ratio >= 2 ? 2 : 1;
}

QImage decodeJpeg(int fd, qint64 offset, qint64 length, const Limits& limits,
                  std::chrono::nanoseconds timeAllowed) {
    BoundedFileWindow window(fd, offset, length, limits.bytesRead, timeAllowed);
    QImageReader reader(&window, "jpeg");
    reader.setAutoTransform(false); // the orientation comes from the file that holds the picture
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return {};
    }
    const QSize target =
        stored.width() > limits.side || stored.height() > limits.side
            ? stored.scaled(limits.side, limits.side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1))
            : stored;
    const int reduction = jpegReduction(stored, target);
    const qint64 decoded = qint64(stored.width() / reduction) * (stored.height() / reduction);
    if (decoded > limits.pixels) {
        return {};
    }
    // Below quality 50 Qt lets libjpeg scale while decoding (its DCT
    // scaling), which is what makes a large JPEG cheap to preview.
    reader.setQuality(25);
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (window.exceeded()) {
        return {};
    }
    return image;
}

} // namespace

QImage upright(const QImage& image, int orientation) {
    // Mirror first, then turn a quarter clockwise where the orientation asks for it.
    bool horizontal = false;
    bool vertical = false;
    int degrees = 0;
    switch (orientation) {
    case 2:
        horizontal = true;
        break;
    case 3:
        degrees = 180;
        break;
    case 4:
        vertical = true;
        break;
    case 5:
        vertical = true;
        degrees = 90;
        break;
    case 6:
        degrees = 90;
        break;
    case 7:
        horizontal = true;
        degrees = 90;
        break;
    case 8:
        degrees = 270;
        break;
    default:
        return image;
    }
    QImage turned = horizontal || vertical ? image.mirrored(horizontal, vertical) : image;
    return degrees == 0 ? turned : turned.transformed(QTransform().rotate(degrees));
}

QImage decode(const QString& path, FileCheck::Format format, const Limits& limits) {
    // Processor time, not time on the clock: the worker runs at idle priority.
    const std::chrono::nanoseconds timeAllowed = BoundedFileWindow::threadTime() + limits.time;
    // Non-blocking, so that a FIFO put in the folder cannot hold the worker.
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    EmbeddedPreview::Limits searchLimits;
    searchLimits.wantedSide = static_cast<std::uint32_t>(limits.side);
    searchLimits.time = std::min<std::chrono::milliseconds>(searchLimits.time, limits.time);
    const EmbeddedPreview::Preview found = EmbeddedPreview::findInFile(fd.get(), format, searchLimits);
    QImage image;
    switch (found.source) {
    case EmbeddedPreview::Preview::Source::none:
        return {};
    case EmbeddedPreview::Preview::Source::embedded:
    case EmbeddedPreview::Preview::Source::wholeFile:
        image = decodeJpeg(fd.get(), qint64(found.offset), qint64(found.length), limits, timeAllowed);
        break;
    case EmbeddedPreview::Preview::Source::heif:
        image = HeifThumbnail::decode(fd.get(), status.st_size, limits.bytesRead, limits.pixels, timeAllowed);
        if (image.width() > limits.side || image.height() > limits.side) {
            image = image.scaled(limits.side, limits.side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        break;
    }
    if (image.isNull() || BoundedFileWindow::threadTime() > timeAllowed) {
        return {};
    }
    return upright(image, found.orientation);
}

} // namespace PreviewDecoder
