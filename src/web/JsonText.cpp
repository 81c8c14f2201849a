/*
 * Text helpers for the JSON interface. The escaper writes a string's inside for a reply, and the
 * two number readers check and read the ids and values a client sends. The escaper decides once
 * per text whether the bytes are UTF-8, before escaping any of them.
 */
#include "web/JsonText.h"

#include "params/ClientText.h"

#include <limits>

namespace kestrava::web {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

}  // namespace

void JsonText::appendEscaped(std::string& out, std::string_view text) {
    const bool utf8 = params::isValidUtf8(text);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hexDigits[c >> 4];
                    out += hexDigits[c & 0xF];
                } else if (c >= 0x80 && !utf8) {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    out += ch;
                }
        }
    }
}

std::string JsonText::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text);
    return out;
}

namespace {
// Space and the range \t through \r, which covers \t, \n, \v, \f and \r.
bool isNumberBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

// " -12 " and "+7" pass; "-", "" and "1 2" fail.
bool JsonText::isWholeInteger(std::string_view text) {
    while (!text.empty() && isNumberBlank(text.back())) text.remove_suffix(1);
    std::size_t i = 0;
    while (i < text.size() && isNumberBlank(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

std::int64_t JsonText::readInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isNumberBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulated negatively, so that the lowest value is reachable.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (saturated) continue;
        // This holds when value*10-digit would fall below lowest, so no step overflows. Later
        // digits are skipped once the value is saturated.
        if (value < (lowest + digit) / 10) {
            saturated = true;
            value = lowest;
        } else {
            value = value * 10 - digit;
        }
    }
    if (negative) return value;
    // A positive text can reach lowest exactly, e.g. "9223372036854775808". Negating it would
    // overflow, so the maximum is returned.
    if (value == lowest) return std::numeric_limits<std::int64_t>::max();
    return -value;
}

}  // namespace kestrava::web
