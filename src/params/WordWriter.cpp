/*
 * Serialises values into 16-bit words and emits them as low-byte-first bytes. Text is cut at a
 * zero byte, converted by clientText, then packed two bytes per word behind a byte-count word.
 */
#include "params/WordWriter.h"

#include "params/ClientText.h"

#include <string>

namespace kestrava::params {

void WordWriter::text(std::string_view chars, std::size_t maxChars) {
    if (const std::size_t zero = chars.find('\0'); zero != std::string_view::npos) chars = chars.substr(0, zero);
    const std::string utf8 = clientText(chars, maxChars);
    const std::size_t n = utf8.size();
    word(static_cast<std::uint32_t>(n));
    // An odd byte count pads the last word's low byte with 0. If the UTF-8 is "abc", the words are
    // 3, 0x6162 and 0x6300.
    for (std::size_t k = 0; 2 * k < n; ++k) {
        const auto high = static_cast<unsigned char>(utf8[2 * k]);
        const unsigned char low = (2 * k + 1 < n) ? static_cast<unsigned char>(utf8[2 * k + 1]) : 0;
        word((static_cast<std::uint32_t>(high) << 8) | low);
    }
}

void WordWriter::patch32(std::size_t at, std::uint32_t value) {
    // Writes nothing unless both word at and word at+1 already exist.
    if (at + 1 >= words.size()) return;
    words[at] = static_cast<std::uint16_t>(value & 0xffffu);
    words[at + 1] = static_cast<std::uint16_t>(value >> 16);
}

std::vector<std::uint8_t> WordWriter::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(words.size() * 2);
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w & 0xffu));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

}  // namespace kestrava::params
