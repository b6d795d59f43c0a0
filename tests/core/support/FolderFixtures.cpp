/*
 * Helpers for the folder tests: synthetic JPEG bytes, a sorted listing of a folder, whole-file
 * reads and writes, and a SystemCalls set with chosen calls replaced.
 */
#include "FolderFixtures.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace FolderFixtures {

std::string jpeg(std::size_t size, unsigned variant) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The filler is 1 + (i*31 + variant*7) % 250, which always falls between 1 and 250. For
        // variant 0, byte 1 is 32 and byte 2 is 63.
        bytes[i] = static_cast<char>(1 + (i * 31 + variant * 7) % 250);
    }
    // The size must be at least six, since the markers are written at indexes 0 to 5 and at size-2
    // and size-1.
    bytes[0] = '\xFF';
    bytes[1] = '\xD8';
    bytes[2] = '\xFF';
    bytes[3] = '\xDA';
    bytes[4] = '\x00';
    bytes[5] = '\x02';
    bytes[size - 2] = '\xFF';
    bytes[size - 1] = '\xD9';
    return bytes;
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // The error_code form turns a missing folder into an empty list instead of an exception, and
    // the set sorts the names.
    for (std::filesystem::directory_iterator it(folder, error), last; !error && it != last;
         it.increment(error)) {
        names.insert(it->path().filename().string());
    }
    return {names.begin(), names.end()};
}

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << content;
}

SystemCalls realCallsWith(const std::function<void(SystemCalls&)>& change) {
    SystemCalls calls = SystemCalls::real();
    // `change` edits a copy of the real calls; the real set itself is left as it is.
    change(calls);
    return calls;
}

} // namespace FolderFixtures
