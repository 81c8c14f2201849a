/*
 * Starts the encoder binary as a child process with a prepared argument list and environment,
 * optionally sending its output to a file, and then tracks that child by its pid. The private
 * ended() polls waitpid without blocking and keeps the status once the child is reaped.
 * waitForWeb, waitForExit and stopWith all poll through ended(), so the status is read only after
 * reaping. The destructor kills and reaps any child that was never reaped.
 */
#include "EncoderProgram.h"

#include "web/LoopbackClient.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace kestrava::test {

using namespace std::chrono_literals;

EncoderProgram::EncoderProgram(const ScratchHome& home, const std::string& signalFile,
                               std::vector<std::string> options, const std::string& outputFile) {
    // The program name and fake input go first, so caller options follow: {"--web-port","8080"}
    // becomes {"kestrava-encoder","--fake-input",signalFile,"--web-port","8080"}.
    options.insert(options.begin(), {"kestrava-encoder", "--fake-input", signalFile});
    std::vector<std::string> environment = home.environment();
    // Everything the child needs is made before the fork: between fork and exec a child of a
    // threaded program may not allocate.
    std::vector<char*> argv;
    // These pointers point into the local string vectors, which stay alive until execve has run.
    for (auto& o : options) argv.push_back(o.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Because of O_CLOEXEC, the opened descriptor itself is closed at exec, while the dup2 copies
    // have no close-on-exec flag and stay open. If open fails, the child keeps the inherited
    // streams.
    const int output =
        outputFile.empty() ? -1 : ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // When fork fails, pid is -1, so started() is false and the other methods return early.
    pid = ::fork();
    if (pid == 0) {
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::execve(KESTRAVA_ENCODER_PATH, argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent closes its copy of the file; only the child writes to it.
    if (output >= 0) ::close(output);
}

EncoderProgram::~EncoderProgram() {
    if (pid > 0 && !reaped) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool EncoderProgram::ended() {
    if (pid <= 0) return true;
    // WNOHANG returns 0 while the child runs. The reaped flag stops any further waitpid on a pid
    // that is already collected.
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    return reaped;
}

bool EncoderProgram::waitForWeb(std::uint16_t port) {
    for (const auto until = programStartLimit(); std::chrono::steady_clock::now() < until;) {
        if (ended()) return false;
        // A fresh connection is made on each try. Any non-empty reply counts as the web interface
        // being up.
        webtest::LoopbackClient c(port);
        c.send("GET /log HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        if (!c.readAll(5s).empty()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

int EncoderProgram::stop(std::chrono::milliseconds limit) { return stopWith(SIGTERM, limit); }

int EncoderProgram::stopWith(int signal, std::chrono::milliseconds limit) {
    if (pid <= 0) return -1;
    // An already reaped child is not signalled again, and its kept status is returned.
    if (!reaped && ::kill(pid, signal) != 0) return -1;
    return waitForExit(limit);
}

int EncoderProgram::waitForExit(std::chrono::milliseconds limit) {
    if (pid <= 0) return -1;
    for (const auto until = std::chrono::steady_clock::now() + limit; !ended();) {
        if (std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(10ms);
    }
    // A child killed by a signal also yields -1; signalled() then names that signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns 0 while the child is not reaped or when it exited normally.
int EncoderProgram::signalled() const { return reaped && WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

std::string EncoderProgram::settingsFile(const ScratchHome& home) {
    return home.configHome() + "/Kestrava_Encoder.ini";
}

}  // namespace kestrava::test
