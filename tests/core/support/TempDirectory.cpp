/*
 * Makes a uniquely named directory with mkdtemp and deletes its whole tree on destruction.
 */
#include "TempDirectory.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

TempDirectory::TempDirectory(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the X's in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    root = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}
