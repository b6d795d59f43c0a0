#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariantList>

// Talking to python-dbusmock objects (org.freedesktop.DBus.Mock) from a test.
namespace MockCalls {

inline QDBusMessage mockCall(const QDBusConnection& bus, const QString& service, const QString& path,
                             const QString& method, const QVariantList& arguments) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, 10000);
}

// Adds a method whose body is Python run by the mock (`ret` is the answer).
inline bool addMethod(const QDBusConnection& bus, const QString& service, const QString& path,
                      const QString& interface, const QString& name, const QString& inSignature,
                      const QString& outSignature, const QString& code) {
    return mockCall(bus, service, path, QStringLiteral("AddMethod"),
                    {interface, name, inSignature, outSignature, code})
               .type() == QDBusMessage::ReplyMessage;
}

// The arguments of every call of `method` the mock object recorded, in order.
inline QList<QVariantList> recordedCalls(const QDBusConnection& bus, const QString& service,
                                         const QString& path, const QString& method) {
    QList<QVariantList> calls;
    QDBusMessage reply = mockCall(bus, service, path, QStringLiteral("GetMethodCalls"), {method});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return calls;
    }
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        list.beginStructure();
        list >> time >> arguments;
        list.endStructure();
        calls.append(arguments);
    }
    list.endArray();
    return calls;
}

} // namespace MockCalls
