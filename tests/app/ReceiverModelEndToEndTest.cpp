// One whole road: a camera in a network namespace of its own uploads a real
// JPEG with curl to the server the model started in the computer's
// namespace, and the model's activity follows. Only the desktop services
// are fakes; the interface, the server, the client and the photo are real.

#include "FakePlatform.h"
#include "app/ReceiverModel.h"

#include "NetworkNamespace.h"
#include "PhotoFixtures.h"
#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* serverAddress = "10.1.0.1";
constexpr const char* cameraAddress = "10.1.0.2";
constexpr int port = 2121; // the namespace is the test's own: no one else listens there
constexpr const char* password = "s3cret-pass";
constexpr int waitMilliseconds = 15000; // bound of every wait for something that must happen

std::string curlUpload(const std::string& credentials, const std::filesystem::path& photo) {
    return "curl -sS --connect-timeout 10 --max-time 60 --user " + shellQuote(credentials) + " -T " +
           shellQuote(photo.string()) + " ftp://" + serverAddress + ":" + std::to_string(port) + "/";
}

// The network namespace (its inode) a thread of this process is in.
ino_t namespaceOf(const std::filesystem::path& task) {
    struct stat info {};
    return ::stat((task / "ns/net").c_str(), &info) == 0 ? info.st_ino : 0;
}

ino_t namespaceInode(const NetworkNamespace& space) {
    struct stat info {};
    return ::stat(("/run/netns/" + space.name()).c_str(), &info) == 0 ? info.st_ino : 0;
}

// The namespaces of this process's threads whose name starts with `prefix`.
std::vector<ino_t> threadNamespaces(const std::string& prefix) {
    std::vector<ino_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(prefix, 0) == 0) {
            found.push_back(namespaceOf(task.path()));
        }
    }
    return found;
}

// A TCP connection from the camera's namespace to the server. The socket is
// made inside that namespace and belongs to it for good.
FileDescriptor connectFromCamera(const NetworkNamespace& camera) {
    FileDescriptor socket;
    {
        NetworkNamespace::ThreadInside inside(camera);
        socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, serverAddress, &address.sin_addr);
    if (!socket || ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

std::string receiveGreeting(const FileDescriptor& control) {
    timeval limit{10, 0};
    ::setsockopt(control.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[64];
    ssize_t n = ::recv(control.get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

class ReceiverModelEndToEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Log::configure({.journal = false}); }

    void cameraUploadReachesTheModel() {
        NetworkNamespace computer;
        NetworkNamespace camera;
        const std::string interface = "pelftp" + std::to_string(::getpid());
        QVERIFY(computer.addVethPair(interface, std::string(serverAddress) + "/24", camera, "cam0",
                                     std::string(cameraAddress) + "/24"));
        TempDirectory folder;
        TempDirectory photos;
        const auto photo = photos.path() / "IMG_0001.JPG";
        QVERIFY(PhotoFixtures::makeJpeg(photo, 200000));
        const auto photoSize = static_cast<qint64>(std::filesystem::file_size(photo));

        FakePlatform fake;
        *fake.interfaces = {
            NetworkInterface{interface, interface, NetworkInterface::Kind::ethernet, {serverAddress}}};
        fake.preferences->stored.insert("folderBookmark", QString::fromStdString(folder.path().string()));
        fake.preferences->stored.insert("port", port);
        fake.credentials->password = password;
        auto model = fake.launch();
        QCOMPARE(model->interfaceName(), QString::fromStdString(interface));
        QVERIFY(model->canStart());

        // The server's listener, and every thread it makes, belong to the
        // computer's namespace: threads start in their creator's namespace.
        const ino_t home = namespaceOf("/proc/thread-self");
        {
            NetworkNamespace::ThreadInside inside(computer);
            model->start();
        }
        QCOMPARE(namespaceOf("/proc/thread-self"), home);
        QCOMPARE(model->status(), ReceiverModel::Status::running());
        QTRY_COMPARE_WITH_TIMEOUT(threadNamespaces("FTP accept"),
                                  std::vector<ino_t>{namespaceInode(computer)}, waitMilliseconds);

        // A control connection held open shows as a connected camera.
        {
            FileDescriptor control = connectFromCamera(camera);
            QVERIFY(control);
            QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients(), std::set<QString>{cameraAddress},
                                      waitMilliseconds);
            // The greeting comes from the session's thread, once it runs.
            QCOMPARE(receiveGreeting(control), "220 Ready.\r\n");
            QCOMPARE(threadNamespaces("FTP session"), std::vector<ino_t>{namespaceInode(computer)});
        }
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients(), std::set<QString>{},
                                  waitMilliseconds);

        // A wrong password: refused, and told as a notice.
        CommandResult refused = camera.run(curlUpload("camera:wrong", photo));
        QVERIFY2(refused.status != 0, refused.output.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().notices().size(), std::size_t{1}, waitMilliseconds);
        QCOMPARE(model->activity().notices().front().text, "10.1.0.2: wrong user name or password.");
        QCOMPARE(model->activity().receivedCount(), 0);

        // The upload: counted, listed and kept.
        CommandResult upload = camera.run(curlUpload(std::string("camera:") + password, photo));
        QVERIFY2(upload.status == 0, upload.output.c_str());
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().receivedCount(), 1, waitMilliseconds);
        QCOMPARE(model->activity().receivedBytes(), photoSize);
        QCOMPARE(model->activity().recentFiles().size(), std::size_t{1});
        const ReceivedFile& file = model->activity().recentFiles().front();
        QCOMPARE(file.savedName, "IMG_0001.JPG");
        QCOMPARE(file.client, cameraAddress);
        QCOMPARE(file.size, photoSize);
        QCOMPARE(PhotoFixtures::readFile(folder.path() / file.savedName), PhotoFixtures::readFile(photo));
        QCOMPARE(model->activity().lockedClient(), QString(cameraAddress));
        QTRY_COMPARE_WITH_TIMEOUT(model->activity().connectedClients(), std::set<QString>{},
                                  waitMilliseconds);
        // A kept file is no notice.
        QCOMPARE(model->activity().notices().size(), std::size_t{1});

        model->stop();
        QCOMPARE(model->status(), ReceiverModel::Status::stopped());
        QCOMPARE(fake.sleepInhibitor->live, 0);
        QVERIFY(!model->activity().lockedClient());
        QCOMPARE(model->activity().receivedCount(), 1);
    }
};

QTEST_GUILESS_MAIN(ReceiverModelEndToEndTest)
#include "ReceiverModelEndToEndTest.moc"
