#pragma once

#include <string>
#include <sys/types.h>

namespace kestrava::model {

// One encoder per settings file: an exclusive lock (flock) on "<settings file>.lock", held until
// the process ends. flock does not name its holder, so the holder writes its process id into the
// file; a second start reads it back for its message. The lock goes with the process, however it
// ends; the file stays (removing it would let a third start lock a file of its own).
class InstanceLock {
public:
    enum class Outcome {
        locked,      // this process holds the lock
        heldByOther, // another process holds it: holderPid names it (0 when it wrote none yet)
        failed,      // the lock file cannot be opened or locked: error says why
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock for the settings file without waiting. A second process gets heldByOther
    // and writes nothing.
    Outcome acquire(const std::string& settingsPath);

    static std::string lockPath(const std::string& settingsPath) { return settingsPath + ".lock"; }

    pid_t holderPid = 0;
    int error = 0;

private:
    int fd = -1;
};

}  // namespace kestrava::model
