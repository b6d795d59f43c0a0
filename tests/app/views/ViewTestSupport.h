#pragma once

// Shared by the view tests: a model on fake desktop services that can
// really start receiving (on the loopback interface, on a free port), and
// lookups of the widgets a view shows.

#include "FakePlatform.h"
#include "app/ReceiverApp.h"
#include "app/ReceiverModel.h"

#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <memory>

namespace ViewTestSupport {

// A port nobody listens on at the moment on 127.0.0.1.
inline quint16 freePort() {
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

inline NetworkInterface interface(const char* name, const char* displayName, NetworkInterface::Kind kind,
                                  std::vector<std::string> addresses) {
    return NetworkInterface{name, displayName, kind, std::move(addresses)};
}

// The state of a launch that has everything receiving needs: the loopback
// interface, a folder, a user name and a password, and a free port.
struct ReadyPlatform {
    FakePlatform platform;
    TempDirectory folder{"pellicor-views"};

    ReadyPlatform() {
        platform.interfaces->push_back(FakePlatform::loopback());
        platform.preferences->stored.insert(QStringLiteral("interface"), QStringLiteral("lo"));
        platform.preferences->stored.insert(QStringLiteral("folderBookmark"), folderPath());
        platform.preferences->stored.insert(QStringLiteral("port"), int(freePort()));
        platform.credentials->password = QStringLiteral("s3cretpass");
    }

    QString folderPath() const { return QString::fromStdString(folder.path().string()); }
};

// The named widget under `root`, failing the test when there is none.
template <class Widget> Widget* find(const QObject* root, const char* name) {
    auto* found = root->findChild<Widget*>(QLatin1String(name));
    if (found == nullptr) {
        qWarning("no %s named %s", Widget::staticMetaObject.className(), name);
    }
    return found;
}

// The named widgets that `root` shows, in creation order.
template <class Widget = QWidget> QList<Widget*> shown(const QWidget* root, const char* name) {
    QList<Widget*> result;
    for (Widget* widget : root->findChildren<Widget*>(QLatin1String(name))) {
        if (widget->isVisibleTo(root)) {
            result << widget;
        }
    }
    return result;
}

inline QString symbolOf(const QObject* widget) {
    return widget->property("symbol").toString();
}

// Runs the events that follow a change (deferred deletes, layout requests).
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace ViewTestSupport
