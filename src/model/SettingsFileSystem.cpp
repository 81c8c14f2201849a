/*
 * Implements the settings store's file operations with POSIX calls. Reads go through
 * readRegularFile, which accepts only a regular file and hands 16 KiB pieces to a callback;
 * readFile collects those pieces up to a byte cap, and readPieces passes them on without a cap.
 * Writes create or truncate the file with mode 0600, repeat until every byte is written and fsync
 * before closing. syncFolderOf fsyncs the parent folder after a rename. A single static instance
 * serves every caller of posixSettingsFileSystem().
 */
#include "model/SettingsFileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrava::model {

namespace {

// Repeats the open only when a signal interrupted it. O_CLOEXEC keeps the descriptor out of any
// program this process executes.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Finds the parent folder: "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives the current
// folder ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Reads a regular file in pieces; `take` returns false to stop with EFBIG.
int readRegularFile(const std::string& path, const std::function<bool(std::string_view)>& take) {
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);  // a FIFO must not block the start
    if (fd < 0) return errno;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        // A folder, FIFO or device is reported as EISDIR, so callers see the same error for
        // anything that is not a regular file.
        error = EISDIR;
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            if (!take(std::string_view(buffer, static_cast<std::size_t>(n)))) {
                error = EFBIG;
                break;
            }
        }
    }
    ::close(fd);
    return error;
}

class PosixSettingsFileSystem final : public SettingsFileSystem {
public:
    int readFile(const std::string& path, std::size_t maxBytes, std::string& out) override {
        out.clear();
        const int error = readRegularFile(path, [&](std::string_view piece) {
            // The cap is checked before each append. With maxBytes 10, pieces of 8 and 4 bytes
            // stop at the second piece with EFBIG, and the partial text is then cleared below.
            if (out.size() + piece.size() > maxBytes) return false;
            out.append(piece);
            return true;
        });
        if (error != 0) out.clear();
        return error;
    }

    int readPieces(const std::string& path, const std::function<void(std::string_view)>& take) override {
        return readRegularFile(path, [&](std::string_view piece) {
            take(piece);
            return true;
        });
    }

    int writeDurably(const std::string& path, std::string_view text) override {
        const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return errno;
        int error = 0;
        // A leftover file keeps its mode through O_CREAT; the settings may hold password digests.
        if (::fchmod(fd, 0600) != 0) error = errno;
        std::size_t done = 0;
        while (error == 0 && done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns 0 would make this loop run forever, so it is treated as
                // EIO.
                error = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (error == 0 && ::fsync(fd) != 0) error = errno;
        // close can report a write error that appears late, so its error counts when nothing
        // failed before it.
        if (::close(fd) != 0 && error == 0) error = errno;
        return error;
    }

    Kind kind(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return Kind::missing;
        return S_ISREG(st.st_mode) ? Kind::regularFile : Kind::other;
    }

    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    int remove(const std::string& path) override {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
        return errno;
    }

    int syncFolderOf(const std::string& path) override {
        const int fd = openRetrying(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return errno;
        const int error = ::fsync(fd) == 0 ? 0 : errno;
        ::close(fd);
        return error;
    }
};

}  // namespace

int SettingsFileSystem::readPieces(const std::string& path, const std::function<void(std::string_view)>& take) {
    std::string text;
    // Passing npos as the cap means the read never stops early, so a file system without its own
    // readPieces hands over the whole file as one piece.
    if (const int error = readFile(path, std::string::npos, text); error != 0) return error;
    take(text);
    return 0;
}

SettingsFileSystem& posixSettingsFileSystem() {
    static PosixSettingsFileSystem fileSystem;
    return fileSystem;
}

}  // namespace kestrava::model
