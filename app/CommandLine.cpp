/*
 * Parses the arguments twice when help or version is asked. The first parse runs with no
 * application object, only to see whether either option is present. The second runs under a core
 * application, so the usage carries the program's name. rejectTheRest() parses once more after the
 * full application has removed Qt's options. It reports any unknown option or leftover argument as
 * the program's name, a colon and the error.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

constexpr const char* programName = "pellicor-ftp-server";

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help;
    QCommandLineOption version;

    // Qt's own --help-all is left out: Qt's options are not this program's to explain.
    Parser()
        : help({QStringLiteral("h"), QStringLiteral("help")},
               QCoreApplication::translate("CommandLine", "Displays this help."))
        , version({QStringLiteral("v"), QStringLiteral("version")},
                  QCoreApplication::translate("CommandLine", "Displays version information.")) {
        parser.addOption(help);
        parser.addOption(version);
        parser.setApplicationDescription(QCoreApplication::translate(
            "CommandLine", "Receive photos from a camera over FTP into a folder."));
    }
};

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> CommandLine::answerBeforeStart(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    {
        // Qt's own options are still in the list here: errors wait for rejectTheRest().
        Parser first;
        // Only whether help or version was seen matters here; with neither, start-up goes on as
        // usual.
        static_cast<void>(first.parser.parse(arguments));
        if (!first.parser.isSet(first.help) && !first.parser.isSet(first.version)) {
            return std::nullopt;
        }
    }
    // A core application (no window system) for the program's name in the usage.
    QCoreApplication application(argc, argv);
    Parser answer;
    static_cast<void>(answer.parser.parse(QCoreApplication::arguments()));
    if (answer.parser.isSet(answer.help)) {
        print(stdout, answer.parser.helpText());
    } else {
        print(stdout,
              QStringLiteral("%1 %2\n").arg(QLatin1String(programName), QLatin1String(PELLICOR_VERSION)));
    }
    // Either answer ends the program with status 0 before any other start-up step.
    return 0;
}

std::optional<int> CommandLine::rejectTheRest() {
    Parser rest;
    QString error;
    if (!rest.parser.parse(QCoreApplication::arguments())) {
        error = rest.parser.errorText();
    } else if (!rest.parser.positionalArguments().isEmpty()) {
        error = QCoreApplication::translate("CommandLine", "Unexpected argument '%1'.")
                    .arg(rest.parser.positionalArguments().constFirst());
    } else {
        return std::nullopt;
    }
    // The error line is followed by a second line pointing at --help, both on standard error.
    print(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(programName), error) +
                      QCoreApplication::translate("CommandLine", "Try '%1 --help' for more information.\n")
                          .arg(QLatin1String(programName)));
    return 1;
}
