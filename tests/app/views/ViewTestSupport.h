#pragma once

// Shared by the view tests: a model on fake desktop services that can
// really start receiving (on the loopback interface, on a free port), and
// lookups of the widgets a view shows.

#include "FakePlatform.h"
#include "app/ReceiverApp.h"
#include "app/ReceiverModel.h"
#include "app/widgets/IconLabel.h"
#include "app/widgets/Icons.h"
#include "app/widgets/StatusLabel.h"

#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QStandardPaths>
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

// Glyphs come from the desktop's icon themes as in a desktop session: the
// offscreen platform would look among the application's own pictures only.
inline void findIconThemes() {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(
             QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) {
            paths << folder;
        }
    }
    QIcon::setThemeSearchPaths(paths);
    Icons::setUpThemeSearch();
}

// The shape of a picture, its colour aside.
inline QImage shapeOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
}

// Whether the label shows `glyph` as the screen does: a picture of the
// glyph's shape at the label's size. Glyphs the icon theme draws alike
// (camera and camera.fill) look alike here too.
inline bool shows(const QLabel* label, Icons::Glyph glyph) {
    const QPixmap shown = label->pixmap();
    const int side = qRound(label->width() * label->devicePixelRatioF());
    return !shown.isNull() && shapeOf(shown) == shapeOf(Icons::icon(glyph).pixmap(QSize(side, side)));
}

// A recent file's picture: a preview in the photo symbol's place.
inline bool showsPreview(const QLabel* label) {
    return label != nullptr && !label->pixmap().isNull() && !shows(label, Icons::Glyph::photo);
}

inline bool shows(const QAbstractButton* button, Icons::Glyph glyph) {
    const QSize size(16, 16);
    const QPixmap shown = button->icon().pixmap(size);
    return !shown.isNull() && shapeOf(shown) == shapeOf(Icons::tinted(glyph, Qt::black).pixmap(size));
}

inline bool shows(const IconLabel* label, Icons::Glyph glyph) {
    return shows(label->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly), glyph);
}

// The status line's symbol, hidden while it shows plain text.
inline bool shows(const StatusLabel* status, Icons::Glyph glyph) {
    const auto* symbol = status->findChild<QLabel*>(QStringLiteral("statusSymbol"));
    return symbol->isVisibleTo(status) && shows(symbol, glyph);
}

inline bool showsSymbol(const StatusLabel* status) {
    return status->findChild<QLabel*>(QStringLiteral("statusSymbol"))->isVisibleTo(status);
}

// The height a view's content needs at its width, as its layout says.
inline int contentHeight(const QWidget& view) {
    // A view that scrolls lays its content out inside its scroll area.
    const auto* scrolled = view.findChild<QWidget*>(QStringLiteral("scrolledContent"));
    const QLayout* content = scrolled != nullptr ? scrolled->layout() : view.layout();
    return content->hasHeightForWidth() ? content->totalHeightForWidth(view.width())
                                        : content->totalSizeHint().height();
}

// Runs the events that follow a change (deferred deletes, layout requests).
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

} // namespace ViewTestSupport
