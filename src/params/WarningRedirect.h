#pragma once

#include <functional>
#include <string_view>

namespace kestrava::params {

// While one exists on a thread, the parameter warnings raised on that thread go to it instead of
// to the owner's log: a web request gathers what its client's input causes, so that a client
// cannot write the log full. Scopes nest; the innermost receives.
class WarningRedirect {
public:
    explicit WarningRedirect(std::function<void(std::string_view)> to);
    ~WarningRedirect();
    WarningRedirect(const WarningRedirect&) = delete;
    WarningRedirect& operator=(const WarningRedirect&) = delete;

    // Hands the text to this thread's innermost redirect; false when there is none.
    static bool deliver(std::string_view text);

private:
    std::function<void(std::string_view)> to;
    WarningRedirect* outer;
};

}  // namespace kestrava::params
