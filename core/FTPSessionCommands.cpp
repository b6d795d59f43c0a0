// The commands of a logged-in camera that move no data: the virtual
// directory, the settings of a transfer (only the usual ones accepted), and
// the size and time of files it has sent.
#include "core/FTPSession.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

// Replies with the current virtual directory between double quotes, each quote inside it doubled
// by quoted(). A new session answers with "/".
bool FTPSession::printDirectory(const std::string&) {
    reply(std::string(FTPReplies::pathBegins) + quoted(directory) +
          std::string(FTPReplies::isCurrentDirectory));
    return true;
}

bool FTPSession::changeDirectory(const std::string& argument) {
    // Any argument is accepted: resolve() computes the path relative to the current directory
    // without looking at the disk, so CWD always succeeds.
    directory = resolve(argument);
    reply(FTPReplies::directoryChanged);
    return true;
}

bool FTPSession::changeToParent(const std::string&) {
    // Goes through the same resolve() as CWD, so CDUP and "CWD .." always land on the same path.
    directory = resolve("..");
    reply(FTPReplies::directoryChanged);
    return true;
}

// Directories are virtual: every upload lands in the one folder.
bool FTPSession::makeDirectory(const std::string& argument) {
    // The reply names the resolved path as created, but nothing is made on disk.
    reply(std::string(FTPReplies::pathBegins) + quoted(resolve(argument)) +
          std::string(FTPReplies::directoryCreated));
    return true;
}

bool FTPSession::notAllowed(const std::string&) {
    reply(FTPReplies::notAllowed);
    return true;
}

bool FTPSession::type(const std::string&) {
    // Every TYPE argument, empty included, gets the same reply, and nothing is recorded.
    reply(FTPReplies::typeSet);
    return true;
}

bool FTPSession::mode(const std::string& argument) {
    // upperCased() makes "s" count as well. Any other mode is refused, but the session goes on.
    reply(upperCased(argument) == "S" ? FTPReplies::modeSet : FTPReplies::onlyStreamMode);
    return true;
}

bool FTPSession::structure(const std::string& argument) {
    // Only file structure, in either case; as with MODE, a refusal keeps the session.
    reply(upperCased(argument) == "F" ? FTPReplies::structureSet : FTPReplies::onlyFileStructure);
    return true;
}

bool FTPSession::allocate(const std::string&) {
    reply(FTPReplies::noAllocationNeeded);
    return true;
}

bool FTPSession::restart(const std::string& argument) {
    // Only the exact text "0" is accepted, so "00" is refused. splitLine() has already trimmed the
    // argument.
    reply(argument == "0" ? FTPReplies::restartingAtZero : FTPReplies::resumeNotSupported);
    return true;
}

bool FTPSession::abortTransfer(const std::string&) {
    reply(FTPReplies::noTransferToAbort);
    return true;
}

bool FTPSession::activeMode(const std::string&) {
    // No connection is ever opened back to the client; data moves only over passive connections.
    reply(FTPReplies::usePassiveMode);
    return true;
}

bool FTPSession::size(const std::string& argument) {
    fileAttribute(argument, false);
    return true;
}

bool FTPSession::modificationTime(const std::string& argument) {
    fileAttribute(argument, true);
    return true;
}

void FTPSession::fileAttribute(const std::string& argument, bool asTime) {
    // Any directory part is dropped, because every upload lands in the one folder: "/DCIM/a.jpg"
    // and "a.jpg" ask about the same file.
    std::string name = lastPathComponent(argument);
    // A name the camera sent that was stored under another name is looked up under the stored one.
    // Any other name is read as it stands.
    if (auto saved = savedNames.find(name); saved != savedNames.end()) {
        name = saved->second;
    }
    // Only files the server would itself accept can be asked about.
    if (!FileCheck::formatForName(name, config.acceptRAW)) {
        // This check also keeps hidden names and names holding "/" or ":" out of the path joined
        // below.
        reply(FTPReplies::noSuchFile);
        return;
    }
    struct stat attributes {};
    // lstat() reports a symbolic link itself, not the file it points to.
    if (::lstat((config.folder / name).c_str(), &attributes) != 0) {
        reply(FTPReplies::noSuchFile);
        return;
    }
    if (!asTime) {
        // SIZE: the length in bytes, in decimal.
        reply(std::string(FTPReplies::attributeBegins) + std::to_string(attributes.st_size) +
              std::string(FTPReplies::lineEnd));
        return;
    }
    std::tm utc{};
    // Only whole seconds are used; the nanoseconds are dropped.
    time_t seconds = attributes.st_mtim.tv_sec;
    ::gmtime_r(&seconds, &utc);
    char text[32];
    // MDTM's form is fourteen digits, year to second, in UTC. tm_year counts from 1900 and tm_mon
    // from 0, hence the corrections. The 32-byte buffer leaves room beyond the terminator.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    reply(std::string(FTPReplies::attributeBegins) + text + std::string(FTPReplies::lineEnd));
}
