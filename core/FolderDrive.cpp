/*
 * Identifies paths and open files with statx and builds a FolderDrive from two identities: that of
 * the folder and that of the topmost directory on its mount. Each later check runs statx again on
 * the remembered paths and compares the results. One identify serves both uses: AT_FDCWD with a
 * path, or a descriptor with AT_EMPTY_PATH and an empty path.
 */
#include "core/FolderDrive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <system_error>

namespace {

// Linux 6.8 and later: a mount id that no later mount is given. Older
// kernels ignore the bit and answer with STATX_MNT_ID.
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned STATX_MNT_ID_UNIQUE = 0x4000U;
#endif

// Longest walk up to a mount's root; deeper paths do not exist in practice.
constexpr int maxDepth = 4096;

std::optional<FolderDrive::Identity> identify(int directory, const char* path, int flags) {
    struct statx status {};
    const unsigned wanted = STATX_INO | STATX_BTIME | STATX_MNT_ID | STATX_MNT_ID_UNIQUE;
    if (::statx(directory, path, flags, wanted, &status) != 0) {
        return std::nullopt;
    }
    // stx_mask tells which fields the kernel filled. Without either mount-id bit, stx_mnt_id means
    // nothing, so no identity is given.
    const bool unique = (status.stx_mask & STATX_MNT_ID_UNIQUE) != 0;
    if (!unique && (status.stx_mask & STATX_MNT_ID) == 0) {
        return std::nullopt;
    }
    FolderDrive::Identity identity;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    identity.mount = status.stx_mnt_id;
    identity.uniqueMount = unique;
    // Where the file system keeps no creation time, birthSeconds stays empty, and equality
    // compares it as empty on both sides.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.birthSeconds = status.stx_btime.tv_sec;
        identity.birthNanoseconds = status.stx_btime.tv_nsec;
    }
    return identity;
}

std::optional<FolderDrive::Identity> identify(const std::filesystem::path& path) {
    return identify(AT_FDCWD, path.c_str(), 0);
}

} // namespace

std::optional<FolderDrive> FolderDrive::of(const std::filesystem::path& folder) {
    const std::optional<Identity> here = identify(folder);
    std::error_code error;
    // canonical resolves links and "..", so the walk below climbs real parents.
    std::filesystem::path place = std::filesystem::canonical(folder, error);
    if (!here || error) {
        return std::nullopt;
    }
    // Up to the topmost directory of the same mount: the mount's root.
    std::optional<Identity> root = identify(place);
    // The walk stops at "/", at an unreadable parent, or at a parent on another mount. For
    // /media/user/CARD/DCIM with CARD mounted, DCIM goes up to CARD, then user differs, so the
    // mount root is /media/user/CARD.
    for (int depth = 0; root && depth < maxDepth && place.has_relative_path(); ++depth) {
        const std::filesystem::path parent = place.parent_path();
        const std::optional<Identity> above = identify(parent);
        if (!above || !above->onSameMount(*root)) {
            break;
        }
        place = parent;
        root = above;
    }
    // The root comes from the canonical path and `here` from the given one; they must agree on the
    // mount.
    if (!root || !root->onSameMount(*here)) {
        return std::nullopt;
    }
    return FolderDrive(folder, *here, place, *root);
}

bool FolderDrive::isPresent() const {
    const std::optional<Identity> rootNow = identify(mountRoot);
    // Full equality, including inode and creation time, lets a later mount that reuses a plain
    // mount id still differ.
    if (!rootNow || !(*rootNow == root)) {
        return false;
    }
    const std::optional<Identity> folderNow = identify(folder);
    return !folderNow || folderNow->onSameMount(folderIdentity);
}

bool FolderDrive::holds(int descriptor) const {
    const std::optional<Identity> file = identify(descriptor, "", AT_EMPTY_PATH);
    return file && file->onSameMount(folderIdentity);
}

bool FolderDrive::isMountPoint(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path place = std::filesystem::canonical(path, error);
    if (error) {
        return false;
    }
    // "/" has no parent to differ from.
    if (!place.has_relative_path()) {
        return true;
    }
    const std::optional<Identity> here = identify(place);
    const std::optional<Identity> above = identify(place.parent_path());
    return here && above && here->mount != above->mount;
}
