/*
 * Obtains a suspend block from the desktop. It tries the portal's Inhibit on the session bus and
 * then logind's Inhibit on the system bus, each as a blocking call with a time limit. Success
 * yields a token whose lifetime is the block: the portal token closes its request object when
 * destroyed, and the logind token owns a duplicate of the lock descriptor. When neither way works,
 * the failure reasons from both are joined into one log line.
 */
#include "app/platform/DesktopSleepInhibitor.h"

#include "core/FileDescriptor.h"
#include "core/Log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <fcntl.h>

namespace {

// The portal's Inhibit flags: 1 logout, 2 user switch, 4 suspend, 8 idle.
constexpr uint portalSuspendFlag = 4;

// The portal's inhibition lasts until its request object is closed.
class PortalInhibition : public SleepInhibitor::Token {
public:
    PortalInhibition(QDBusConnection bus, QString requestPath)
        : bus(std::move(bus))
        , requestPath(std::move(requestPath)) {}

    // Sent without awaiting a reply, so destroying the token never blocks.
    ~PortalInhibition() override {
        bus.send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"), requestPath,
                                                QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Close")));
    }

private:
    QDBusConnection bus;
    QString requestPath;
};

// logind's lock lasts while the descriptor it handed out is open.
class LogindInhibition : public SleepInhibitor::Token {
public:
    explicit LogindInhibition(FileDescriptor lock)
        : lock(std::move(lock)) {}

private:
    FileDescriptor lock;
};

// Formats a D-Bus error reply as "name: message" for the failure reasons that inhibit() logs.
QString describe(const QDBusMessage& reply) {
    return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

} // namespace

DesktopSleepInhibitor::DesktopSleepInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus)
    : sessionBus(std::move(sessionBus))
    , systemBus(std::move(systemBus)) {}

std::unique_ptr<SleepInhibitor::Token> DesktopSleepInhibitor::inhibit(const QString& reason) {
    QString portalFailure;
    // logind is asked only when the portal yields no token.
    if (auto token = inhibitThroughPortal(reason, &portalFailure)) {
        return token;
    }
    QString logindFailure;
    if (auto token = inhibitThroughLogind(reason, &logindFailure)) {
        return token;
    }
    // Both reasons are joined, so one line shows why each way failed.
    Logger("app").error("Sleep not inhibited: desktop portal: %s; logind: %s", qUtf8Printable(portalFailure),
                        qUtf8Printable(logindFailure));
    return nullptr;
}

std::unique_ptr<SleepInhibitor::Token> DesktopSleepInhibitor::inhibitThroughPortal(const QString& reason,
                                                                                   QString* failure) {
    if (!sessionBus.isConnected()) {
        *failure = QStringLiteral("no session bus");
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    // Arguments for the portal's Inhibit: parent window, flags, and an options dictionary carrying
    // the reason.
    call << QString() << portalSuspendFlag << QVariantMap{{QStringLiteral("reason"), reason}};
    // QDBus::Block waits without running the event loop, so the main thread stalls for up to
    // callTimeoutMs. A timeout comes back as an error message and is reported through describe().
    QDBusMessage reply = sessionBus.call(call, QDBus::Block, callTimeoutMs);
    // Success needs exactly one argument of type object path, the request handle the token later
    // closes. An error reply is described; any other shape is reported as "unexpected reply".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().metaType() != QMetaType::fromType<QDBusObjectPath>()) {
        *failure =
            reply.type() == QDBusMessage::ErrorMessage ? describe(reply) : QStringLiteral("unexpected reply");
        return nullptr;
    }
    return std::make_unique<PortalInhibition>(sessionBus,
                                              reply.arguments().constFirst().value<QDBusObjectPath>().path());
}

std::unique_ptr<SleepInhibitor::Token> DesktopSleepInhibitor::inhibitThroughLogind(const QString& reason,
                                                                                   QString* failure) {
    if (!systemBus.isConnected()) {
        *failure = QStringLiteral("no system bus");
        return nullptr;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    // logind's Inhibit takes what, who, why and mode, in that order.
    call << QStringLiteral("idle") << QStringLiteral("Pellicor FTP Server") << reason
         << QStringLiteral("block");
    QDBusMessage reply = systemBus.call(call, QDBus::Block, callTimeoutMs);
    // The single argument must be a Unix file descriptor, which is the lock itself.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().metaType() != QMetaType::fromType<QDBusUnixFileDescriptor>()) {
        *failure =
            reply.type() == QDBusMessage::ErrorMessage ? describe(reply) : QStringLiteral("unexpected reply");
        return nullptr;
    }
    // The reply's descriptor closes with the last copy of the message; the
    // token holds its own duplicate.
    auto received = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
    // F_DUPFD_CLOEXEC duplicates onto the lowest free number and marks it close-on-exec, so
    // programs the application starts do not inherit the lock and keep it held after the token
    // goes. An invalid received descriptor or a failed duplication gives -1.
    FileDescriptor lock(received.isValid() ? ::fcntl(received.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1);
    // Covers both an invalid received descriptor and a failed duplication.
    if (!lock) {
        *failure = QStringLiteral("no lock descriptor");
        return nullptr;
    }
    return std::make_unique<LogindInhibition>(std::move(lock));
}
