#pragma once

#include "model/SettingsFileSystem.h"
#include "model/SettingsText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrava::model {

// Writes and reads one instance's settings file with its two companions, named by appending to
// the whole path: ".NEW" (the new text while it is written) and ".bak" (the previous file while
// the new one takes its place).
//
// A save never leaves a settings file that is partly written: the new text goes to ".NEW" and is
// made durable, the old file gets the second name ".bak", ".NEW" is renamed over the file (an
// atomic replacement), the folder is made durable, and only then is ".bak" removed. A crash at
// any step leaves the file with the complete old or the complete new text.
class SettingsFile {
public:
    static constexpr std::size_t maxPathChars = 385;
    // Far above any real settings file (about 100 kB): the most that a whole-file copy reads (the
    // copy of the old file where hard links fail, the initial settings). Loading reads line by line.
    static constexpr std::size_t maxFileBytes = 8u << 20;

    struct SaveResult {
        bool ok = true;
        bool written = false;  // false for an empty path: nothing to do
        std::string problem;   // what failed, for the log, when !ok
    };

    struct LoadResult {
        bool loaded = false;      // a usable file (a key line of a setting) was parsed
        bool fromBackup = false;  // ... and it was the ".bak" file
        std::string setAside;     // where an unusable settings file was moved; empty otherwise
        std::string problem;      // an unusable file that exists, for the log; empty otherwise
    };

    // `now` names the moment a file is set aside (seconds since 1970).
    explicit SettingsFile(SettingsFileSystem& fileSystem = posixSettingsFileSystem(),
                          std::function<std::int64_t()> now = {})
        : fs(fileSystem), now(std::move(now)) {}

    // Refused (not ok, nothing touched) for a path whose unusable file could not be set aside.
    SaveResult save(const std::string& path, std::string_view text);
    // Parses the file line by line, keeping the lines the filter keeps (every line without one).
    // A file is usable when it holds a key line the filter counts as a setting. An unusable
    // regular file is never written over: it is renamed to unreadableName() and the ".bak" file
    // is read instead; when the rename fails, later saves to the path are refused.
    LoadResult load(const std::string& path, SectionMap& sections, const KeyFilter& filter = {});

    static std::string newPath(const std::string& path) { return path + ".NEW"; }
    static std::string backupPath(const std::string& path) { return path + ".bak"; }
    // "<path>.unreadable-YYYYMMDD-HHMM" in local time.
    static std::string unreadableName(const std::string& path, std::int64_t secondsSince1970);

private:
    int keepBackup(const std::string& path, const std::string& backup);
    // 0, or the error of reading it (ENODATA: no key line of a setting).
    int parseFile(const std::string& path, SectionMap& sections, const KeyFilter& filter);
    // Renames the unusable file to a free name; 0 and the name, or the rename's error.
    int setAside(const std::string& path, std::string& aside);

    SettingsFileSystem& fs;
    std::function<std::int64_t()> now;
    std::string keptOff;  // the path of an unusable file that stayed in place
};

}  // namespace kestrava::model
