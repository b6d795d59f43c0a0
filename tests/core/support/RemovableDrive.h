#pragma once

#include "TempDirectory.h"

#include <cstdint>
#include <filesystem>

// A drive as a test removes it: a small tmpfs mounted at <parent>/drive in a
// fresh temporary folder, which the test can unmount plainly or lazily (the
// kernel detaches it from the tree at once and frees it once nothing uses
// it), whose mount point it can remove, and which it can mount again (a new
// file system). Whatever is still mounted is detached when the owner goes.
// Needs root; throws std::runtime_error when a mount or unmount fails.
class RemovableDrive {
public:
    enum class Unmount { plain, lazy };

    explicit RemovableDrive(std::uint64_t sizeBytes = 16 << 20);
    ~RemovableDrive();
    RemovableDrive(const RemovableDrive&) = delete;
    RemovableDrive& operator=(const RemovableDrive&) = delete;

    const std::filesystem::path& mountPoint() const { return point; }

    void unmount(Unmount how, bool removeMountPoint = false);
    // A fresh tmpfs at the mount point, which is made again if it was removed.
    void mount();

private:
    TempDirectory parent{"pellicor-drive"};
    std::filesystem::path point;
    std::uint64_t sizeBytes;
    int mounted = 0; // file systems stacked at the mount point
};
