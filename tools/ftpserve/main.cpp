// ftpserve: runs the receiver's FTP server on its own and prints what it
// does as JSON lines. Development tool; the application never ships it.
//
//   ftpserve --interface IF --port N --folder DIR --user NAME --password PW
//            [--accept-raw] [--lock-first-client] [--passive-ports LO-HI]
//            [--max-sessions N] [--max-failed-logins N] [--block-duration S]
//            [--login-timeout S] [--idle-timeout S] [--data-timeout S]
//            [--max-file-size BYTES] [--minimum-free-space BYTES] [--progress]
//            [--landlock-abi N] [--transcript]
//            [--tls off|allowed|required (--tls-cert FILE --tls-key FILE | --tls-folder DIR)]
//
// Uploads in progress ("receiving" lines) are printed only with --progress.
// --transcript prints each camera's conversation as "transcript" lines: every
// reply with the command it answers (PASS as ***), and notes that say what
// the camera is not told (a wrong password, a block, a connection from
// outside the network closed without a reply, a file refused, ...).
// --landlock-abi makes the server's threads see a kernel that offers at most
// Landlock ABI N, 0 one without Landlock (for the tests of older kernels).
// "freeSpace" follows "listening" when the folder's drive has less free space
// than the minimum; "driveRemoved" comes when the folder's drive is unmounted
// or another file system is mounted in its place (uploads are refused then).
// --tls turns FTP over TLS on, with the PEM certificate (its chain may
// follow it) and key given, or with the certificate authority kept in DIR
// (made there on first use, 0600): then a server certificate for the
// interface's IPv4 addresses and the host name is issued when needed, and a
// "certificate" line says what was made and the root's fingerprint.
// --help (or -h) prints this usage and exits 0.
// Standard input takes "unblock ADDRESS", "release" and "stop". stop,
// SIGTERM or SIGINT stop the server, wait for every session to report its
// end (at most 5 s), print {"event":"stopped"} and exit 0.

#include "JsonLine.h"
#include "SimulatedLandlock.h"
#include "core/FTPServer.h"
#include "core/Log.h"
#include "core/ServerCertificate.h"
#include "core/ServerError.h"
#include "core/TlsContext.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

std::mutex outputMutex;

void printLine(const std::string& line) {
    std::lock_guard guard(outputMutex);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

constexpr const char* usageText =
    "usage: ftpserve --interface IF --port N --folder DIR --user NAME --password PW\n"
    "                [--accept-raw] [--lock-first-client] [--passive-ports LO-HI]\n"
    "                [--max-sessions N] [--max-failed-logins N] [--block-duration SECONDS]\n"
    "                [--login-timeout S] [--idle-timeout S] [--data-timeout S]\n"
    "                [--max-file-size BYTES] [--minimum-free-space BYTES] [--progress]\n"
    "                [--landlock-abi N] [--transcript]\n"
    "                [--tls off|allowed|required (--tls-cert FILE --tls-key FILE | --tls-folder DIR)]\n"
    "       ftpserve --help\n";

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "ftpserve: %s\n%s", problem.c_str(), usageText);
    std::exit(64);
}

// Asked for: the usage on standard output, and success.
[[noreturn]] void help() {
    std::fputs(usageText, stdout);
    std::fputs("\nRuns the receiver's FTP server on the interface and prints one JSON line per event.\n"
               "Standard input takes \"unblock ADDRESS\", \"release\" and \"stop\".\n",
               stdout);
    std::exit(0);
}

long long integer(const std::string& option, const std::string& text, long long lowest, long long highest) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < lowest || value > highest) {
        usage(option + ": not a number in " + std::to_string(lowest) + "..." + std::to_string(highest) +
              ": " + text);
    }
    return value;
}

// Counts live sessions so that a stop can wait for every "disconnected".
struct SessionCounter {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;

