#pragma once

#include <array>
#include <cstdint>
#include <string>

// A random (version 4) UUID. Its text is the canonical upper-case form,
// 36 characters in groups 8-4-4-4-12, as used in temporary file names.
class Uuid {
public:
    static Uuid random();

    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return value; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> value{};
};
