#include "core/FolderListing.h"

#include "core/FileCheck.h"
#include "core/Utf8Text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Owns one open directory stream.
using Directory = std::unique_ptr<DIR, decltype([](DIR* stream) { ::closedir(stream); })>;

// English month abbreviations, whatever the process locale says.
constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One LIST line. The entry's own attributes (a symbolic link is not
// followed); unreadable ones show as size 0 and the current time.
std::string listLine(const std::filesystem::path& folder, const std::string& name) {
    long long size = 0;
    std::time_t modified = std::time(nullptr);
    struct stat status {};
    if (::lstat((folder / name).c_str(), &status) == 0) {
        size = static_cast<long long>(status.st_size);
        modified = status.st_mtim.tv_sec;
    }
    struct tm local {};
    ::localtime_r(&modified, &local);
    char date[64];
    std::snprintf(date, sizeof date, "%s %02d %02d:%02d",
                  monthNames[static_cast<std::size_t>(local.tm_mon) % 12], local.tm_mday, local.tm_hour,
                  local.tm_min);
    return "-rw-r--r--   1 ftp      ftp      " + std::to_string(size) + " " + date + " " + name + "\r\n";
}

// The entry's own attributes, when it has an accepted photo name.
std::optional<struct stat> photoAttributes(const std::filesystem::path& folder, const std::string& name,
                                           bool acceptRAW) {
    if (!FileCheck::formatForName(name, acceptRAW)) {
        return std::nullopt;
    }
    struct stat attributes {};
    if (::lstat((folder / name).c_str(), &attributes) != 0) {
        return std::nullopt;
    }
    return attributes;
}

} // namespace

std::string FolderListing::text(bool namesOnly, bool acceptRAW) const {
    Directory directory(::opendir(folder.c_str()));
    if (!directory) {
        return {};
    }
    // (composed form, name as stored): sorted by the first, the second breaks
    // ties between two spellings of one name.
    std::vector<std::pair<std::string, std::string>> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        std::string name = entry->d_name;
        if (FileCheck::formatForName(name, acceptRAW)) {
            names.emplace_back(Utf8Text::composed(name), std::move(name));
        }
    }
    directory.reset();
    std::sort(names.begin(), names.end());

    // The local time zone is the one loaded when the session began (see
    // Confinement): tzset() here would look at /etc/localtime again, and in a
    // confined thread a changed zone could not be read, leaving the whole
    // process on UTC.
    std::string text;
    for (const auto& [key, name] : names) {
        text += namesOnly ? name + "\r\n" : listLine(folder, name);
    }
    return text;
}

std::optional<std::string> FolderListing::size(const std::string& name, bool acceptRAW) const {
    std::optional<struct stat> attributes = photoAttributes(folder, name, acceptRAW);
    if (!attributes) {
        return std::nullopt;
    }
    return std::to_string(attributes->st_size);
}

std::optional<std::string> FolderListing::modificationTime(const std::string& name, bool acceptRAW) const {
    std::optional<struct stat> attributes = photoAttributes(folder, name, acceptRAW);
    if (!attributes) {
        return std::nullopt;
    }
    std::tm utc{};
    time_t seconds = attributes->st_mtim.tv_sec;
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::string(text);
}
