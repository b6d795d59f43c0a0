#pragma once

#include <string>

// Runs a shell command for a test (ip, mount, encoders) and collects what it
// printed on standard output and standard error together.
struct CommandResult {
    int status = -1; // the exit status; -1 when it did not exit normally
    std::string output;
};

CommandResult runCommand(const std::string& command);

// Runs the command and fails the calling test (ADD_FAILURE) unless it exits 0.
bool mustRun(const std::string& command);

// Single-quotes a value for the shell.
std::string shellQuote(const std::string& value);
