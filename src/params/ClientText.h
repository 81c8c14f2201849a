#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrava::params {

// Texts on their way to a browser or remote client, which reads UTF-8. The parameter model holds
// what it was given: UTF-8 from the web pages and from the system (device names), Latin-1 from
// older settings files and Latin-1 clients. A text that is valid UTF-8 goes out as it is; any
// other text is taken as Latin-1 and each byte from 0x80 on goes out as its UTF-8 form.
bool isValidUtf8(std::string_view text);

// The length in bytes of the first sequence at text[i] when it is valid UTF-8, else 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// At most `maxChars` characters of `stored` in UTF-8 (a valid UTF-8 text is cut at a character
// boundary, never inside a sequence).
std::string clientText(std::string_view stored, std::size_t maxChars);

}  // namespace kestrava::params
