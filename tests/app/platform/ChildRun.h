#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

// Runs one test function of this same program again in a child process, for
// cases that need process-wide state to start fresh (GIO's desktop entry
// cache, the session bus connection libsecret keeps) or a different
// environment from its first use on.
namespace ChildRun {

inline constexpr char marker[] = "PELLICOR_TEST_CHILD";
inline constexpr int limitMs = 60000;

// True in the child process.
inline bool inChild() {
    return qEnvironmentVariableIsSet(marker);
}

// Runs `function` with `extra` added to the environment, at most limitMs.
// True when it passed; `output` gets what it printed.
inline bool runFunction(const QString& function, const QProcessEnvironment& extra, QString* output) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
    bool finished = child.waitForFinished(limitMs);
    if (!finished) {
        child.kill();
        child.waitForFinished(3000);
    }
    *output = QString::fromUtf8(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

} // namespace ChildRun
