/*
 * Parses an update body made of slash-ended groups of comma-separated integers and hands each
 * complete group to a callback, counting bad characters; bodyOf cuts the body from the path and
 * diagnostic turns the count into a log line.
 */
#include "web/UpdateBody.h"
#include "web/RequestExcerpt.h"

#include <cstdio>

namespace kestrava::web {

namespace {

// The value of a digit in the current mode, or -1 when the character is none.
int digitValue(char c, bool hexadecimal) {
    // Only uppercase A-F count as hex digits; lowercase letters are bad characters.
    if (c >= '0' && c <= '9') return c - '0';
    if (hexadecimal && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

UpdateBody::Result UpdateBody::read(std::string_view body, const GroupHandler& onGroup) {
    Result result;
    numbers.fill(0);
    int index = 0;
    // The first number of a group is hex, the ones after a comma decimal.
    bool hexadecimal = true;
    bool negative = false;
    bool groupBad = false;
    // A NUL byte ends the body like its end; text after the last '/' is never handed on.
    for (std::size_t i = 0; i < body.size() && body[i] != '\0'; ++i) {
        const char c = body[i];
        const int digit = digitValue(c, hexadecimal);
        if (c == '-') {
            // A '-' anywhere in the number makes the following digits subtract.
            negative = true;
        } else if (digit >= 0) {
            const std::uint32_t base = hexadecimal ? 16u : 10u;
            std::uint32_t& n = numbers[static_cast<std::size_t>(index)];
            // Unsigned arithmetic wraps and the slots are read back as int32, so "1A,-5/" gives 26
            // and -5.
            n = negative ? n * base - static_cast<std::uint32_t>(digit) : n * base + static_cast<std::uint32_t>(digit);
        } else if (c == ',' && index + 1 < maxNumbers) {
            ++index;
            numbers[static_cast<std::size_t>(index)] = 0;
            hexadecimal = false;
            negative = false;
        } else if (c == '/') {
            // A group with a bad character in it is dropped whole: read as far as it goes, a
            // switch set to "abc" would read as off.
            if (!groupBad) {
                ++result.groups;
                const auto* values = reinterpret_cast<const std::int32_t*>(numbers.data());
                onGroup(std::span<const std::int32_t>(values, static_cast<std::size_t>(index) + 1));
            }
            // Only slot 0 is cleared; later slots are zeroed as commas reach them.
            numbers[0] = 0;
            index = 0;
            hexadecimal = true;
            negative = false;
            groupBad = false;
        } else {
            // firstBad keeps the position of the first bad character in the whole body.
            if (result.badCharacters == 0) result.firstBad = i;
            ++result.badCharacters;
            groupBad = true;
        }
    }
    return result;
}

std::string_view UpdateBody::bodyOf(std::string_view path) {
    constexpr std::size_t prefix = 7;  // "/update"
    // E.g. "/update12/5,3/" gives "5,3/"; a path with no '/' after the prefix gives an empty body.
    if (path.size() <= prefix) return {};
    const std::size_t slash = path.find('/', prefix);
    return slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
}

std::string UpdateBody::diagnostic(std::string_view body, const Result& result) {
    std::string line = "Bad character in string - ";
    // A firstBad past the body, as when nothing was bad, excerpts nothing.
    const std::string_view rest = result.firstBad < body.size() ? body.substr(result.firstBad) : std::string_view{};
    appendRequestExcerpt(line, rest);
    if (result.badCharacters > 1) line += " (" + std::to_string(result.badCharacters) + " bad characters)";
    return line;
}

}  // namespace kestrava::web
