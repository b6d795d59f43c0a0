#pragma once

#include "app/ReceiverActivity.h"
#include "app/platform/NetworkMonitor.h"
#include "app/platform/SleepInhibitor.h"

#include "core/FTPServer.h"
#include "core/NetworkInterface.h"
#include "core/ServerEvent.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Receiving itself: the server started and stopped, the network's
// interfaces and their changes, and the hand-off of the server's events from
// its threads to the main thread, where they reach the activity. Lives on the
// main thread; every member is used there only, except the callback
// eventCallback() returns, which any thread may call.
class Receiving : public QObject {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { failed, stopped, running };
        Kind kind = Kind::stopped;
        QString message; // for failed: the text shown to the user
        static Status failed(QString message) { return {Kind::failed, std::move(message)}; }
        static Status stopped() { return {}; }
        static Status running() { return {Kind::running, {}}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    using ListInterfaces = std::function<std::vector<NetworkInterface>()>;

    // The arguments must outlive it; `listInterfaces` lists the usable
    // interfaces (NetworkInterfaces::list when empty).
    Receiving(SleepInhibitor& sleepInhibitor, NetworkMonitor& networkMonitor, ListInterfaces listInterfaces,
              ReceiverActivity& activity, QObject* parent = nullptr);
    // Leaves no server listening behind it.
    ~Receiving() override;

    const Status& status() const { return m_status; }
    // The port the running server has bound.
    std::optional<qint64> listeningPort() const;
    const std::vector<NetworkInterface>& interfaces() const { return m_interfaces; }

    // Lists the interfaces now.
    void refreshInterfaces();
    // From now on calls `changed` on the main thread after each change of
    // the network, as a task of its own, never inside another operation.
    void watchNetwork(std::function<void()> changed);

    // Starts a server; a failure is the status's text. Nothing while running.
    void start(ServerConfiguration configuration);
    void stop();
    // The folder changed: a drive removed from under the old one no longer matters.
    void forgetRemovedDrive();
    void unblock(const QString& client);
    void serveNextCamera();

    // An event of the server, on the main thread.
    void handle(const ServerEvent& event);
    // What start() hands the server: callable from any thread, returns at
    // once. It copies the event and queues it for handle() on the main
    // thread, in the order of the calls; once this is gone it drops it.
    FTPServer::EventHandler eventCallback() const;
    // Where the servers started from now on send their transcript lines,
    // from their own threads, instead of queueing them for handle(); with
    // one, the servers are asked for them. Empty: no transcript.
    using TranscriptSink = std::function<void(const TranscriptLine&)>;
    void setTranscriptSink(TranscriptSink sink) { transcriptSink = std::move(sink); }

Q_SIGNALS:
    void statusChanged();
    void interfacesChanged();

private:
    struct EventHandOff;

    void setStatus(const Status& status);
    // The server found the folder's drive gone: receiving stops and says so.
    void driveRemoved();

    SleepInhibitor& sleepInhibitor;
    NetworkMonitor& networkMonitor;
    ListInterfaces listInterfaces;
    ReceiverActivity& activity;
    std::shared_ptr<EventHandOff> handOff;
    Status m_status;
    std::vector<NetworkInterface> m_interfaces;
    std::shared_ptr<FTPServer> server;
    // Where the folder's drive was mounted when it was removed: receiving
    // starts again only once a file system is mounted there again.
    std::optional<std::filesystem::path> removedDriveMount;
    std::unique_ptr<SleepInhibitor::Token> sleepActivity;
    TranscriptSink transcriptSink;
};
