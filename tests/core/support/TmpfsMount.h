#pragma once

#include <cstdint>
#include <filesystem>

// A small tmpfs of a given size mounted at a fresh folder under $TMPDIR (or
// /tmp), for tests that need a real file system that fills up or refuses
// writes. Unmounted and its folder removed when the owner goes. Needs root.
// Throws std::runtime_error when the folder cannot be made or mounted.
class TmpfsMount {
public:
    explicit TmpfsMount(std::uint64_t sizeBytes, const char* prefix = "pellicor-tmpfs");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    const std::filesystem::path& path() const { return root; }

    // Makes the whole file system read-only: every create, write and rename
    // in it fails with EROFS, also for root. Throws when the remount fails.
    void remountReadOnly();

private:
    std::filesystem::path root;
};
