/*
 * Mounts a sized tmpfs at a fresh folder, can switch it to read-only, and unmounts it and removes
 * its folder on destruction.
 */
#include "TmpfsMount.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

TmpfsMount::TmpfsMount(std::uint64_t sizeBytes, const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    // The process id tags the folder with its owner; mkdtemp still replaces the trailing X's with
    // a unique suffix.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-" +
                          std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern + ": " + std::strerror(errno));
    }
    std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    if (::mount("tmpfs", pattern.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        // errno is saved before rmdir can overwrite it, and the empty folder is removed so a
        // failed mount leaves nothing behind.
        int error = errno;
        ::rmdir(pattern.c_str());
        throw std::runtime_error("mounting a tmpfs at " + pattern + " failed: " + std::strerror(error));
    }
    root = pattern;
}

TmpfsMount::~TmpfsMount() {
    // A descriptor a failed test left open keeps the mount busy: detach it
    // then, the kernel frees it once the last user is gone.
    if (::umount2(root.c_str(), 0) != 0) {
        ::umount2(root.c_str(), MNT_DETACH);
    }
    ::rmdir(root.c_str());
}

void TmpfsMount::remountReadOnly() {
    // MS_REMOUNT keeps the existing tmpfs and its files; nosuid and nodev are given again so the
    // remount keeps them.
    if (::mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) !=
        0) {
        throw std::runtime_error("remounting " + root.string() +
                                 " read-only failed: " + std::strerror(errno));
    }
}
