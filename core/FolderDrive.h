#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The file system that held the destination folder when receiving started,
// so that a drive that is unmounted (plainly or lazily, its mount point left
// behind or removed) or another file system mounted in its place is noticed
// before a photo is written: photos go to the folder on that drive or nowhere.
//
// It holds no descriptor: an open one would make a plain unmount fail as
// busy, and after a lazy one it would still reach the detached file system.
// Each check follows the folder's path anew and compares what it leads to
// with what was remembered: device, inode and mount. The mount is the
// kernel's unique mount id where it has one (never given to a later mount);
// otherwise the plain mount id, which a later mount may be given again, and
// then the creation time of the mount's root adds what it can. A value;
// safe to use from any thread. Never throws.
class FolderDrive {
public:
    // The file system that holds `folder` now; nothing when the system cannot
    // tell (no such folder, no mount ids).
    static std::optional<FolderDrive> of(const std::filesystem::path& folder);

    // The folder's path still leads into that file system: the mount that held
    // it still stands where it stood, and the folder is on it. A folder that
    // is missing from a drive still there counts as present: writing into it
    // then fails with the system's own error, as on any disk.
    bool isPresent() const;
    // The open file lies on that file system (a file created in the folder).
    bool holds(int descriptor) const;

    // Where the folder's file system is mounted, e.g. /media/user/CARD.
    const std::filesystem::path& mountPoint() const { return mountRoot; }
    // A file system other than its parent's is mounted at `path` ("/" always is).
    static bool isMountPoint(const std::filesystem::path& path);

    // What a path or descriptor leads to.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t mount = 0;
        bool uniqueMount = false;
        std::optional<std::int64_t> birthSeconds;
        std::uint32_t birthNanoseconds = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
        bool onSameMount(const Identity& other) const {
            return device == other.device && mount == other.mount && uniqueMount == other.uniqueMount;
        }
    };

private:
    FolderDrive(std::filesystem::path folder, Identity folderIdentity, std::filesystem::path mountRoot,
                Identity root)
        : folder(std::move(folder))
        , folderIdentity(folderIdentity)
        , mountRoot(std::move(mountRoot))
        , root(root) {}

    std::filesystem::path folder;
    Identity folderIdentity;
    std::filesystem::path mountRoot;
    Identity root;
};
