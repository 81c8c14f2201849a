/*
 * Checks UTF-8 sequences strictly and cuts a stored text to a number of characters for a client.
 * Text that is not valid UTF-8 has each byte taken as a code point below 256 and re-encoded, so
 * the result is always valid UTF-8.
 */
#include "params/ClientText.h"

#include <cstdint>

namespace kestrava::params {

// Returns the length of the sequence at i, from 1 to 4, or 0 for a bad lead byte, a truncated
// sequence, a bad continuation byte or a forbidden value.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2, code = c & 0x1Fu, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, code = c & 0x0Fu, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, code = c & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        code = (code << 6) | (d & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string clientText(std::string_view stored, std::size_t maxChars) {
    std::string out;
    if (isValidUtf8(stored)) {
        std::size_t end = 0;
        // The whole text passed validation, so no length here is 0. Example: "héllo" with maxChars
        // 2 takes 1 byte plus 2 bytes, so end is 3.
        for (std::size_t chars = 0; end < stored.size() && chars < maxChars; ++chars) {
            end += utf8SequenceLength(stored, end);
        }
        out.assign(stored.substr(0, end));
        return out;
    }
    // maxChars counts bytes here. Each byte from 0x80 up becomes two bytes; for example 0xE9
    // becomes C3 A9.
    const std::string_view cut = stored.substr(0, maxChars);
    out.reserve(cut.size() + 8);
    for (const char ch : cut) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace kestrava::params
