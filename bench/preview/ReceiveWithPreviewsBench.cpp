// Receiving throughput of the application with the panel's previews on and
// off: the real model receives on the loopback interface (its FTP server,
// its hand-off of events to the main thread) while the activity section is
// shown (offscreen), with or without its preview worker; Python's ftplib
// uploads the photos over one connection. The desktop services are the
// tests' fakes (no keyring or portal is needed to receive). Runs alternate
// on, off, off, on... so that the machine's load falls on both alike.
//
//   build/default/bench/ReceiveWithPreviewsBench [files per run] [runs per mode] [thumbnail]
//
// Uploads 25 MB JPEGs into a folder under /var/tmp (a real disk: every
// upload is flushed), without an Exif thumbnail (the costliest preview: the
// whole file decoded at 1/8 scale) or, with "thumbnail", with one as
// cameras write them, and prints MB/s per run and the medians.
#include "FakePlatform.h"
#include "app/PreviewLoader.h"
#include "app/ReceiverModel.h"
#include "app/views/ActivitySection.h"

#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* client = R"(
import ftplib, sys
port, source, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
with ftplib.FTP() as ftp:
    ftp.connect("127.0.0.1", port)
    ftp.login("bench", "benchpass")
    for i in range(count):
        with open(source, "rb") as data:
            ftp.storbinary(f"STOR IMG_{i:04d}.JPG", data, blocksize=1 << 20)
)";

// A port nobody listens on at the moment on 127.0.0.1.
quint16 freePort() {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

struct Run {
    bool previews;
    double megabytesPerSecond;
    int previewsMade;
};

Run receive(const std::filesystem::path& source, int files, bool previews, quint16 port) {
    TempDirectory folder("pellicor-receive-bench");
    FakePlatform platform;
    platform.interfaces->push_back(FakePlatform::loopback());
    platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("lo"));
    platform.preferences->stored.insert(QStringLiteral("folderBookmark"),
                                        QString::fromStdString(folder.path().string()));
    platform.preferences->stored.insert(QStringLiteral("port"), int(port));
    platform.preferences->stored.insert(QStringLiteral("username"), QStringLiteral("bench"));
    platform.credentials->password = QStringLiteral("benchpass");
    auto model = platform.launch();
    model->start();
    if (model->status().kind != ReceiverModel::Status::Kind::running) {
        std::fprintf(stderr, "receiving did not start: %s\n", qPrintable(model->status().message));
        std::exit(1);
    }
    ActivitySection section(*model, nullptr, previews);
    section.show();
    int made = 0;
    if (auto* loader = section.findChild<PreviewLoader*>()) {
        QObject::connect(loader, &PreviewLoader::ready,
                         [&made](const QString&, const QImage& image) { made += image.isNull() ? 0 : 1; });
    }
    QProcess uploader;
    QElapsedTimer timer;
    timer.start();
    uploader.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(client), QString::number(model->listeningPort()),
                    QString::fromStdString(source.string()), QString::number(files)});
    const bool done = QTest::qWaitFor([&] { return model->activity().receivedCount() == files; }, 600'000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    uploader.waitForFinished(10'000);
    if (!done) {
        std::fprintf(stderr, "only %lld of %d files arrived\n", model->activity().receivedCount(), files);
        std::exit(1);
    }
    // The last previews still being made do not count against receiving.
    QTest::qWait(200);
    model->stop();
    const double megabytes = double(std::filesystem::file_size(source)) * files / 1e6;
    return Run{previews, megabytes / seconds, made};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TMPDIR", "/var/tmp"); // a real disk, not a tmpfs
    QApplication application(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    TempDirectory work("pellicor-receive-source");
    const std::filesystem::path source = work.path() / "source.jpg";
    const std::string command =
        "/usr/bin/convert -size 6000x4000 xc:grey +noise Random -quality 98 jpeg:" + source.string();
    const bool withThumbnail = argc > 3 && std::string(argv[3]) == "thumbnail";
    const std::string thumbnail =
        "/usr/bin/convert -size 160x120 xc:orange jpeg:" + source.string() +
        ".thumb && exiftool -q -overwrite_original '-ThumbnailImage<=" + source.string() + ".thumb' " +
        source.string();
    if (std::system(command.c_str()) != 0 || (withThumbnail && std::system(thumbnail.c_str()) != 0)) {
        std::fprintf(stderr, "could not make the photo\n");
        return 1;
    }
    std::printf("%d uploads of %.1f MB (%s) per run, one connection, folder under /var/tmp\n", files,
                double(std::filesystem::file_size(source)) / 1e6,
                withThumbnail ? "with an Exif thumbnail" : "without a thumbnail");
    std::vector<double> on;
    std::vector<double> off;
    for (int i = 0; i < 2 * runs; ++i) {
        // on, off, off, on, on, off...: neither mode always goes first.
        const bool previews = (i % 4 == 0) || (i % 4 == 3);
        const Run run = receive(source, files, previews, freePort());
        (previews ? on : off).push_back(run.megabytesPerSecond);
        std::printf("previews %-3s  %7.1f MB/s  (%d previews made)\n", previews ? "on" : "off",
                    run.megabytesPerSecond, run.previewsMade);
        std::fflush(stdout);
    }
    std::printf("median: previews on %.1f MB/s, off %.1f MB/s\n", median(on), median(off));
    return 0;
}
