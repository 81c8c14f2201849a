#include "model/SettingsFile.h"

#include "platform/SystemError.h"

#include <cerrno>
#include <ctime>

using kestrava::platform::describeSystemError;

namespace kestrava::model {

namespace {

// The files beside the settings file are named without their folder, which the message names
// once already: the message list keeps only the start of a long text.
std::string besideName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string failure(std::string_view what, const std::string& path, int error) {
    return std::string(what) + " \"" + path + "\" failed: " + describeSystemError(error);
}

bool cannotLinkHere(int error) {
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EXDEV || error == EMLINK;
}

}  // namespace

int SettingsFile::keepBackup(const std::string& path, const std::string& backup) {
    // A leftover of an interrupted save would make the link fail.
    if (const int error = fs.remove(backup); error != 0) return error;
    const int error = fs.link(path, backup);
    if (error == 0 || !cannotLinkHere(error)) return error;
    // A file system without hard links: a copy serves as well.
    std::string old;
    if (const int readError = fs.readFile(path, maxFileBytes, old); readError != 0) return readError;
    return fs.writeDurably(backup, old);
}

SettingsFile::SaveResult SettingsFile::save(const std::string& path, std::string_view text) {
    SaveResult result;
    if (path.empty()) return result;
    if (!keptOff.empty() && path == keptOff && fs.kind(path) == SettingsFileSystem::Kind::regularFile) {
        result.ok = false;
        result.problem = "Saving the settings: \"" + path +
                         "\" holds no usable settings and could not be set aside; it is not written over";
        return result;
    }
    if (path.size() > maxPathChars) {
        result.ok = false;
        result.problem = "Saving the settings failed: the path is longer than 385 characters: \"" + path + "\"";
        return result;
    }
    const std::string fresh = newPath(path);
    const std::string backup = backupPath(path);
    auto fail = [&](std::string_view what, const std::string& which, int error) {
        result.ok = false;
        result.problem = failure(what, which, error);
        return result;
    };

    if (const int error = fs.writeDurably(fresh, text); error != 0) {
        fs.remove(fresh);
        return fail("Saving the settings: writing", fresh, error);
    }
    if (fs.kind(path) == SettingsFileSystem::Kind::regularFile) {
        if (const int error = keepBackup(path, backup); error != 0) {
            return fail("Saving the settings: keeping the old file as", backup, error);
        }
    }
    if (const int error = fs.rename(fresh, path); error != 0) {
        return fail("Saving the settings: replacing", path, error);
    }
    result.written = true;
    if (const int error = fs.syncFolderOf(path); error != 0) {
        return fail("Saving the settings: making the folder entry durable for", path, error);
    }
    fs.remove(backup);
    return result;
}

int SettingsFile::parseFile(const std::string& path, SectionMap& sections, const KeyFilter& filter) {
    SectionMap parsed;
    IniReader reader(parsed, filter);
    if (const int error = fs.readPieces(path, [&](std::string_view piece) { reader.feed(piece); }); error != 0) {
        return error;
    }
    reader.finish();
    if (reader.settingLines() == 0) return ENODATA;
    sections = std::move(parsed);
    return 0;
}

std::string SettingsFile::unreadableName(const std::string& path, std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm local{};
    char stamp[32] = "00000000-0000";
    if (::localtime_r(&t, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
    return path + ".unreadable-" + stamp;
}

int SettingsFile::setAside(const std::string& path, std::string& aside) {
    const std::string base = unreadableName(path, now ? now() : static_cast<std::int64_t>(std::time(nullptr)));
    // Never over an earlier file set aside in the same minute.
    aside = base;
    for (int n = 2; fs.kind(aside) != SettingsFileSystem::Kind::missing; ++n) {
        if (n > 99) return EEXIST;
        aside = base + "-" + std::to_string(n);
    }
    return fs.rename(path, aside);
}

SettingsFile::LoadResult SettingsFile::load(const std::string& path, SectionMap& sections, const KeyFilter& filter) {
    LoadResult result;
    if (path.empty()) return result;
    const int error = parseFile(path, sections, filter);
    if (error == 0) {
        result.loaded = true;
        return result;
    }
    // Kept out of the way before anything else can write over it; a folder or a FIFO in its
    // place is no settings text, and a save fails on it or replaces it without loss.
    std::string asideNote;
    if (error != ENOENT && fs.kind(path) == SettingsFileSystem::Kind::regularFile) {
        std::string aside;
        if (const int asideError = setAside(path, aside); asideError == 0) {
            result.setAside = aside;
            asideNote = "; it was set aside as \"" + besideName(aside) + "\"";
        } else {
            keptOff = path;
            asideNote = "; setting it aside as \"" + besideName(aside) + "\" failed (" + describeSystemError(asideError) +
                        "), so the settings are not saved over it until it is moved away";
        }
    }
    const std::string backup = backupPath(path);
    const int backupError = parseFile(backup, sections, filter);
    result.loaded = backupError == 0;
    result.fromBackup = result.loaded;
    // A first start has neither file: nothing to say. Otherwise say what was not usable.
    if (error != ENOENT) {
        result.problem = error == ENODATA ? "The settings file \"" + path + "\" holds no settings"
                                          : failure("Reading the settings file", path, error);
        result.problem += asideNote;
        result.problem += result.loaded ? "; the settings of \"" + besideName(backup) + "\" are used"
                                        : "; the default settings are used";
    } else if (result.loaded) {
        result.problem = "The settings file \"" + path + "\" is missing; the settings of \"" + besideName(backup) + "\" are used";
    }
    return result;
}

}  // namespace kestrava::model
