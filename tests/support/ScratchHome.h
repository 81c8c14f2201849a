#pragma once

#include "support/TempDir.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrava::test {

// A fresh folder standing for the user's home: its "config" and "state" folders take the place of
// XDG_CONFIG_HOME and XDG_STATE_HOME, so that an instance's settings file, logs and folders never
// touch the real ones. Removed with everything in it at the end.
class ScratchHome {
public:
    ScratchHome() = default;
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    std::string str() const { return dir.str(); }
    std::string configHome() const { return dir.str() + "/config"; }
    std::string stateHome() const { return dir.str() + "/state"; }

    // Points this process at the folders until the home goes (the old values come back then).
    void enter();
    // The current environment with the two variables pointing here: for a program started from
    // a forked child, which must not allocate between fork and exec.
    std::vector<std::string> environment() const;

private:
    TempDir dir;
    bool entered = false;
    std::optional<std::string> oldConfig;
    std::optional<std::string> oldState;
};

}  // namespace kestrava::test
