#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestrava::model {

// The settings file's text form, knowing nothing of parameters: sections of key=value lines.
//
//   [Section]\r\n          sections and, inside each, keys in unsigned-byte order
//   key=value\r\n          no comments, no blanks around "=", no quoting
//
// std::string compares through char_traits<char>, which orders bytes as unsigned char: exactly
// the file's order ("Key 10" before "Key 2", upper case before lower case, "" first).
using KeyMap = std::map<std::string, std::string>;
using SectionMap = std::map<std::string, KeyMap>;

// A line longer than this is read in pieces, each further piece counting as a line of its own.
inline constexpr std::size_t maxLinePiece = 32'767;

// Text values: "\" becomes "\\", then line feed becomes "\n". Every other byte stays.
void escapeSettingValue(std::string& text);
// The inverse: "\n" gives a line feed, "\\" a backslash, any other backslash stays as it is.
void unescapeSettingValue(std::string& text);

// The whole file text, every line ended by CR LF; sections without keys are left out.
void writeIniSections(std::string& out, const SectionMap& sections);

// What a reader does with a key line.
enum class KeyUse {
    drop,     // not kept
    keep,     // kept, but says nothing about whether the file holds settings
    setting,  // kept and counted: the line gives a value to a setting
};
using KeyFilter = std::function<KeyUse(std::string_view section, std::string_view key)>;

// Parses a file's bytes as they come, piece by piece, into `sections` (later lines replace
// earlier ones of the same section and key). Lines before the first section line, and after a
// section line without "]", belong to the section with the empty name. With a filter only the
// lines it keeps reach the map, so that a huge file of junk never sits in memory: the reader
// holds at most one line piece besides the kept values.
class IniReader {
public:
    explicit IniReader(SectionMap& sections, KeyFilter filter = {}) : sections(sections), filter(std::move(filter)) {}

    void feed(std::string_view bytes);
    // The last line, when the text does not end with a line feed.
    void finish();

    std::size_t keyLines() const { return keyLines_; }          // every kept key line
    std::size_t settingLines() const { return settingLines_; }  // the kept lines counted as settings

private:
    void takeLine(std::string_view line);

    SectionMap& sections;
    KeyFilter filter;
    std::string section;
    std::string pending;  // the start of a line piece, shorter than maxLinePiece
    std::size_t keyLines_ = 0;
    std::size_t settingLines_ = 0;
};

// The whole text at once, every key line kept; returns the number of key lines read.
std::size_t parseIniText(std::string_view text, SectionMap& sections);

inline constexpr std::string_view versionSection = "Preset info";
inline constexpr std::string_view versionKey = "Software version";

// The file version: the number that starts "Software version" in "Preset info"; 0 when the key is
// missing or its value does not start with a number.
float settingsFileVersion(const SectionMap& sections);
// Whether text values of a file of that version are unescaped: version 0 or at least 9.7.
bool unescapesTextValues(float version);

}  // namespace kestrava::model
