#pragma once

#include <optional>

// The program's command line, answered as a desktop program on Linux does:
// --help and --version print to standard output and end the program with
// status 0; any other option or argument (Qt's own, such as -platform,
// aside) is said to be wrong on standard error and ends it with status 1.
// All of it happens before the session bus, the settings or the keyring are
// touched, so a second instance is never asked to show itself.
class CommandLine {
public:
    // Before the application object exists: answers --help and --version,
    // which need no display. The exit status once it has answered.
    static std::optional<int> answerBeforeStart(int argc, char** argv);
    // Once the application object has taken Qt's own options: what is left
    // must be nothing. The exit status when it is something.
    static std::optional<int> rejectTheRest();
};
