#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Utf8Text {

// The bytes as valid UTF-8: every invalid sequence becomes U+FFFD.
std::string repaired(std::string_view bytes);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string prefixOfCharacters(std::string_view text, std::size_t count);

// Canonical composition (NFC); the input unchanged if it is not valid UTF-8.
std::string composed(std::string_view text);

} // namespace Utf8Text
