#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace kestrava::web {

// A per-address allowance of `limit` events in each window of `window` (counted from an
// address's first event of the window): what a single client may cost the server (guessed
// session numbers, log lines) before it is slowed or silenced. Addresses are forgotten when
// their window has passed; at most `maxAddresses` are tracked, the oldest window making room.
// Thread-safe.
class AddressBudget {
public:
    struct Verdict {
        bool within = true;              // the event is inside the allowance
        bool firstOver = false;          // the first event beyond it in this window
        std::uint64_t overLastWindow = 0;  // events beyond the allowance in the address's window
                                           // that has just ended (reported once)
    };

    static constexpr std::size_t maxAddresses = 4096;

    AddressBudget(std::uint32_t limit, std::chrono::milliseconds window) : limit(limit), windowNs(window.count() * 1'000'000) {}

    // Counts one event of `address` at `nowNs` (a steady clock's nanoseconds).
    Verdict take(std::uint32_t address, std::int64_t nowNs);

private:
    struct Window {
        std::int64_t startNs = 0;
        std::uint64_t count = 0;
    };

    void makeRoom(std::int64_t nowNs);

    const std::uint32_t limit;
    const std::int64_t windowNs;
    std::mutex mutex;
    std::unordered_map<std::uint32_t, Window> windows;
};

}  // namespace kestrava::web
