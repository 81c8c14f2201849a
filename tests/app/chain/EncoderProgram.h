#pragma once

#include "support/ScratchHome.h"
#include "support/WaitUntil.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrava::test {

// The encoder program on the fake sound card, started as a process of its own with its folders
// in a scratch home; killed at the end of the test unless it was stopped. Web ports come from
// freeListenPort(), never fixed numbers; waits end on their condition, with deadlines fit for a
// sanitizer build on a loaded machine.
class EncoderProgram {
public:
    // The fake sound card plays `signalFile` in a loop; `options` follow on the command line.
    // With an output file, standard output and standard error go to it.
    EncoderProgram(const ScratchHome& home, const std::string& signalFile, std::vector<std::string> options = {},
                   const std::string& outputFile = {});
    ~EncoderProgram();
    EncoderProgram(const EncoderProgram&) = delete;
    EncoderProgram& operator=(const EncoderProgram&) = delete;

    bool started() const { return pid > 0; }

    // True once the web interface answers on `port`: start-up, with the settings loaded, is done.
    // False when the program ended first or gave no answer by programStartLimit().
    bool waitForWeb(std::uint16_t port);

    // Asks the program to stop (SIGTERM) and waits at most `limit` for it to end; its exit status,
    // or -1 when it was killed by a signal or still runs at the limit.
    int stop(std::chrono::milliseconds limit = 2 * patience);
    // The same with another signal (SIGINT, SIGHUP, SIGQUIT, ...).
    int stopWith(int signal, std::chrono::milliseconds limit = 2 * patience);
    // Waits at most `limit` for the program to end by itself: its exit status, -1 when it still
    // runs or was ended by a signal (then signalled() names it).
    int waitForExit(std::chrono::milliseconds limit);
    int signalled() const;
    pid_t processId() const { return pid; }

    // The settings file of the program run in `home`.
    static std::string settingsFile(const ScratchHome& home);

private:
    // True when the program has ended (its status is then kept).
    bool ended();

    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
};

}  // namespace kestrava::test
