/*
 * Runs the loader's worker. request() puts a file at the end of the shared queue under the mutex
 * and wakes the worker; run() takes one request at a time, and preview() answers it from the cache
 * or the decoder. The result goes back as a queued ready(). The destructor sets stopping and
 * empties the queue before joining.
 */
#include "app/PreviewLoader.h"

#include "app/PreviewDecoder.h"
#include "core/ThreadName.h"

#include <QFile>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// worker is the last member declared, so the thread starts only after the queue, mutex and cache
// it uses exist; a queueLimit of 0 becomes 1.
PreviewLoader::PreviewLoader(std::size_t queueLimit, Decode decode, QObject* parent)
    : QObject(parent)
    , queueLimit(std::max<std::size_t>(1, queueLimit))
    , decode(decode ? std::move(decode) : Decode([](const QString& path, FileCheck::Format format) {
        return PreviewDecoder::decode(path, format);
    }))
    , worker([this] { run(); }) {}

PreviewLoader::~PreviewLoader() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    worker.join();
}

void PreviewLoader::request(const QString& path, FileCheck::Format format) {
    {
        std::lock_guard lock(mutex);
        // An earlier request for the same path is removed first, so each path waits once and the
        // new one is last, as the newest.
        std::erase_if(queue, [&](const Request& waiting) { return waiting.path == path; });
        queue.push_back(Request{path, format});
        while (queue.size() > queueLimit) {
            queue.pop_front(); // the newest requests win
        }
    }
    wake.notify_one();
}

void PreviewLoader::run() {
    setThreadName("Previews");
    // Only on a processor nothing else wants: a preview may wait, an upload
    // should not. The decoder's budget counts this thread's processor time,
    // so waiting costs it nothing.
    sched_param idle{};
    ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &idle);
    for (;;) {
        Request next;
        {
            std::unique_lock lock(mutex);
            // stopping is checked before the queue, so a stop wins even with requests still
            // waiting.
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) {
                return;
            }
            next = queue.front();
            queue.pop_front();
        }
        QImage image = preview(next);
        // Queued to this object, ready() is emitted on its own thread; path and image are captured
        // by value because next is reused on the next turn.
        QMetaObject::invokeMethod(
            this, [this, path = next.path, image] { Q_EMIT ready(path, image); }, Qt::QueuedConnection);
    }
}

QImage PreviewLoader::preview(const Request& request) {
    struct stat status {};
    if (::stat(QFile::encodeName(request.path).constData(), &status) != 0) {
        return {};
    }
    const qint64 size = status.st_size;
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    auto found = std::find_if(cache.begin(), cache.end(), [&](const Cached& entry) {
        return entry.path == request.path && entry.size == size && entry.modified == modified;
    });
    if (found != cache.end()) {
        cache.splice(cache.begin(), cache, found);
        return found->preview;
    }
    QImage image = decode(request.path, request.format);
    // A null result is cached too. An entry for the same path with an older size or time is
    // dropped first, so each path is cached once.
    std::erase_if(cache, [&](const Cached& entry) { return entry.path == request.path; });
    cache.push_front(Cached{request.path, size, modified, image});
    if (cache.size() > cacheLimit) {
        cache.pop_back();
    }
    return image;
}
