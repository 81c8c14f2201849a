#pragma once

#include <chrono>
#include <thread>

namespace kestrava::test {

// How long a test waits for another thread before it calls the wait failed. Waits end as soon as
// their condition holds, so this only bounds a broken case; it is generous because sanitizer
// builds on two loaded processors can be many times slower than a quiet machine.
inline constexpr std::chrono::seconds patience{60};

// When a test stops waiting for a program it started to answer: start-up under a sanitizer on a
// loaded machine can take many times its usual few seconds.
inline std::chrono::steady_clock::time_point programStartLimit() {
    return std::chrono::steady_clock::now() + 2 * patience;
}

}  // namespace kestrava::test

// Checks the condition until it holds or kestrava::test::patience has passed; true when it holds.
// For observing another thread's state without sleeping a guessed time. It yields at first and
// then naps briefly, so that a long wait leaves the processor to the thread it waits for.
template <class Condition>
bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kestrava::test::patience;
    for (int checks = 0; !condition(); ++checks) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (checks < 1000) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return true;
}
