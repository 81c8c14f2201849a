/*
 * Writes log lines to a file that writeLine replaces whenever a rotation time has passed. To
 * replace it, rotate makes the folder, purges this program's oldest log files while their total
 * exceeds the limit, closes the current file and opens one named from the local time. nextRotation
 * starts at zero, so the first line always rotates. After a successful open, the next rotation is
 * the next 03:00 local time; after a failed one it is reopenDelaySeconds later. The folder limit
 * is read through limitBytes at each purge.
 */
#include "logging/FileLogSink.h"

#include "platform/SystemError.h"

#include <fmt/format.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>


namespace fs = std::filesystem;

namespace kestrava::logging {

namespace {
constexpr std::size_t maxFileNameLength = 254;
constexpr std::int64_t defaultLimitMb = 4096;
constexpr int maxPurgePasses = 100;
}  // namespace

// pathPrefix is built from the member folder, which is declared and so initialised before it.
// Folder "logs" with prefix "kv" gives "logs/kv".
FileLogSink::FileLogSink(const std::atomic<std::int32_t>* folderLimitMb_, std::string folder_, std::string prefix_,
                         const kestrava::platform::SystemClock& clock_)
    : folderLimitMb(folderLimitMb_), clock(clock_), folder(std::move(folder_)), prefix(std::move(prefix_)),
      pathPrefix(folder + "/" + prefix) {}

FileLogSink::~FileLogSink() {
    if (file != nullptr) std::fclose(file);
}

void FileLogSink::flush() {
    if (file != nullptr) std::fflush(file);
}

void FileLogSink::writeLine(const char* line, std::size_t length) {
    // The test is strict and nextRotation starts at 0, so a file is opened before the first line
    // is written.
    const std::int64_t now = clock.now100ns();
    if (now > nextRotation) {
        rotate();
        // The time is read again after rotate, since purging and opening take time. On a failed
        // open, lines are dropped until reopenDelaySeconds have passed.
        const std::int64_t after = clock.now100ns();
        nextRotation = file != nullptr ? nextRotationAfter(after)
                                       : after + reopenDelaySeconds * kestrava::platform::ticksPerSecond;
    }
    if (file != nullptr) std::fwrite(line, 1, length, file);
}

std::int64_t FileLogSink::nextRotationAfter(std::int64_t now) const {
    const std::time_t seconds = static_cast<std::time_t>(now / kestrava::platform::ticksPerSecond);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    // Moves the current local date to 03:00:00 and mktime converts it back. At 01:00 the result is
    // today's 03:00; at 10:00 that moment is past, so one day of ticks is added.
    tm.tm_hour = 3;
    tm.tm_min = 0;
    tm.tm_sec = 0;  // tm_isdst stays that of the current moment
    const std::int64_t t = static_cast<std::int64_t>(std::mktime(&tm)) * kestrava::platform::ticksPerSecond;
    return now < t ? t : t + 86'400 * kestrava::platform::ticksPerSecond;
}

bool FileLogSink::createFolder(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories reports false for a folder that already exists, so success is judged by
    // whether a directory is there afterwards.
    return fs::is_directory(folder, ec);
}

void FileLogSink::rotate() {
    if (!createFolder(folder)) {
        std::fprintf(stderr, "Failed to create folder for log files: %s\n", folder.c_str());
    }
    // Purging runs before the current file is closed, so that file counts toward the total but is
    // never chosen for removal.
    purgeOldFiles();

    std::lock_guard lock(fileMutex);
    if (file != nullptr) {
        std::fputs("Rotating log...\n", file);
        std::fflush(file);
        std::fclose(file);
        file = nullptr;
    }
    const kestrava::platform::LocalTime t = kestrava::platform::toLocalTime(clock.now100ns() / kestrava::platform::ticksPerSecond);
    fileName = fmt::format("{}_{:d}-{:02d}-{:02d}_{:02d}-{:02d}-{:02d}.log", pathPrefix, t.year, t.month, t.day,
                           t.hour, t.minute, t.second);
    // The length is that of the whole path, folder included.
    if (fileName.size() > maxFileNameLength) fileName.resize(maxFileNameLength);
    // Appending, no line-end translation, not inherited by child processes.
    file = std::fopen(fileName.c_str(), "abe");
    // errno is copied before fprintf can change it. file stays null, and writeLine tries again
    // after the delay.
    if (file == nullptr) {
        const int error = errno;
        std::fprintf(stderr, "Failed to open file %s: %d / %s\n", fileName.c_str(), error,
                     kestrava::platform::systemErrorText(error).c_str());
    }
}

std::int64_t FileLogSink::limitBytes() const {
    const std::int64_t mb = folderLimitMb != nullptr ? std::int64_t{folderLimitMb->load()} : defaultLimitMb;
    // MiB to bytes: the default 4096 gives 4294967296. The 64-bit product holds any 32-bit MiB
    // value.
    return mb * 1'048'576;
}

bool FileLogSink::isOwnLogFile(const std::string& name) const {
    const std::string head = prefix + "_";
    // With prefix "kv", a name must start with "kv_", end in ".log" and be longer than both
    // together, so "kv_.log" itself is rejected.
    return name.size() > head.size() + 4 && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - 4, 4, ".log") == 0;
}

void FileLogSink::purgeOldFiles() {
    // Only this program's log files count and only they are removed: the folder may hold other
    // files, and the file still open is never removed.
    const std::uint64_t limit = static_cast<std::uint64_t>(limitBytes());
    // Each pass rescans the folder and removes at most one file, so a purge takes one pass per
    // removed file, up to maxPurgePasses.
    for (int pass = 0; pass < maxPurgePasses; ++pass) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) {
            if (file != nullptr) {
                std::fputs("ERROR: Failed to remove old log files\n", file);
                std::fflush(file);
            }
            return;
        }
        std::uint64_t total = 0;
        bool haveOldest = false;
        fs::file_time_type oldestTime{};
        std::string oldestName;
        std::uint64_t oldestSize = 0;
        for (const fs::directory_entry& entry : it) {
            std::error_code entryError;
            if (!entry.is_regular_file(entryError)) continue;
            const std::string name = entry.path().filename().string();
            if (!isOwnLogFile(name)) continue;
            const std::uint64_t size = entry.file_size(entryError);
            if (entryError) continue;
            const fs::file_time_type modified = entry.last_write_time(entryError);
            if (entryError) continue;
            total += size;
            // The open file is added to total before this skip, so it counts toward the limit but
            // cannot be the oldest.
            if (file != nullptr && entry.path().string() == fileName) continue;
            // Equal modification times go to the smaller name, so the choice does not depend on
            // the order of directory entries.
            if (!haveOldest || modified < oldestTime || (modified == oldestTime && name < oldestName)) {
                haveOldest = true;
                oldestTime = modified;
                oldestName = name;
                oldestSize = size;
            }
        }
        // Stops once the folder is within the limit, or when only the open file is left.
        if (total <= limit || !haveOldest) return;
        if (!fs::remove(fs::path(folder) / oldestName, ec) || ec) {
            if (file != nullptr) {
                std::fprintf(file, "ERROR: Failed to remove old log file: %s\n",
                             kestrava::platform::systemErrorText(ec.value()).c_str());
                std::fflush(file);
            }
            return;
        }
        // Subtracting the removed file ends the loop without another scan: with limit 100, total
        // 130 and oldest 40, 90 remains and the purge stops.
        if (total - oldestSize <= limit) return;
    }
}

}  // namespace kestrava::logging