    void add(int delta) {
        std::lock_guard guard(mutex);
        live += delta;
        changed.notify_all();
    }
    bool waitForNone(std::chrono::milliseconds limit) {
        std::unique_lock guard(mutex);
        return changed.wait_for(guard, limit, [this] { return live <= 0; });
    }
};

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> values;
    bool acceptRAW = false;
    bool lockFirst = false;
    bool progress = false;
    bool transcript = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            help();
        } else if (option == "--accept-raw") {
            acceptRAW = true;
        } else if (option == "--lock-first-client") {
            lockFirst = true;
        } else if (option == "--progress") {
            progress = true;
        } else if (option == "--transcript") {
            transcript = true;
        } else if (option.starts_with("--") && i + 1 < argc) {
            values[option] = argv[++i];
        } else {
            usage("unexpected argument: " + option);
        }
    }
    for (const char* required : {"--interface", "--port", "--folder", "--user", "--password"}) {
        if (!values.contains(required)) {
            usage(std::string("missing ") + required);
        }
    }

    ServerConfiguration configuration(
        values["--interface"], static_cast<std::uint16_t>(integer("--port", values["--port"], 0, 65535)),
        values["--folder"], values["--user"], values["--password"], acceptRAW, lockFirst);
    configuration.transcript = transcript;
    const LandlockCalls* landlock = &LandlockCalls::system();
    for (const auto& [option, text] : values) {
        if (option == "--passive-ports") {
            auto dash = text.find('-');
            if (dash == std::string::npos) {
                usage("--passive-ports wants LO-HI");
            }
            configuration.passivePorts.lower =
                static_cast<std::uint16_t>(integer(option, text.substr(0, dash), 1, 65535));
            configuration.passivePorts.upper = static_cast<std::uint16_t>(
                integer(option, text.substr(dash + 1), configuration.passivePorts.lower, 65535));
        } else if (option == "--max-sessions") {
            configuration.maxSessions = static_cast<int>(integer(option, text, 0, 1000));
        } else if (option == "--max-failed-logins") {
            configuration.maxFailedLogins = static_cast<int>(integer(option, text, 1, 1000000));
        } else if (option == "--block-duration") {
            char* end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !(seconds >= 0)) {
                usage("--block-duration wants seconds");
            }
            configuration.blockDuration = seconds;
        } else if (option == "--login-timeout") {
            configuration.loginTimeout = static_cast<int>(integer(option, text, 0, 2147483));
        } else if (option == "--idle-timeout") {
            configuration.idleTimeout = static_cast<int>(integer(option, text, 0, 2147483));
        } else if (option == "--data-timeout") {
            configuration.dataTimeout = static_cast<int>(integer(option, text, 0, 2147483));
        } else if (option == "--max-file-size") {
            configuration.maxFileSize = integer(option, text, 0, INT64_MAX);
        } else if (option == "--minimum-free-space") {
            configuration.minimumFreeSpace = integer(option, text, INT64_MIN, INT64_MAX);
        } else if (option == "--landlock-abi") {
            landlock =
                simulatedLandlock(static_cast<int>(integer(option, text, 0, Confinement::highestKnownAbi)));
        } else if (option == "--tls") {
            if (text == "off") {
                configuration.ftps.mode = FtpsSetting::Mode::off;
            } else if (text == "allowed") {
                configuration.ftps.mode = FtpsSetting::Mode::allowed;
            } else if (text == "required") {
                configuration.ftps.mode = FtpsSetting::Mode::required;
            } else {
                usage("--tls wants off, allowed or required");
            }
        } else if (option != "--interface" && option != "--port" && option != "--folder" &&
                   option != "--user" && option != "--password" && option != "--tls-cert" &&
                   option != "--tls-key" && option != "--tls-folder") {
            usage("unknown option " + option);
        }
    }

    std::string certificateLine; // printed after "listening"
    if (configuration.ftps.mode != FtpsSetting::Mode::off) {
        const bool files = values.count("--tls-cert") > 0 && values.count("--tls-key") > 0;
        if (files == (values.count("--tls-folder") > 0)) {
            usage("--tls wants --tls-cert and --tls-key, or --tls-folder");
        }
        if (files) {
            TlsContext::Made made = TlsContext::fromFiles(values["--tls-cert"], values["--tls-key"]);
            if (!made.context) {
                printLine("{\"error\":\"tls\",\"message\":" + JsonLine::quoted(made.message) + "}");
                return 2;
            }
            configuration.ftps.context = made.context;
        } else {
            ServerCertificate prepared =
                ServerCertificate::prepare(values["--tls-folder"], configuration.interfaceName);
            if (!prepared.context) {
                printLine("{\"error\":\"tls\",\"message\":" + JsonLine::quoted(prepared.message) + "}");
                return 2;
            }
            const char* root = prepared.outcome.root == TlsCertificates::Outcome::Root::made     ? "made"
                               : prepared.outcome.root == TlsCertificates::Outcome::Root::remade ? "remade"
                                                                                                 : "loaded";
            certificateLine = (std::string("{\"event\":\"certificate\",\"root\":\"") + root +
                               "\",\"issued\":" + (prepared.outcome.serverIssued ? "true" : "false") +
                               ",\"reason\":" + JsonLine::quoted(prepared.outcome.serverReason) +
                               ",\"fingerprint\":" + JsonLine::quoted(prepared.fingerprint) + "}");
            configuration.ftps.context = prepared.context;
        }
    }

    // Signals are taken through a descriptor, so block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int signalDescriptor = signalfd(-1, &signals, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    Log::setSink([](LogLevel level, std::string_view category, std::string_view message) {
        std::lock_guard guard(outputMutex);
        std::fprintf(stderr, "%s %.*s %.*s\n", Log::levelName(level), static_cast<int>(category.size()),
                     category.data(), static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
    });

    SessionCounter sessions;
    auto server = FTPServer::create(
        configuration,
        [&sessions, progress](const ServerEvent& event) {
            if (!progress && std::holds_alternative<ServerEvent::Receiving>(event.value)) {
                return;
            }
            if (std::holds_alternative<ServerEvent::Connected>(event.value)) {
                sessions.add(1);
            }
            printLine(JsonLine::event(event));
            if (std::holds_alternative<ServerEvent::Disconnected>(event.value)) {
                sessions.add(-1);
            }
        },
        *landlock);

    try {
        server->start();
    } catch (const ServerError& error) {
        switch (error.kind()) {
        case ServerError::Kind::interfaceNotFound:
            printLine("{\"error\":\"interfaceNotFound\",\"interface\":" +
                      JsonLine::quoted(error.interfaceName()) + "}");
            break;
        case ServerError::Kind::portInUse:
            printLine("{\"error\":\"portInUse\",\"port\":" + std::to_string(error.port()) + "}");
            break;
        case ServerError::Kind::folderNotWritable:
            printLine("{\"error\":\"folderNotWritable\"}");
            break;
        }
        return 2;
    } catch (const std::exception& error) {
        // No socket or no thread could be had.
        printLine("{\"error\":\"startFailed\",\"detail\":" + JsonLine::quoted(error.what()) + "}");
        return 2;
    }
    printLine(JsonLine::listening(configuration.interfaceName, server->listeningPort()));
    if (!certificateLine.empty()) {
        printLine(certificateLine);
    }
    server->checkFreeSpace();

    std::string pending;
    bool inputOpen = true;
    bool stopping = false;
    while (!stopping) {
        pollfd watched[2] = {{signalDescriptor, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            continue;
        }
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(signalDescriptor, &info, sizeof info) < 0) {
                continue;
            }
            stopping = true;
            break;
        }
        if (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[1024];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                inputOpen = false; // the end of input does not stop the server
                continue;
            }
            pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t feed;
            while ((feed = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, feed);
                pending.erase(0, feed + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (line.starts_with("unblock ")) {
                    server->unblock(line.substr(8));
                } else if (line == "release") {
                    server->releaseLockedClient();
                } else if (line == "stop") {
                    stopping = true;
                    break;
                } else if (!line.empty()) {
                    std::fprintf(stderr, "ftpserve: unknown command: %s\n", line.c_str());
                }
            }
        }
    }

    server->stop();
    sessions.waitForNone(std::chrono::seconds(5));
    // Let the server's own threads drop their references before the process ends.
    for (int i = 0; i < 100 && server.use_count() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    printLine("{\"event\":\"stopped\"}");
    Log::setSink({});
    if (server.use_count() > 1) {
        std::_Exit(0); // a session still winds down: do not tear globals away under it
    }
    return 0;
}
