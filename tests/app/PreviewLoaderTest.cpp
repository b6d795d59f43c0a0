// The previews of received photos: each format's picture decoded, fitted
// and turned upright (checked by its size and its colour, which differs from
// the main picture's), the budgets, and the worker's queue and cache.

#include "app/PreviewLoader.h"
#include "app/PreviewDecoder.h"

#include "PreviewFixtures.h"
#include "TempDirectory.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <fstream>
#include <mutex>
#include <semaphore>

Q_DECLARE_METATYPE(PreviewFixtures::Photo)

namespace {

// The worker runs at idle priority: on a busy machine it waits for a processor.
constexpr int waitMs = 60000;

QString pathOf(const std::filesystem::path& file) {
    return QFile::decodeName(file.c_str());
}

// Within the error of a JPEG of one colour.
bool near(QRgb found, std::uint32_t wanted) {
    const auto close = [](int a, int b) {
        return std::abs(a - b) <= 24;
    };
    return close(qRed(found), int(wanted >> 16 & 0xFF)) && close(qGreen(found), int(wanted >> 8 & 0xFF)) &&
           close(qBlue(found), int(wanted & 0xFF));
}

// What the preview of the stored picture measures: fitted within the side,
// then turned by the orientation.
QSize expectedSize(const PreviewFixtures::Photo& photo, int side) {
    QSize size(int(photo.width), int(photo.height));
    if (size.width() > side || size.height() > side) {
        size = size.scaled(side, side, Qt::KeepAspectRatio);
    }
    return photo.orientation >= 5 ? size.transposed() : size;
}

// A decoder for the worker's tests: records each call and holds the first
// until released.
struct RecordingDecoder {
    std::mutex mutex;
    QStringList decoded;
    std::binary_semaphore release{0};
    std::atomic<bool> holding{true};

    PreviewLoader::Decode function() {
        return [this](const QString& path, FileCheck::Format format) {
            bool hold = false;
            {
                std::lock_guard lock(mutex);
                decoded << path;
                hold = decoded.size() == 1 && holding;
            }
            if (hold) {
                release.acquire();
            }
            return PreviewDecoder::decode(path, format);
        };
    }
    QStringList calls() {
        std::lock_guard lock(mutex);
        return decoded;
    }
};

} // namespace

class PreviewLoaderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        folder = std::make_unique<TempDirectory>("pellicor-preview-loader");
        std::string error;
        auto made = PreviewFixtures::makeAll(folder->path(), &error);
        QVERIFY2(made, error.c_str());
        photos = *made;
    }

    void eachFormatGivesItsPreview_data() {
        QTest::addColumn<PreviewFixtures::Photo>("photo");
        for (const PreviewFixtures::Photo& photo : photos) {
            QTest::newRow(photo.name.c_str()) << photo;
        }
    }
    void eachFormatGivesItsPreview() {
        QFETCH(PreviewFixtures::Photo, photo);
        const PreviewDecoder::Limits limits;
        const QImage preview = PreviewDecoder::decode(pathOf(photo.file), photo.format, limits);
        QVERIFY(!preview.isNull());
        QCOMPARE(preview.size(), expectedSize(photo, limits.side));
        const QRgb centre = preview.pixel(preview.width() / 2, preview.height() / 2);
        QVERIFY2(near(centre, photo.colour), qPrintable(QStringLiteral("centre %1, wanted %2")
                                                            .arg(centre & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                                            .arg(photo.colour, 6, 16, QLatin1Char('0'))));
    }

    // The orientation turns the picture: a mark in the top left corner of
    // the stored picture ends where Exif says.
    void orientationsTurnThePicture_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPoint>("corner"); // 0 or 1 for each axis
        QTest::newRow("1 as stored") << 1 << QPoint(0, 0);
        QTest::newRow("2 mirrored") << 2 << QPoint(1, 0);
        QTest::newRow("3 half turn") << 3 << QPoint(1, 1);
        QTest::newRow("4 flipped") << 4 << QPoint(0, 1);
        QTest::newRow("5 transposed") << 5 << QPoint(0, 0);
        QTest::newRow("6 quarter clockwise") << 6 << QPoint(1, 0);
        QTest::newRow("7 transversed") << 7 << QPoint(1, 1);
        QTest::newRow("8 quarter counter-clockwise") << 8 << QPoint(0, 1);
    }
    void orientationsTurnThePicture() {
        QFETCH(int, orientation);
        QFETCH(QPoint, corner);
        QImage stored(4, 2, QImage::Format_RGB32);
        stored.fill(Qt::black);
        stored.setPixel(0, 0, qRgb(255, 255, 255));
        const QImage turned = PreviewDecoder::upright(stored, orientation);
        QCOMPARE(turned.size(), orientation >= 5 ? QSize(2, 4) : QSize(4, 2));
        QCOMPARE(turned.pixel(corner.x() * (turned.width() - 1), corner.y() * (turned.height() - 1)),
                 qRgb(255, 255, 255));
    }

    void filesWithoutAPreviewGiveNothing() {
        const QString garbage = pathOf(folder->path() / "garbage.NEF");
        std::ofstream(garbage.toStdString()) << std::string(5000, 'x');
        QVERIFY(PreviewDecoder::decode(garbage, FileCheck::Format::tiff).isNull());
        QVERIFY(
            PreviewDecoder::decode(pathOf(folder->path() / "absent.jpg"), FileCheck::Format::jpeg).isNull());
        QVERIFY(PreviewDecoder::decode(pathOf(folder->path()), FileCheck::Format::jpeg).isNull());
        // The picture named by a raw file, but cut off.
        const PreviewFixtures::Photo& raw = photoNamed("canon-like.cr2");
        std::filesystem::copy_file(raw.file, folder->path() / "cut.cr2");
        std::filesystem::resize_file(folder->path() / "cut.cr2", raw.offset + raw.length / 2);
        QVERIFY(PreviewDecoder::decode(pathOf(folder->path() / "cut.cr2"), FileCheck::Format::tiff).isNull());
    }

    void budgetsStopTheDecode() {
        const PreviewFixtures::Photo& plain = photoNamed("plain.jpg");
        PreviewDecoder::Limits limits;
        QVERIFY(!PreviewDecoder::decode(pathOf(plain.file), plain.format, limits).isNull());
        limits.pixels = 1000;
        QVERIFY(PreviewDecoder::decode(pathOf(plain.file), plain.format, limits).isNull());
        limits = {};
        limits.bytesRead = 1000;
        QVERIFY(PreviewDecoder::decode(pathOf(plain.file), plain.format, limits).isNull());
        // libheif sees no more of the file than the budget allows.
        const PreviewFixtures::Photo& heic = photoNamed("phone.heic");
        limits.bytesRead = 100;
        QVERIFY(PreviewDecoder::decode(pathOf(heic.file), heic.format, limits).isNull());
        limits = {};
        limits.time = std::chrono::milliseconds(0);
        QVERIFY(PreviewDecoder::decode(pathOf(plain.file), plain.format, limits).isNull());
    }

    // While one file is decoded, only the newest requests wait; the older
    // ones are dropped. Answers come on the GUI thread.
    void queueKeepsTheNewestRequests() {
        RecordingDecoder decoder;
        PreviewLoader loader(3, decoder.function());
        QSignalSpy ready(&loader, &PreviewLoader::ready);
        QList<QThread*> threads;
        connect(&loader, &PreviewLoader::ready, this, [&threads] { threads << QThread::currentThread(); });
        QStringList paths;
        for (const PreviewFixtures::Photo& photo : photos) {
            paths << pathOf(photo.file);
        }
        QVERIFY(paths.size() >= 6);
        loader.request(paths[0], photos[0].format);
        QTRY_COMPARE_WITH_TIMEOUT(decoder.calls().size(), 1, waitMs);
        for (int i = 1; i < 6; ++i) {
            loader.request(paths[i], photos[std::size_t(i)].format);
        }
        loader.request(paths[3], photos[3].format); // asked again: moves to the end
        decoder.release.release();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 4, waitMs);
        QCOMPARE(decoder.calls(), (QStringList{paths[0], paths[4], paths[5], paths[3]}));
        QCOMPARE(ready.at(0).at(0).toString(), paths[0]);
        QVERIFY(!ready.at(0).at(1).value<QImage>().isNull());
        QCOMPARE(threads, QList<QThread*>(4, QThread::currentThread()));
    }

    // An unchanged file is answered from the cache; a changed one is decoded again.
    void cacheKnowsFilesByPathSizeAndTime() {
        RecordingDecoder decoder;
        decoder.holding = false;
        PreviewLoader loader(5, decoder.function());
        QSignalSpy ready(&loader, &PreviewLoader::ready);
        const std::filesystem::path file = folder->path() / "cached.jpg";
        std::string error;
        QVERIFY2(PreviewFixtures::makeSolidJpeg(file, 400, 300, 0xFF0000, &error), error.c_str());

        loader.request(pathOf(file), FileCheck::Format::jpeg);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, waitMs);
        loader.request(pathOf(file), FileCheck::Format::jpeg);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, waitMs);
        QCOMPARE(decoder.calls().size(), 1);
        QCOMPARE(ready.at(1).at(1).value<QImage>(), ready.at(0).at(1).value<QImage>());

        QVERIFY2(PreviewFixtures::makeSolidJpeg(file, 300, 300, 0x0000FF, &error), error.c_str());
        loader.request(pathOf(file), FileCheck::Format::jpeg);
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 3, waitMs);
        QCOMPARE(decoder.calls().size(), 2);
        const QImage changed = ready.at(2).at(1).value<QImage>();
        QCOMPARE(changed.size(), QSize(240, 240));
        QVERIFY(near(changed.pixel(120, 120), 0x0000FF));
    }

private:
    const PreviewFixtures::Photo& photoNamed(const std::string& name) const {
        return *std::find_if(photos.begin(), photos.end(),
                             [&](const PreviewFixtures::Photo& photo) { return photo.name == name; });
    }

    std::unique_ptr<TempDirectory> folder;
    std::vector<PreviewFixtures::Photo> photos;
};

QTEST_GUILESS_MAIN(PreviewLoaderTest)

#include "PreviewLoaderTest.moc"
