#pragma once

#include <QDBusConnection>
#include <QObject>

// One instance per session: the first launch owns the application id as a
// name on the session bus and answers its Activate method; a later launch
// finds the name taken, asks the owner to show itself and ends. The later
// launch hands over what the desktop gave it for bringing a window to the
// front (as org.freedesktop.Application does in its platform data): the
// Wayland activation token (XDG_ACTIVATION_TOKEN, "activation-token") and
// the X11 startup-notification id (DESKTOP_STARTUP_ID, "desktop-startup-id").
//
// claim() waits for the bus daemon (and, for a later launch, for the first
// instance's answer, at most `activateTimeoutMs`): it is called once at
// launch, before any window exists. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pellicor.FTPServer")

public:
    static constexpr const char* serviceName = "org.pellicor.FTPServer";
    static constexpr const char* objectPath = "/org/pellicor/FTPServer";
    static constexpr int activateTimeoutMs = 5000;

    enum class Claim {
        first,     // this process owns the name: run
        activated, // another instance owns it and was asked to show itself: end with status 0
        failed,    // another instance owns it but did not answer: end with an error
        noBus,     // no session bus: run, without the guard (logged)
    };

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    Claim claim();

public Q_SLOTS:
    // Called over the bus by a later launch, with its platform data.
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

Q_SIGNALS:
    // Either may be empty: the launch carried none.
    void activated(const QString& activationToken, const QString& startupId);

private:
    QDBusConnection bus;
    bool registered = false;
};
