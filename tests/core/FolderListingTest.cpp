/*
 * Checks FolderListing's output for a folder. text(true, …) gives bare names and text(false, …)
 * gives long listing lines, both ending in CRLF; the second flag also admits RAW files such as
 * .nef. Names are filtered to accepted photos and ordered by code point of their composed form.
 * size and modificationTime answer for a single name. ForeignLocaleAndZone, localTime and
 * setModified fix the time zone, locale and file times so the expected lines can be written out
 * exactly.
 */
#include "core/FolderListing.h"

#include "Command.h"
#include "FolderFixtures.h"
#include "TempDirectory.h"
#include "TmpfsMount.h"
#include "core/FileDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace FolderFixtures;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderListingTest : public SmallDiskTest {};

TEST_F(FolderListingTest, listingShowsOnlyAcceptedPhotoNamesInCodePointOrder) {
    for (const char* name : {"a.jpg", "B.JPG", "c.nef", ".upload-X.tmp", "notes.txt"}) {
        writeFile(folder / name, "x");
    }
    FolderListing listing(folder);
    // Uppercase sorts before lowercase, so the order is by code point rather than alphabetical.
    EXPECT_EQ(listing.text(true, false), "B.JPG\r\na.jpg\r\n");
    EXPECT_EQ(listing.text(true, true), "B.JPG\r\na.jpg\r\nc.nef\r\n");
}

TEST_F(FolderListingTest, listingSortsByTheComposedFormAndShowsNamesAsStored) {
    // By raw bytes the decomposed "e" + U+0301 would come first; composed it
    // is U+00E9, after "f" and after U+00E4.
    const std::string decomposedE = "e\xCC\x81.jpg";
    const std::string composedA = "\xC3\xA4.jpg";
    for (const std::string& name : {decomposedE, std::string("f.jpg"), composedA}) {
        writeFile(folder / name, "x");
    }
    EXPECT_EQ(FolderListing(folder).text(true, false),
              "f.jpg\r\n" + composedA + "\r\n" + decomposedE + "\r\n");
}

// unchanged only fixes the time zone; german also tries to switch the process locale.
enum class Locale { unchanged, german };

