/*
 * Points XDG_CONFIG_HOME and XDG_STATE_HOME at the scratch folder. The first call to enter saves
 * their old values, and the destructor restores them. environment builds the same two settings
 * into a full environment list prepared before a fork.
 */
#include "support/ScratchHome.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kestrava::test {

namespace {

// Keeps an unset variable apart from one set to an empty string.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

void ScratchHome::enter() {
    // Only the first enter saves the old values; a later one would otherwise save the scratch
    // paths themselves.
    if (!entered) {
        oldConfig = variable("XDG_CONFIG_HOME");
        oldState = variable("XDG_STATE_HOME");
        entered = true;
    }
    ::setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome().c_str(), 1);
}

ScratchHome::~ScratchHome() {
    // A home that was never entered leaves the environment as it is.
    if (!entered) return;
    restore("XDG_CONFIG_HOME", oldConfig);
    restore("XDG_STATE_HOME", oldState);
}

std::vector<std::string> ScratchHome::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Drops any existing entry of either variable; 16 and 15 are the lengths of the prefixes,
        // including '='.
        if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 && std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back("XDG_CONFIG_HOME=" + configHome());
    env.push_back("XDG_STATE_HOME=" + stateHome());
    return env;
}

}  // namespace kestrava::test
