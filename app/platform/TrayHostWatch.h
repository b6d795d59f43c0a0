#pragma once

#include <QObject>

// Whether the desktop shows tray icons (a StatusNotifier host is on the
// session bus). The answer can change from no to yes while the application
// runs: the desktop's tray may come up after it. Main thread only.
class TrayHostWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // From now on says when a host is there: at once, or later on the main loop.
    virtual void start() = 0;
    virtual bool isAvailable() const = 0;

Q_SIGNALS:
    // A tray host is there (at most once).
    void available();
};