// Sets a fixed time zone and, when asked, a non-English process locale for one
// test, and puts back the previous ones. German is compiled into a private
// folder when the system has not generated it; failing that, C.UTF-8 is used.
class ForeignLocaleAndZone {
public:
    // The earlier TZ is kept so the destructor can put it back; tzset makes the C time functions
    // read the new zone at once.
    ForeignLocaleAndZone(const char* zone, Locale locale) {
        if (const char* old = std::getenv("TZ")) {
            previousZone = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
        // Returning here still leaves the destructor to reset the locale to C and unset LOCPATH.
        if (locale == Locale::unchanged) {
            return;
        }
        german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        // The compiled locale goes into the private temporary folder, and LOCPATH points the C
        // library there before setlocale is tried a second time.
        if (!german &&
            runCommand("localedef -i de_DE -f UTF-8 " + shellQuote((locales.path() / "de_DE.UTF-8").string()))
                    .status == 0) {
            ::setenv("LOCPATH", locales.path().c_str(), 1);
            german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
        // Without German the test still runs under a UTF-8 locale other than the default C.
        if (!german) {
            std::setlocale(LC_ALL, "C.UTF-8");
        }
    }
    // The locale is put back to C, not to whatever it was before, while TZ is restored or unset as
    // it was found.
    ~ForeignLocaleAndZone() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        if (previousZone) {
            ::setenv("TZ", previousZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // The process locale's own abbreviation of March.
    static std::string localMarch() {
        std::tm march{};
        // tm_mon counts from zero, so 2 is March; %b gives the locale's abbreviated month name.
        march.tm_mon = 2;
        march.tm_mday = 1;
        char text[32] = {};
        std::strftime(text, sizeof text, "%b", &march);
        return text;
    }

    bool german = false;

private:
    // The compiled locale lives in this folder, which is removed when the object is destroyed.
    TempDirectory locales{"pellicor-locale"};
    std::optional<std::string> previousZone;
};

// mktime reads the fields as local time in the current TZ; tm_isdst of -1 lets it decide summer
// time, so 2021-10-12 23:59 under CEST is two hours ahead of UTC.
std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

void setModified(const fs::path& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW sets the times of a symbolic link itself rather than of its target.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(FolderListingTest, listLinesUseEnglishMonthsAndLocalTimeWhateverTheLocale) {
    // Central European time with its summer time: UTC would be one or two hours off.
    ForeignLocaleAndZone foreign("CET-1CEST,M3.5.0,M10.5.0/3", Locale::german);
    // The German locale must really be in force, otherwise the English months below would prove
    // nothing.
    if (foreign.german) {
        ASSERT_EQ(ForeignLocaleAndZone::localMarch(), "M\xC3\xA4r") << "the locale is not German";
    } else {
        std::cout << "note: no German locale could be made; running under C.UTF-8\n";
    }
    struct Case {
        std::string name;
        std::size_t size;
        std::time_t modified;
        std::string line;
    };
    // Permissions, link count, owner and group are fixed text, whatever the file's real ones; the
    // size follows with no padding.
    const std::string prefix = "-rw-r--r--   1 ftp      ftp      ";
    const std::vector<Case> cases = {
        {"IMG_0001.JPG", 2048, localTime(2024, 1, 5, 14, 3), prefix + "2048 Jan 05 14:03 IMG_0001.JPG\r\n"},
        {"IMG_0002.JPG", 0, localTime(2023, 3, 9, 8, 7), prefix + "0 Mar 09 08:07 IMG_0002.JPG\r\n"},
        {"IMG_0003.JPG", 7, localTime(2022, 5, 21, 0, 0), prefix + "7 May 21 00:00 IMG_0003.JPG\r\n"},
        {"IMG_0004.JPG", 123456, localTime(2021, 10, 12, 23, 59),
         prefix + "123456 Oct 12 23:59 IMG_0004.JPG\r\n"},
        // The year is never shown, however old the file.
        {"IMG_0005.JPG", 1, localTime(1999, 12, 24, 18, 30), prefix + "1 Dec 24 18:30 IMG_0005.JPG\r\n"},
    };
    // The expected lines are joined in writing order, which is also the listing's name order.
    std::string expected;
    for (const Case& c : cases) {
        writeFile(folder / c.name, std::string(c.size, 'x'));
        setModified(folder / c.name, c.modified);
        expected += c.line;
    }
    EXPECT_EQ(FolderListing(folder).text(false, false), expected);
}

// The dangling link is listed too. Its size of 11 and the other link's size of 10 are the lengths
// of their target names, and the February times come from the links, not from the June target.
TEST_F(FolderListingTest, symbolicLinkIsListedWithItsOwnAttributes) {
    ForeignLocaleAndZone zone("UTC0", Locale::unchanged);
    writeFile(folder / "target.bin", std::string(5000, 'x'));
    setModified(folder / "target.bin", localTime(2024, 6, 1, 12, 0));
    fs::create_symlink("target.bin", folder / "link.jpg");
    fs::create_symlink("nowhere.jpg", folder / "dangling.jpg");
    for (const char* name : {"link.jpg", "dangling.jpg"}) {
        setModified(folder / name, localTime(2024, 2, 3, 4, 5));
    }
    const std::string prefix = "-rw-r--r--   1 ftp      ftp      ";
    EXPECT_EQ(FolderListing(folder).text(false, false),
              prefix + "11 Feb 03 04:05 dangling.jpg\r\n" + prefix + "10 Feb 03 04:05 link.jpg\r\n");
}

TEST_F(FolderListingTest, entryWhoseAttributesCannotBeReadShowsSizeZeroAndTheCurrentTime) {
    // A folder path just short of PATH_MAX: the folder can be read, but the
    // path of an entry in it is too long for lstat (ENAMETOOLONG).
    const std::size_t folderLength = 4000;
    fs::path deep = folder;
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Parts of up to 200 bytes are added until the path is exactly 4000 bytes long; the last part
    // is shortened to fit.
    while (folderLength - deep.string().size() > 1) {
        // Each part costs its length and a slash.
        std::string part(std::min<std::size_t>(200, folderLength - deep.string().size() - 1), 'd');
        ASSERT_EQ(::mkdirat(directory.get(), part.c_str(), 0755), 0) << std::strerror(errno);
        // Descending through a descriptor with openat keeps each call's own path short, so
        // building the deep folder never hits the limit the test relies on.
        directory.reset(::openat(directory.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(directory);
        deep /= part;
    }
    // The entry name is 158 bytes, so folder, slash and name together reach 4159 bytes, over
    // PATH_MAX.
    const std::string name = "IMG_" + std::string(150, 'x') + ".JPG";
    {
        FileDescriptor file(::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(file);
        // Four bytes are written, so the expected size of 0 shows the attributes were not read.
        ASSERT_EQ(::write(file.get(), "abcd", 4), 4);
    }
    auto now = [] {
        std::time_t t = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, "%b %d %H:%M", &local);
        return std::string(text);
    };

    // The minute may roll over while the listing is made, so the current time is taken before and
    // after and either is accepted.
    const std::string before = now();
    const std::string line = FolderListing(deep).text(false, false);
    const std::string after = now();

    const std::string prefix = "-rw-r--r--   1 ftp      ftp      0 ";
    const std::string end = " " + name + "\r\n";
    EXPECT_TRUE(line == prefix + before + end || line == prefix + after + end) << line;
}

TEST_F(FolderListingTest, sizeAndModificationTimeOfAnAcceptedPhotoOnly) {
    writeFile(folder / "IMG_0001.JPG", std::string(2048, 'x'));
    // No zone is set here, so the expected text shows the time given in UTC whatever TZ is.
    setModified(folder / "IMG_0001.JPG", 1'704'463'380); // 2024-01-05 14:03:00 UTC
    writeFile(folder / "DSC_0001.NEF", std::string(7, 'x'));
    writeFile(folder / "notes.txt", "x");
    // The link has an accepted photo name although its target does not.
    fs::create_symlink("notes.txt", folder / "link.jpg");
    setModified(folder / "link.jpg", 1'704'463'380);
    FolderListing listing(folder);

    struct Row {
        std::string name;
        bool acceptRAW;
        std::optional<std::string> size;
        std::optional<std::string> modified;
    };
    const std::vector<Row> rows = {
        {"IMG_0001.JPG", false, "2048", "20240105140300"},
        {"DSC_0001.NEF", true, "7", std::nullopt},
        {"DSC_0001.NEF", false, std::nullopt, std::nullopt},
        {"notes.txt", true, std::nullopt, std::nullopt},
        {"IMG_0002.JPG", false, std::nullopt, std::nullopt},
        // The link's own attributes: its length is that of its target's name.
        {"link.jpg", false, "9", "20240105140300"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(listing.size(row.name, row.acceptRAW), row.size);
        // The RAW file accepted with a size has no expected time, so only its size is checked.
        if (row.modified) {
            EXPECT_EQ(listing.modificationTime(row.name, row.acceptRAW), row.modified);
        } else if (!row.size) {
            EXPECT_EQ(listing.modificationTime(row.name, row.acceptRAW), std::nullopt);
        }
    }
}

} // namespace
