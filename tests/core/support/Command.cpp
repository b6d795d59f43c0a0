/*
 * Runs shell commands for tests through popen and reads their merged output to the end. mustRun
 * turns a non-zero exit into a test failure, and shellQuote makes a value safe to place in such a
 * command line.
 */
#include "Command.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    // Redirects standard error into the pipe, so both streams are collected in order.
    std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr) {
        // If popen fails, the result keeps status -1 and empty output.
        return result;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, n);
    }
    int status = ::pclose(pipe);
    // A command killed by a signal gets status -1 instead of an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool mustRun(const std::string& command) {
    CommandResult result = runCommand(command);
    if (result.status != 0) {
        ADD_FAILURE() << "command failed (" << result.status << "): " << command << "\n" << result.output;
        return false;
    }
    return true;
}

std::string shellQuote(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'') {
            // Inside single quotes, a quote is written as close, escaped quote, reopen: it's
            // becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}
