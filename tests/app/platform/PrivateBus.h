#pragma once

#include "TempDirectory.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>

#include <memory>
#include <vector>

// A message bus of the test's own: a dbus-daemon on a socket in a temporary
// folder, with no service directories, so that nothing is activated and a
// name is present only while a service the test started owns it. Services
// started through it see it as both their session and their system bus. Every
// process is a child of the test, stopped by its id when the owner goes.
class PrivateBus {
public:
    static constexpr int startLimitMs = 10000;

    PrivateBus()
        : folder("pellicor-bus") {
        endsWithTheTest(daemon);
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=" TESTS_DIR "/platform/private-bus.conf"),
                      QStringLiteral("--address=unix:path=") + QFile::decodeName(folder.path().c_str()) +
                          QStringLiteral("/bus"),
                      QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QDeadlineTimer limit(startLimitMs);
        while (!daemon.canReadLine() && daemon.state() != QProcess::NotRunning && !limit.hasExpired()) {
            daemon.waitForReadyRead(100);
        }
        busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
        if (busAddress.isEmpty()) {
            daemon.kill();
            daemon.waitForFinished(3000);
            startFailure = QStringLiteral("dbus-daemon did not start: ") +
                           QString::fromUtf8(daemon.readAllStandardError());
        } else {
            connectionName = QStringLiteral("private-bus-%1").arg(reinterpret_cast<quintptr>(this));
            QDBusConnection::connectToBus(busAddress, connectionName);
        }
    }

    ~PrivateBus() {
        stopServices();
        QDBusConnection::disconnectFromBus(connectionName);
        stop(daemon);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start; failure() then says why.
    const QString& address() const { return busAddress; }
    const QString& failure() const { return startFailure; }

    // This test process's own connection to the bus.
    QDBusConnection connection() const { return QDBusConnection(connectionName); }

    bool hasName(const QString& name) const {
        return connection().isConnected() && connection().interface()->isServiceRegistered(name).value();
    }

    // Starts `program` and waits until it owns `name` on the bus. False, with
    // the program's output in `failure`, when it does not in time.
    bool startService(const QString& name, const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& extra = {}, const QByteArray& input = {},
                      QString* failure = nullptr) {
        auto service = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        service->setProcessEnvironment(environment);
        service->setProcessChannelMode(QProcess::MergedChannels);
        endsWithTheTest(*service);
        service->start(program, arguments);
        if (!input.isNull()) {
            service->write(input);
            service->closeWriteChannel();
        }
        QDeadlineTimer limit(startLimitMs);
        while (!hasName(name) && service->state() != QProcess::NotRunning && !limit.hasExpired()) {
            QTest::qWait(50);
        }
        bool started = hasName(name);
        if (!started && failure != nullptr) {
            service->waitForFinished(100);
            *failure = program + QStringLiteral(" did not take ") + name + QStringLiteral(": ") +
                       QString::fromUtf8(service->readAll());
        }
        services.push_back({name, std::move(service)});
        return started;
    }

    // The process id of the service started for `name`; 0 when there is none.
    qint64 processId(const QString& name) const {
        for (const Service& service : services) {
            if (service.name == name) {
                return service.process->processId();
            }
        }
        return 0;
    }

    // Stops every service started here, and waits until their names are gone.
    void stopServices() {
        for (Service& service : services) {
            stop(*service.process);
        }
        QDeadlineTimer limit(startLimitMs);
        for (Service& service : services) {
            while (hasName(service.name) && !limit.hasExpired()) {
                QTest::qWait(20);
            }
        }
        services.clear();
    }

private:
    // The bus and its services go with the test, also when it is killed.
    static void endsWithTheTest(QProcess& process) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    struct Service {
        QString name;
        std::unique_ptr<QProcess> process;
    };

    static void stop(QProcess& process) {
        if (process.state() == QProcess::NotRunning) {
            return;
        }
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    TempDirectory folder;
    QProcess daemon;
    QString busAddress;
    QString startFailure;
    QString connectionName;
    std::vector<Service> services;
};
