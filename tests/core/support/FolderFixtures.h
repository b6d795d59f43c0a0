#pragma once

#include "TmpfsMount.h"
#include "core/SystemCalls.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Small helpers of the tests of the store, the upload pipeline and the listing.
namespace FolderFixtures {

constexpr std::uint64_t kibibyte = 1024;
constexpr std::uint64_t mebibyte = 1024 * kibibyte;

// Each test gets its own small real file system, unmounted afterwards.
class SmallDiskTest : public ::testing::Test {
protected:
    TmpfsMount disk{64 * mebibyte};
    const std::filesystem::path folder = disk.path();
};

// A JPEG as far as the content check goes: start-of-image, the smallest
// start-of-scan header, filler that never holds 0x00 or 0xFF (so a cut never
// ends in FF D9), and end-of-image. The variant tells uploads of one size apart.
std::string jpeg(std::size_t size, unsigned variant = 0);

// The names in the folder, hidden ones included, sorted; empty when it is gone.
std::vector<std::string> entries(const std::filesystem::path& folder);

std::string contentOf(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// The system's own calls, with those that `change` replaces.
SystemCalls realCallsWith(const std::function<void(SystemCalls&)>& change);

} // namespace FolderFixtures
