#pragma once

#include <filesystem>

// A fresh directory under $TMPDIR (or /tmp), removed with all it holds when
// the owner goes.
class TempDirectory {
public:
    explicit TempDirectory(const char* prefix = "pellicor-test");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return root; }

private:
    std::filesystem::path root;
};
