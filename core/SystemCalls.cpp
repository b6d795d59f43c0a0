#include "core/SystemCalls.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

int openAt(int directory, const char* path, int flags, mode_t mode) {
    return ::openat(directory, path, flags, mode);
}

int renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

constexpr SystemCalls realCalls{&openAt, &::write, &::fsync, &renameNoReplace, &::link, &::statvfs};

} // namespace

const SystemCalls& SystemCalls::real() {
    return realCalls;
}

std::string SystemCalls::errorText(int number) {
    // GNU strerror_r, which returns the text, not an error code.
    char buffer[256];
    return ::strerror_r(number, buffer, sizeof buffer);
}
