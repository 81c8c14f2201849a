/*
 * Converts settings between values and their INI text. Backslash and line feed are escaped so that
 * each value stays on one line. writeIniSections writes sections with CRLF line ends and skips
 * sections that hold no keys. IniReader accepts bytes in pieces of any size, splits them into
 * lines of at most maxLinePiece bytes, and files each key line under the current section through
 * an optional filter.
 */
#include "model/SettingsText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kestrava::model {

void escapeSettingValue(std::string& text) {
    // Text containing neither character is left unchanged, which avoids building a copy.
    if (text.find_first_of("\\\n") == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    text.swap(out);
}

void unescapeSettingValue(std::string& text) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < text.size(); ++from) {
        char c = text[from];
        // A backslash followed by any character other than n or another backslash, or standing
        // last in the text, is kept as it is.
        if (c == '\\' && from + 1 < text.size()) {
            const char next = text[from + 1];
            if (next == 'n') {
                c = '\n';
                ++from;
            } else if (next == '\\') {
                ++from;
            }
        }
        // The write position never passes the read position, so the text can be rewritten in
        // place.
        text[to++] = c;
    }
    text.resize(to);
}

void writeIniSections(std::string& out, const SectionMap& sections) {
    out.clear();
    for (const auto& [section, keys] : sections) {
        if (keys.empty()) continue;
        out += '[';
        out += section;
        out += "]\r\n";
        for (const auto& [key, value] : keys) {
            out += key;
            out += '=';
            out += value;
            out += "\r\n";
        }
    }
}

void IniReader::takeLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
        const std::size_t close = line.find(']', 1);
        // A header without a closing bracket sends the keys that follow it to the unnamed section.
        section = close == std::string_view::npos ? std::string() : std::string(line.substr(1, close - 1));
        return;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    // Without a filter every key line counts as a setting; a dropped line is not counted at all.
    const KeyUse use = filter ? filter(section, key) : KeyUse::setting;
    if (use == KeyUse::drop) return;
    sections[section][std::string(key)] = std::string(line.substr(equals + 1));
    ++keyLines_;
    if (use == KeyUse::setting) ++settingLines_;
}

void IniReader::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        // One piece: up to and including a line feed, at most maxLinePiece bytes.
        const std::size_t room = maxLinePiece - pending.size();
        const std::size_t feedAt = bytes.substr(0, room).find('\n');
        // If maxLinePiece were 8, with nothing pending and the input "abcdefghij" with no line
        // feed, room is 8 and length is 8, so the piece counts as complete. "abcdefgh" is taken as
        // one line, and "ij" becomes pending.
        const std::size_t length = feedAt != std::string_view::npos ? feedAt + 1 : std::min(room, bytes.size());
        const bool complete = feedAt != std::string_view::npos || length == room;
        // A complete piece with nothing pending is taken straight from the input without copying;
        // any other piece is joined to the pending start of its line.
        if (complete && pending.empty()) {
            takeLine(bytes.substr(0, length));
        } else {
            pending.append(bytes.substr(0, length));
            if (complete) {
                takeLine(pending);
                pending.clear();
            }
        }
        bytes.remove_prefix(length);
    }
}

void IniReader::finish() {
    // A last line that has no line feed is still taken.
    if (pending.empty()) return;
    takeLine(pending);
    pending.clear();
}

std::size_t parseIniText(std::string_view text, SectionMap& sections) {
    IniReader reader(sections);
    reader.feed(text);
    reader.finish();
    return reader.keyLines();
}

float settingsFileVersion(const SectionMap& sections) {
    const auto s = sections.find(std::string(versionSection));
    if (s == sections.end()) return 0.0f;
    const auto k = s->second.find(std::string(versionKey));
    if (k == s->second.end()) return 0.0f;
    std::string_view v = k->second;
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())) != 0) v.remove_prefix(1);
    // from_chars accepts neither leading spaces nor a plus sign, so both are removed first; any
    // text that does not parse gives 0.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    if (ec != std::errc() || end == v.data()) return 0.0f;
    return static_cast<float>(value);
}

bool unescapesTextValues(float version) { return version == 0.0f || version >= 9.7f; }

}  // namespace kestrava::model
