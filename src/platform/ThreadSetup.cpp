/*
 * Configures the calling thread from inside itself: its name, the x86 floating-point control bits,
 * its nice value and its CPU affinity. Each setter acts only on the current thread, so
 * applyThreadOptions has to run first thing in the new thread, which is what startThread arranges.
 * When one step fails it prints to standard error, and the steps after it still run.
 */
#include "platform/ThreadSetup.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kestrava::platform {

namespace {
#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned int mxcsrFlushToZero = 0x8000;
constexpr unsigned int mxcsrDenormalsAreZero = 0x0040;
#endif
}  // namespace

// Maps the settings' scale onto nice values by thresholds. 15 and above gives -20, and 2 to 14
// gives -10, so 7 also maps to -10. 1 gives -5, 0 gives 0, -1 gives 5, -2 gives 10 and anything
// lower gives 19.
int niceForPriority(int priority) {
    if (priority >= 15) return -20;
    if (priority >= 2) return -10;
    if (priority == 1) return -5;
    if (priority == 0) return 0;
    if (priority == -1) return 5;
    if (priority >= -2) return 10;
    return 19;  // idle
}

bool setCurrentThreadPriority(int priority) {
    const int nice = niceForPriority(priority);
    const auto tid = static_cast<id_t>(gettid());
    if (getpriority(PRIO_PROCESS, tid) == nice) return true;
    if (setpriority(PRIO_PROCESS, tid, nice) != 0) {
        std::fprintf(stderr, "Setting thread priority to %d failed\n", priority);
        return false;
    }
    return true;
}

bool setCurrentThreadAffinity(std::uint64_t mask) {
    if (mask == 0) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Only the low 64 CPUs can be named, with bit n selecting CPU n; for example, a mask of 0x5
    // pins the thread to CPUs 0 and 2.
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (mask & (std::uint64_t{1} << cpu)) CPU_SET(cpu, &set);
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0) {
        std::fprintf(stderr, "Setting thread affinity to 0x%llx failed\n", static_cast<unsigned long long>(mask));
        return false;
    }
    return true;
}

void setCurrentThreadName(const std::string& name) {
    if (name.empty()) return;
    // The system accepts at most 15 name characters plus the terminator, so longer names are cut
    // rather than refused.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void setCurrentFloatMode(FloatMode mode) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned int csr = _mm_getcsr();
    if (mode == FloatMode::FlushToZero) {
        csr |= mxcsrFlushToZero | mxcsrDenormalsAreZero;
    } else if (mode == FloatMode::GradualUnderflow) {
        csr &= ~(mxcsrFlushToZero | mxcsrDenormalsAreZero);
    }
    _mm_setcsr(csr);
#else
    (void)mode;
#endif
}

bool currentThreadFlushesDenormals() {
#if defined(__x86_64__) || defined(__i386__)
    return (_mm_getcsr() & (mxcsrFlushToZero | mxcsrDenormalsAreZero)) != 0;
#else
    return false;
#endif
}

// The setters' results are ignored, so a refused priority or affinity does not stop the thread
// from starting.
void applyThreadOptions(const ThreadOptions& options) {
    setCurrentThreadName(options.name);
    setCurrentFloatMode(options.floatMode);
    setCurrentThreadPriority(options.priority);
    setCurrentThreadAffinity(options.affinityMask);
}

}  // namespace kestrava::platform
