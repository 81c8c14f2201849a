/*
 * Pulls the JSON text out of a "/json/..." path, URL-decodes it in place, and scans it as nested
 * objects without building a tree. The outer object's keys are parameter ids, and each id's inner
 * object carries that parameter's members. Each inner object is handed to a handler when it
 * closes. The scan and the handler write into one JsonReply between open and close. Errors go into
 * the reply as quoted words. The first error and its offset are kept in Result, and diagnostic
 * turns them into one log line. The member arrays and per-depth flags live in the object between
 * calls, and parse resets them at the start.
 */
#include "web/JsonRequest.h"
#include "web/RequestExcerpt.h"

#include "web/JsonText.h"

#include <algorithm>
#include <cstdio>

namespace kestrava::web {

namespace {

constexpr std::string_view jsonPrefix = "/json";

// A character that is not a hex digit counts as 0, so "%G1" decodes to the byte 0x01.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

std::string quoted(std::string_view word) {
    std::string text = "\"";
    text += word;
    text += '"';
    return text;
}

}  // namespace

// The text after the first '/' that follows "/json". For example, "/json/%7B" gives "%7B".
// "/json", "/json/" and "/jsonx" each give an empty view.
std::string_view JsonRequest::bodyOf(std::string_view path) {
    if (path.size() <= jsonPrefix.size()) return {};
    const std::size_t slash = path.find('/', jsonPrefix.size());
    return slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
}

// Decodes in place: the write position never passes the read position, so one buffer is enough.
// The new length is returned for the caller to cut to. "%7B%22a%22+1" becomes `{"a" 1` and the
// length drops from 12 to 6.
std::size_t JsonRequest::urlDecode(char* text, std::size_t length) {
    std::size_t in = 0;
    std::size_t out = 0;
    while (in < length) {
        const char c = text[in];
        // A '%' in the last position is copied as it is. With only one character after it, that
        // digit gives the high half of the byte, and the step of 3 ends the loop.
        if (c == '%' && in + 1 < length) {
            int value = hexValue(text[in + 1]) << 4;
            if (in + 2 < length) value |= hexValue(text[in + 2]);
            text[out++] = static_cast<char>(value);
            in += 3;
        } else {
            text[out++] = c == '+' ? ' ' : c;
            ++in;
        }
    }
    return out;
}

JsonRequest::Result JsonRequest::parse(std::string_view body, JsonReply& reply, const ObjectHandler& onObject) {
    // Anything from the first NUL on, such as a NUL decoded from "%00", is not scanned.
    if (const std::size_t zero = body.find('\0'); zero != std::string_view::npos) body = body.substr(0, zero);
    Result result;
    // Only the first error and its offset are kept. fail also writes each error word into the
    // reply.
    auto note = [&](std::string_view word, std::size_t at) {
        if (result.error.empty()) {
            result.error = word;
            result.errorAt = at;
        }
    };
    auto fail = [&](std::string_view word, std::size_t at) {
        reply.entry(quoted(word));
        note(word, at);
    };

    clearMembers();
    colonSeen.fill(false);
    memberIndex.fill(0);
    reply.open();
    int depth = 0;
    std::optional<std::string_view> idText;
    bool stop = false;
    bool endNow = false;
    std::size_t i = 0;
    while (i < body.size() && !stop && !endNow) {
        const std::size_t at = i;
        const char c = body[i++];
        switch (c) {
            case '{':
                if (++depth > maxDepth) {
                    fail("ERROR_TOO_MANY_OPENING_BRACKETS", at);
                    stop = true;
                    depth = maxDepth;
                } else if (depth == 2) {
                    clearMembers();
                }
                colonSeen[static_cast<std::size_t>(depth)] = false;
                memberIndex[static_cast<std::size_t>(depth)] = 0;
                break;
            case '}':
                if (--depth < 0) {
                    fail("ERROR_TOO_MANY_CLOSING_BRACKETS", at);
                    depth = 0;
                    endNow = true;
                } else if (depth == 1) {
                    // A '}' back to depth 1 closes one id's object. For `{"5":{"new_value":"7"}}`,
                    // "5" becomes idText and members[0] holds key "new_value" with value "7". This
                    // brace calls onObject(reply, 5, "7"), and the last brace returns to depth 0
                    // with no error.
                    if (!idText) {
                        fail("ERROR_NO_ID_SENT", at);
                        endNow = true;
                        break;
                    }
                    std::optional<std::string_view> newValue;
                    for (const Member& m : members) {
                        // The members are read up to the first one without a key. "forced" is
                        // passed over, and "new_value" gives the value.
                        if (!m.key) break;
                        if (*m.key == "forced") continue;
                        if (*m.key == "new_value") {
                            newValue = m.value;
                            continue;
                        }
                        std::string entry = "\"UNKNOWN_KEY_RECEIVED\": \"";
                        JsonText::appendEscaped(entry, *m.key);
                        entry += '"';
                        reply.entry(entry);
                        note("UNKNOWN_KEY_RECEIVED", at);
                        // stop ends the scan after this object, but the handler below still runs
                        // for it.
                        stop = true;
                    }
                    onObject(reply, JsonText::readInteger(*idText), newValue);
                    idText.reset();
                }
                break;
            case ',': {
                const auto d = static_cast<std::size_t>(depth);
                if (!colonSeen[d]) {
                    fail("ERROR_COMMA_FOUND_BEFORE_VALUE_FOR_KEY", at);
                    stop = true;
                }
                colonSeen[d] = false;
                // After the last member slot, further members keep overwriting that slot.
                memberIndex[d] = std::min(memberIndex[d] + 1, maxMembers - 1);
                break;
            }
            case ':': {
                const auto d = static_cast<std::size_t>(depth);
                if (colonSeen[d]) {
                    fail("ERROR_SEMICOLON_FOUND_WITHOUT_KEY", at);
                    stop = true;
                }
                colonSeen[d] = true;
                break;
            }
            // A backslash does not escape a quote: the text ends at the next '"'. Strings at depth
            // 0 or deeper than 2 are read past and dropped.
            case '"': {
                const std::size_t close = body.find('"', i);
                if (close == std::string_view::npos) {
                    fail("ERROR_REACHED_END_WITHOUT_CLOSING_QUITE", at);
                    stop = true;
                    break;
                }
                const std::string_view text = body.substr(i, close - i);
                i = close + 1;
                if (depth == 1) {
                    idText = text;
                } else if (depth == 2) {
                    Member& m = members[static_cast<std::size_t>(memberIndex[2])];
                    (colonSeen[2] ? m.value : m.key) = text;
                }
                break;
            }
            default:
                break;
        }
    }
    reply.close();
    // Unbalanced braces are reported after the reply is closed, at the end offset. An early stop
    // that leaves braces open also ends up here.
    if (depth != 0) {
        reply.entry(quoted("ERROR_NOT_ALL_BRACKETS_MATCHED"));
        note("ERROR_NOT_ALL_BRACKETS_MATCHED", body.size());
    }
    return result;
}

// errorAt at or past the end of the body, as for unmatched brackets, shows "(end of request)" in
// place of an excerpt.
std::string JsonRequest::diagnostic(std::string_view body, const Result& result) {
    std::string line = "Bad /json request: ";
    line += result.error;
    line += " - ";
    const std::string_view rest = result.errorAt < body.size() ? body.substr(result.errorAt) : std::string_view{};
    appendRequestExcerpt(line, rest);
    if (rest.empty()) line += "(end of request)";
    return line;
}

}  // namespace kestrava::web
