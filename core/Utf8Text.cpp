/*
 * UTF-8 helpers over utf8proc: repaired makes any bytes valid UTF-8, prefixOfCharacters cuts text
 * after a number of grapheme clusters, and composed normalises to NFC. The functions share no
 * state.
 */
#include "core/Utf8Text.h"

#include <utf8proc.h>

#include <cstdlib>

namespace Utf8Text {

std::string repaired(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(bytes.size());
    while (remaining > 0) {
        utf8proc_int32_t codepoint = 0;
        utf8proc_ssize_t length = utf8proc_iterate(data, remaining, &codepoint);
        // utf8proc_iterate rejected the sequence at this byte. One U+FFFD replaces only this byte
        // and decoding resumes at the next, so C3 41 becomes U+FFFD followed by A.
        if (length <= 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            ++data;
            --remaining;
            continue;
        }
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        data += length;
        remaining -= length;
    }
    return out;
}

std::string prefixOfCharacters(std::string_view text, std::size_t count) {
    const auto* data = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t remaining = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    std::size_t characters = 0;
    std::size_t offset = 0;
    while (remaining > 0) {
        utf8proc_int32_t codepoint = 0;
        utf8proc_ssize_t length = utf8proc_iterate(data + offset, remaining, &codepoint);
        // The bad byte takes part in the break rules as U+FFFD, but the original byte is what goes
        // into the returned prefix.
        if (length <= 0) {
            length = 1;
            codepoint = 0xFFFD;
        }
        // A cluster starts at the first code point and at each break, and the cut falls where
        // cluster count+1 would start. For count 1 on e, U+0301, x, the cut returns e plus the
        // accent (3 bytes). Count 0 gives an empty string.
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, codepoint, &state)) {
            if (characters == count) {
                return std::string(text.substr(0, offset));
            }
            ++characters;
        }
        previous = codepoint;
        offset += static_cast<std::size_t>(length);
        remaining -= length;
    }
    return std::string(text);
}

std::string composed(std::string_view text) {
    utf8proc_uint8_t* result = nullptr;
    utf8proc_ssize_t length = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
        &result, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative length is a utf8proc error such as invalid UTF-8. On success utf8proc allocated
    // the result with malloc, which is why it is freed with std::free.
    if (length < 0) {
        return std::string(text);
    }
    std::string out(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
    std::free(result);
    return out;
}

} // namespace Utf8Text
