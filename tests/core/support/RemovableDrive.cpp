/*
 * Mounts, unmounts and remounts a tmpfs at a fixed point inside the owned temporary folder,
 * counting the mounts stacked there so the destructor can detach each one.
 */
#include "RemovableDrive.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

RemovableDrive::RemovableDrive(std::uint64_t sizeBytes)
    : point(parent.path() / "drive")
    , sizeBytes(sizeBytes) {
    mount();
}

RemovableDrive::~RemovableDrive() {
    // One lazy detach per stacked mount; a failed detach still counts down, so the loop always
    // ends.
    for (; mounted > 0; --mounted) {
        ::umount2(point.c_str(), MNT_DETACH);
    }
}

void RemovableDrive::unmount(Unmount how, bool removeMountPoint) {
    if (::umount2(point.c_str(), how == Unmount::lazy ? MNT_DETACH : 0) != 0) {
        throw std::runtime_error("unmounting " + point.string() + " failed: " + std::strerror(errno));
    }
    // Counted down only after a successful unmount, so the destructor never detaches more than are
    // stacked.
    --mounted;
    std::error_code error;
    if (removeMountPoint && !std::filesystem::remove(point, error)) {
        throw std::runtime_error("removing " + point.string() + " failed: " + error.message());
    }
}

void RemovableDrive::mount() {
    std::error_code error;
    std::filesystem::create_directory(point, error);
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    // create_directory reports no error when the folder already exists, so mounting again over a
    // kept mount point goes ahead.
    if (error || ::mount("tmpfs", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        throw std::runtime_error("mounting a tmpfs at " + point.string() +
                                 " failed: " + std::strerror(errno));
    }
    ++mounted;
}
