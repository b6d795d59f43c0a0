/*
 * Decodes the largest embedded thumbnail of a HEIF file through libheif, under a budget of bytes,
 * pixels and time. decode() gives libheif a custom reader over the Source state. libheif calls
 * waitForFileSize() before it reads, and that answer enforces the byte and time limits, while
 * read() and seek() always succeed. The primary image is never decoded: without a thumbnail within
 * pixelsAllowed the result is a null QImage, as it is on any libheif error.
 */
#include "app/HeifThumbnail.h"

#include "app/BoundedFileWindow.h"

#include <libheif/heif.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace HeifThumbnail {
namespace {

// The file as libheif's reader sees it. libheif asks whether bytes exist
// (wait_for_file_size) before it reads them, and treats a failed read or
// seek after that as impossible (it asserts), so the budget is applied
// there: only the first bytesAllowed bytes exist, and nothing once the
// time is used up. A read never fails; what the file no longer holds
// (cut meanwhile) reads as zeros, which the decoder then refuses.
struct Source {
    int fd;
    qint64 size;
    qint64 bytesAllowed;
    std::chrono::nanoseconds timeAllowed;
    qint64 position = 0;
};

int64_t position(void* userdata) {
    return static_cast<Source*>(userdata)->position;
}

int read(void* data, size_t size, void* userdata) {
    auto* source = static_cast<Source*>(userdata);
    auto* out = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // pread reads at position plus the bytes already read, so the descriptor's own offset
        // never moves. An EINTR retries; end of file or any other error ends the loop.
        const ssize_t n = ::pread(source->fd, out + done, size - done, source->position + qint64(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += std::size_t(n);
    }
    // Bytes the file did not yield become zeros, and position moves by the full size asked, as if
    // everything had been read.
    std::memset(out + done, 0, size - done);
    source->position += qint64(size);
    return 0;
}

int seek(int64_t target, void* userdata) {
    // A negative target is clamped to zero. A target past the end is kept, and reads there give
    // zeros.
    static_cast<Source*>(userdata)->position = std::max<int64_t>(0, target);
    return 0;
}

heif_reader_grow_status waitForFileSize(int64_t target, void* userdata) {
    const auto* source = static_cast<Source*>(userdata);
    // With size 8000000, bytesAllowed 2000000 and time left, a target of 1500000 is reached while
    // 2500000 is beyond end of file. So is any target once threadTime() exceeds timeAllowed.
    const bool allowed = target <= std::min(source->size, source->bytesAllowed) &&
                         BoundedFileWindow::threadTime() <= source->timeAllowed;
    return allowed ? heif_reader_grow_status_size_reached : heif_reader_grow_status_size_beyond_eof;
}

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;

} // namespace

QImage decode(int fd, qint64 fileSize, qint64 bytesAllowed, qint64 pixelsAllowed,
              std::chrono::nanoseconds timeAllowed) {
    Source source{fd, fileSize, bytesAllowed, timeAllowed};
    heif_reader reader{};
    // Version 1 of the reader structure: only these four callbacks are set, and the rest stay
    // zeroed.
    reader.reader_api_version = 1;
    reader.get_position = position;
    reader.read = read;
    reader.seek = seek;
    reader.wait_for_file_size = waitForFileSize;

    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context ||
        heif_context_read_from_reader(context.get(), &reader, &source, nullptr).code != heif_error_Ok) {
        return {};
    }
    heif_image_handle* primaryHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primaryHandle).code != heif_error_Ok) {
        return {};
    }
    Handle primary(primaryHandle);
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count <= 0) {
        return {};
    }
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
    // The largest thumbnail within the budget.
    Handle chosen;
    // Zero means none chosen yet. A thumbnail with zero or negative area, or with more than
    // pixelsAllowed, is never chosen, and of two equal sizes the first listed stays.
    qint64 chosenPixels = 0;
    for (heif_item_id id : ids) {
        heif_image_handle* thumbnail = nullptr;
        if (heif_image_handle_get_thumbnail(primary.get(), id, &thumbnail).code != heif_error_Ok) {
            continue;
        }
        Handle owned(thumbnail);
        const qint64 pixels =
            qint64(heif_image_handle_get_width(thumbnail)) * heif_image_handle_get_height(thumbnail);
        if (pixels > 0 && pixels <= pixelsAllowed && pixels > chosenPixels) {
            // The move replaces the earlier choice, whose handle is released by its Handle. A
            // rejected handle is released when owned goes out of scope.
            chosen = std::move(owned);
            chosenPixels = pixels;
        }
    }
    if (!chosen) {
        return {};
    }
    heif_image* decoded = nullptr;
    if (heif_decode_image(chosen.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, ImageRelease> image(decoded);
    const int width = heif_image_get_width(decoded, heif_channel_interleaved);
    const int height = heif_image_get_height(decoded, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    // The decoded size is checked against pixelsAllowed again, because before decoding only the
    // size the handle reported was checked.
    if (pixels == nullptr || width <= 0 || height <= 0 || qint64(width) * height > pixelsAllowed) {
        return {};
    }
    // A deep copy: the pixels go with libheif's image.
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

} // namespace HeifThumbnail
