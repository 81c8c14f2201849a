/*
 * Counts events per IPv4 address in windows that start at an address's first event, all under one
 * mutex. take() first retires a window whose time has passed, reporting how far it went over the
 * limit. It then opens a window when none is left and counts the event. makeRoom() keeps the map
 * at maxAddresses by dropping ended windows, then the one that started earliest.
 */
#include "web/AddressBudget.h"

namespace kestrava::web {

AddressBudget::Verdict AddressBudget::take(std::uint32_t address, std::int64_t nowNs) {
    std::lock_guard lock(mutex);
    Verdict verdict;
    auto it = windows.find(address);
    if (it != windows.end() && nowNs - it->second.startNs >= windowNs) {
        if (it->second.count > limit) verdict.overLastWindow = it->second.count - limit;
        windows.erase(it);
        it = windows.end();
    }
    if (it == windows.end()) {
        if (windows.size() >= maxAddresses) makeRoom(nowNs);
        it = windows.emplace(address, Window{nowNs, 0}).first;
    }
    ++it->second.count;
    verdict.within = it->second.count <= limit;
    // Example: with limit 3, the 4th event of a window gives within false and firstOver true, and
    // the 5th gives within false only. When that window ends at the next take(), overLastWindow is
    // 2.
    verdict.firstOver = it->second.count == static_cast<std::uint64_t>(limit) + 1;
    return verdict;
}

void AddressBudget::makeRoom(std::int64_t nowNs) {
    // Ended windows first; when none has ended, the oldest goes (its address starts afresh).
    for (auto it = windows.begin(); it != windows.end();) {
        it = nowNs - it->second.startNs >= windowNs ? windows.erase(it) : std::next(it);
    }
    if (windows.size() < maxAddresses) return;
    auto oldest = windows.begin();
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if (it->second.startNs < oldest->second.startNs) oldest = it;
    }
    windows.erase(oldest);
}

}  // namespace kestrava::web
