/*
 * Exercises two parts of FileStore against real folders: moveIntoPlace, which renames a finished
 * temporary upload to the requested name or to a numbered variant of it when that name is taken,
 * and availableCapacity, which reports the free space of the folder's volume. The capacity tests
 * inject SystemCalls whose statFileSystem is replaced, so a failing query and an oversized one can
 * be produced without a real broken disk.
 */
#include "core/FileStore.h"

#include "FolderFixtures.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace FolderFixtures;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileStoreTest : public SmallDiskTest {};

TEST_F(FileStoreTest, numberGoesBeforeTheLastDotAndTheExtensionKeepsItsCase) {
    struct Case {
        std::string name;
        std::vector<std::string> present;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"IMG_0001.JPG", {}, "IMG_0001.JPG"},
        {"IMG_0001.JPG", {"IMG_0001.JPG"}, "IMG_0001-2.JPG"},
        {"img.JpG", {"img.JpG", "img-2.JpG"}, "img-3.JpG"},
        {"a.b.jpeg", {"a.b.jpeg"}, "a.b-2.jpeg"},
        {"photo", {"photo"}, "photo-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " with " + std::to_string(c.present.size()) + " taken");
        // Each case gets its own subfolder named from its index in the vector (case0 to case4), so
        // files taken by one case cannot collide with another's.
        const fs::path place = folder / ("case" + std::to_string(&c - cases.data()));
        fs::create_directory(place);
        for (const std::string& taken : c.present) {
            writeFile(place / taken, "old " + taken);
        }
        const fs::path temporary = place / ".upload-test.tmp";
        writeFile(temporary, "new");

        EXPECT_EQ(FileStore(place, 1000).moveIntoPlace(temporary, c.name), c.expected);

        EXPECT_EQ(contentOf(place / c.expected), "new");
        EXPECT_FALSE(fs::exists(temporary));
        for (const std::string& taken : c.present) {
            // The names already taken keep their old contents, so a move never overwrites an
            // existing photo.
            EXPECT_EQ(contentOf(place / taken), "old " + taken) << "replaced";
        }
    }
}

// Makes the file system query fail with EIO as a real statvfs would, returning -1.
int statFileSystemFails(const char*, struct statvfs*) {
    errno = EIO;
    return -1;
}

TEST(FileStoreCapacity, isTheFreeSpaceOfTheFoldersVolume) {
    TmpfsMount disk(4 * mebibyte);
    FileStore store(disk.path(), 100 * mebibyte);
    // The measured figures may fall up to 64 KiB below the exact values, but never above them.
    const auto slack = static_cast<std::int64_t>(64 * kibibyte);

    std::optional<std::int64_t> empty = store.availableCapacity();
    ASSERT_TRUE(empty);
    EXPECT_LE(*empty, static_cast<std::int64_t>(4 * mebibyte));
    EXPECT_GE(*empty, static_cast<std::int64_t>(4 * mebibyte) - slack);

    writeFile(disk.path() / "IMG_0001.JPG", jpeg(mebibyte));
    std::optional<std::int64_t> afterOne = store.availableCapacity();
    ASSERT_TRUE(afterOne);
    // Writing a 1 MiB file must lower the free space by at least that much.
    EXPECT_LE(*afterOne, *empty - static_cast<std::int64_t>(mebibyte));
    EXPECT_GE(*afterOne, *empty - static_cast<std::int64_t>(mebibyte) - slack);
}

TEST(FileStoreCapacity, isUnknownWhenTheFileSystemCannotBeAsked) {
    TempDirectory place;
    const SystemCalls failing =
        realCallsWith([](SystemCalls& calls) { calls.statFileSystem = &statFileSystemFails; });
    EXPECT_EQ(FileStore(place.path(), 1000, failing).availableCapacity(), std::nullopt);
    // A folder that does not exist also gives an unknown capacity, with no injected failure.
    EXPECT_EQ(FileStore(place.path() / "removed", 1000).availableCapacity(), std::nullopt);
}

int statFileSystemHuge(const char*, struct statvfs* out) {
    *out = {};
    // Half the largest block count times 1 MiB blocks is far beyond what std::int64_t holds, so
    // only a saturating computation can return its maximum.
    out->f_bavail = std::numeric_limits<fsblkcnt_t>::max() / 2;
    out->f_frsize = 1 << 20;
    out->f_bsize = 1 << 20;
    return 0;
}

TEST(FileStoreCapacity, saturatesWhenTheFileSystemReportsHugeFigures) {
    TempDirectory place;
    const SystemCalls huge =
        realCallsWith([](SystemCalls& calls) { calls.statFileSystem = &statFileSystemHuge; });
    EXPECT_EQ(FileStore(place.path(), 1000, huge).availableCapacity(),
              std::numeric_limits<std::int64_t>::max());
}

} // namespace
