#pragma once

#include "core/FileCheck.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

// Makes the previews of the panel's recent files on one worker thread of
// its own at idle priority, never on the GUI thread or a session's:
// receiving never waits for a preview, nor shares a processor with one. The queue holds at most `queueLimit`
// files (the rows shown): a new request pushes out the oldest one still waiting. Finished previews are kept
// in a small cache keyed by path, size and modification time, so a file that changed is made again. Lives on
// the GUI thread; ready() comes there, queued to this object, so nothing arrives after it is gone. The
// destructor waits for the file being decoded, whose time the decoder's budget bounds.
class PreviewLoader : public QObject {
    Q_OBJECT

public:
    // The preview of one file, a null image when it has none; called on the worker.
    using Decode = std::function<QImage(const QString& path, FileCheck::Format format)>;

    static constexpr std::size_t cacheLimit = 32;

    // The default decoder is PreviewDecoder::decode with its default limits.
    explicit PreviewLoader(std::size_t queueLimit, Decode decode = {}, QObject* parent = nullptr);
    ~PreviewLoader() override;

    // Asks for the preview of the file; a request for a file already
    // waiting moves it to the end of the queue.
    void request(const QString& path, FileCheck::Format format);

Q_SIGNALS:
    // The preview of the file at `path`; null when it has none.
    void ready(const QString& path, const QImage& preview);

private:
    struct Request {
        QString path;
        FileCheck::Format format;
    };
    struct Cached {
        QString path;
        qint64 size;
        qint64 modified; // nanoseconds since the epoch
        QImage preview;
    };

    void run();
    QImage preview(const Request& request);

    const std::size_t queueLimit;
    const Decode decode;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Request> queue; // guarded by mutex
    bool stopping = false;     // guarded by mutex
    std::list<Cached> cache;   // the worker's alone; most recently used first
    std::thread worker;
};
