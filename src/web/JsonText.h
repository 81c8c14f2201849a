#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava::web {

// Texts between the "/json" interface and the parameter model. A JSON reply is UTF-8 and a remote
// client sends UTF-8, which the model keeps as it is; the model's older texts may be Latin-1
// (see params/ClientText).
class JsonText {
public:
    // Appends `text` as the inside of a JSON string: '"' and '\' escaped, control characters as
    // \b \f \n \r \t or \u00XX; a text that is not valid UTF-8 is taken as Latin-1, each byte from
    // 0x80 on as the UTF-8 form of that character.
    static void appendEscaped(std::string& out, std::string_view text);
    static std::string escaped(std::string_view text);

    // A signed decimal number as a client writes it: white space first, one sign, then digits up
    // to the first other character; no digits read as 0. Values beyond the 64-bit range stop at
    // its ends, so every later range test sees a number at least as far out as the one written.
    static std::int64_t readInteger(std::string_view text);
    // Whether the whole text is one such number: white space, one sign, at least one digit and
    // nothing after the digits but white space. A value a client sends must be one, or it is
    // refused rather than read as far as it goes.
    static bool isWholeInteger(std::string_view text);
};

}  // namespace kestrava::web
