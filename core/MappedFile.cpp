/*
 * Maps a whole file read-only into memory and ties the mapping's lifetime to one owning object.
 * Ownership passes only by move: the moved-from object is left with a null address and zero
 * length, so exactly one object unmaps a given region.
 */
#include "core/MappedFile.h"

#include "core/FileDescriptor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || status.st_size < 0) {
        return std::nullopt;
    }
    auto size = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of zero, so an empty file gets a null address and an empty span
    // without any mapping.
    if (size == 0) {
        return MappedFile(nullptr, 0);
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (address == MAP_FAILED) {
        return std::nullopt;
    }
    return MappedFile(address, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address(std::exchange(other.address, nullptr))
    , length(std::exchange(other.length, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The current mapping is released before the other's is taken over; the self check keeps a
        // self-move from unmapping the region it keeps.
        unmap();
        address = std::exchange(other.address, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    unmap();
}

void MappedFile::unmap() {
    // A null address means nothing is mapped, which covers empty files and moved-from objects.
    if (address != nullptr) {
        ::munmap(address, length);
        address = nullptr;
        length = 0;
    }
}
