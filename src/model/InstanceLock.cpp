/*
 * Takes the per-settings-file lock. It opens or creates the lock file and tries a non-blocking
 * exclusive flock. On success it records this process id so a later start can name the holder.
 */
#include "model/InstanceLock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace kestrava::model {

namespace {

// Returns 0 for an empty, unreadable, non-numeric or non-positive content; from_chars stops at the
// newline, so "4321\n" gives 4321.
pid_t readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    long pid = 0;
    const auto [end, ec] = std::from_chars(text, text + n, pid);
    return ec == std::errc() && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (fd >= 0) ::close(fd);
}

InstanceLock::Outcome InstanceLock::acquire(const std::string& settingsPath) {
    const std::string path = lockPath(settingsPath);
    int f;
    // open and flock are retried when a signal interrupts them, so only real errors are reported.
    do {
        f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (f < 0 && errno == EINTR);
    if (f < 0) {
        error = errno;
        return Outcome::failed;
    }
    int locked;
    do {
        locked = ::flock(f, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        error = errno;
        const bool busy = error == EWOULDBLOCK;
        // The holder's id is read only when the lock is busy; other errors leave holderPid
        // unchanged.
        if (busy) holderPid = readPid(f);
        ::close(f);
        return busy ? Outcome::heldByOther : Outcome::failed;
    }
    // The previous holder's number goes; a failed write only costs a second start its message.
    const std::string pidText = std::to_string(::getpid()) + "\n";
    if (::ftruncate(f, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(f, pidText.data(), pidText.size(), 0);
    }
    // The descriptor is kept open, since closing it would release the lock before the process
    // ends.
    fd = f;
    holderPid = ::getpid();
    return Outcome::locked;
}

}  // namespace kestrava::model
