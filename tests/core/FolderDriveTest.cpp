// The folder's drive on real file systems: a tmpfs mounted under the
// folder's parent, unmounted plainly or lazily, its mount point left behind
// (an empty folder of the disk beneath) or removed, another file system
// mounted in its place.
#include "core/FolderDrive.h"

#include "RemovableDrive.h"
#include "TempDirectory.h"
#include "core/FileDescriptor.h"

#include <fcntl.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

FileDescriptor createFile(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
}

} // namespace

TEST(FolderDrive, unmountedDriveIsGoneHoweverItWasUnmounted) {
    using Unmount = RemovableDrive::Unmount;
    struct Case {
        const char* label;
        bool subfolder; // the folder inside the drive, or the drive's root itself
        Unmount how;
        bool removeMountPoint;
    };
    const std::vector<Case> cases = {
        {"root, plain, mount point left", false, Unmount::plain, false},
        {"root, plain, mount point removed", false, Unmount::plain, true},
        {"root, lazy, mount point left", false, Unmount::lazy, false},
        {"root, lazy, mount point removed", false, Unmount::lazy, true},
        {"subfolder, plain, mount point left", true, Unmount::plain, false},
        {"subfolder, lazy, mount point removed", true, Unmount::lazy, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RemovableDrive drive;
        const fs::path folder = c.subfolder ? drive.mountPoint() / "Photos" : drive.mountPoint();
        fs::create_directories(folder);
        const std::optional<FolderDrive> known = FolderDrive::of(folder);
        ASSERT_TRUE(known);
        EXPECT_EQ(known->mountPoint(), drive.mountPoint());
        EXPECT_TRUE(known->isPresent());

        drive.unmount(c.how, c.removeMountPoint);
        EXPECT_FALSE(known->isPresent());
        if (!c.removeMountPoint) {
            // The disk beneath the mount point: a file made there is not on the drive.
            FileDescriptor beneath = createFile(drive.mountPoint() / "x");
            ASSERT_TRUE(beneath);
            EXPECT_FALSE(known->holds(beneath.get()));
        }
    }
}

// Mounted at the same point, perhaps with the same device number (and, on a
// kernel without unique mount ids, the same mount id): a new file system.
TEST(FolderDrive, anotherFileSystemInItsPlaceIsNotTheDrive) {
    for (bool subfolder : {false, true}) {
        SCOPED_TRACE(subfolder ? "subfolder" : "root");
        RemovableDrive drive;
        const fs::path folder = subfolder ? drive.mountPoint() / "Photos" : drive.mountPoint();
        fs::create_directories(folder);
        const std::optional<FolderDrive> known = FolderDrive::of(folder);
        ASSERT_TRUE(known);

        drive.unmount(RemovableDrive::Unmount::plain);
        drive.mount();
        fs::create_directories(folder);
        EXPECT_FALSE(known->isPresent());
        // Started again, the new one is the folder's drive.
        ASSERT_TRUE(FolderDrive::of(folder));
        EXPECT_TRUE(FolderDrive::of(folder)->isPresent());
    }
}

TEST(FolderDrive, fileSystemMountedOverTheFolderIsNotTheDrive) {
    RemovableDrive drive;
    const fs::path folder = drive.mountPoint() / "Photos";
    fs::create_directories(folder);
    const std::optional<FolderDrive> known = FolderDrive::of(folder);
    ASSERT_TRUE(known);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m"), 0);
    EXPECT_FALSE(known->isPresent());
    EXPECT_EQ(::umount2(folder.c_str(), 0), 0);
    EXPECT_TRUE(known->isPresent());
}

// A folder deleted from a drive that is still there is no removed drive:
// writing into it fails with the system's own error, as on any disk.
TEST(FolderDrive, folderRemovedFromADriveStillThereIsPresent) {
    RemovableDrive drive;
    const fs::path folder = drive.mountPoint() / "Photos";
    fs::create_directories(folder);
    const std::optional<FolderDrive> known = FolderDrive::of(folder);
    ASSERT_TRUE(known);
    fs::remove(folder);
    EXPECT_TRUE(known->isPresent());
}

TEST(FolderDrive, folderOnTheSystemDiskAndFilesInIt) {
    TempDirectory place;
    const std::optional<FolderDrive> known = FolderDrive::of(place.path());
    ASSERT_TRUE(known);
    EXPECT_TRUE(known->isPresent());
    FileDescriptor inside = createFile(place.path() / "IMG_0001.JPG");
    ASSERT_TRUE(inside);
    EXPECT_TRUE(known->holds(inside.get()));

    RemovableDrive elsewhere;
    FileDescriptor onAnother = createFile(elsewhere.mountPoint() / "IMG_0001.JPG");
    ASSERT_TRUE(onAnother);
    EXPECT_FALSE(known->holds(onAnother.get()));

    EXPECT_FALSE(FolderDrive::of(place.path() / "missing"));
}

TEST(FolderDrive, mountPointIsWhereAnotherFileSystemBegins) {
    RemovableDrive drive;
    fs::create_directory(drive.mountPoint() / "Photos");
    EXPECT_TRUE(FolderDrive::isMountPoint(drive.mountPoint()));
    EXPECT_FALSE(FolderDrive::isMountPoint(drive.mountPoint() / "Photos"));
    EXPECT_FALSE(FolderDrive::isMountPoint(drive.mountPoint().parent_path()));
    EXPECT_TRUE(FolderDrive::isMountPoint("/"));
    drive.unmount(RemovableDrive::Unmount::lazy);
    EXPECT_FALSE(FolderDrive::isMountPoint(drive.mountPoint()));
    fs::remove(drive.mountPoint());
    EXPECT_FALSE(FolderDrive::isMountPoint(drive.mountPoint()));
}
