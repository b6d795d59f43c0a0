#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

// A read-only, private memory mapping of a whole file, unmapped when the
// owner goes. An empty file maps to an empty buffer. Move-only.
class MappedFile {
public:
    // Nothing when the file cannot be opened, measured or mapped.
    static std::optional<MappedFile> open(const std::filesystem::path& path);

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    std::span<const std::uint8_t> bytes() const {
        return {static_cast<const std::uint8_t*>(address), length};
    }

private:
    MappedFile(void* address, std::size_t length)
        : address(address)
        , length(length) {}
    void unmap();

    void* address = nullptr;
    std::size_t length = 0;
};
