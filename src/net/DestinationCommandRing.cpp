/*
 * Passes destination commands from the controller to the socket-manager thread through a fixed
 * ring under one mutex and one condition variable. submit writes at writeIndex, take advances
 * readIndex and keeps the taken slot reserved in current until finish, and cancelPendingErase
 * marks a queued erase so take skips it. close wakes every waiter; after it take reports Closed
 * even with commands still queued.
 */
#include "net/DestinationCommandRing.h"

namespace kestrava::net {

namespace {
std::string cut(const std::string& text) { return text.substr(0, DestinationCommand::maxTextLength); }
}  // namespace

bool DestinationCommandRing::submit(const DestinationCommand& command) {
    {
        std::lock_guard lock(mutex);
        // Taken, pending and cancelled slots are all non-free, so a full ring is found here
        // without comparing indices.
        if (states[writeIndex] != SlotState::Free) return false;
        DestinationCommand& slot = commands[writeIndex];
        slot.host = cut(command.host);
        slot.port = cut(command.port);
        slot.interfaceName = cut(command.interfaceName);
        slot.useQos = command.useQos;
        slot.destinationId = command.destinationId;
        slot.erase = command.erase;
        slot.number = command.number;
        states[writeIndex] = SlotState::Pending;
        // Wraps at 64: from slot 63 the next write goes to slot 0.
        writeIndex = (writeIndex + 1) % slotCount;
        ++pending;
    }
    changed.notify_all();
    return true;
}

DestinationCommandRing::TakeResult DestinationCommandRing::take(DestinationCommand& out, std::int64_t deadlineNs,
                                                                const kestrava::platform::SteadyClock& clock) {
    std::unique_lock lock(mutex);
    for (;;) {
        if (!clock.waitUntil(changed, lock, deadlineNs, [this] { return closed || pending > 0; })) return TakeResult::TimedOut;
        if (closed) return TakeResult::Closed;
        const int slot = readIndex;
        readIndex = (readIndex + 1) % slotCount;
        // pending also counted a cancelled slot, so it is decremented before the state is checked.
        --pending;
        if (states[slot] == SlotState::Cancelled) {
            states[slot] = SlotState::Free;
            continue;
        }
        out = commands[slot];
        current = slot;
        return TakeResult::Command;
    }
}

void DestinationCommandRing::finish() {
    std::lock_guard lock(mutex);
    if (current >= 0) states[current] = SlotState::Free;
    current = -1;
}

bool DestinationCommandRing::cancelPendingErase(std::int32_t destinationId) {
    std::lock_guard lock(mutex);
    // Scans only the queued slots, oldest first; only the first matching erase is cancelled, and
    // pending keeps counting it until take passes the slot.
    for (int i = 0; i < pending; ++i) {
        const int slot = (readIndex + i) % slotCount;
        if (states[slot] == SlotState::Pending && commands[slot].erase && commands[slot].destinationId == destinationId) {
            states[slot] = SlotState::Cancelled;
            return true;
        }
    }
    return false;
}

bool DestinationCommandRing::waitClosedUntil(std::int64_t deadlineNs, const kestrava::platform::SteadyClock& clock) {
    std::unique_lock lock(mutex);
    return clock.waitUntil(changed, lock, deadlineNs, [this] { return closed; });
}

void DestinationCommandRing::close() {
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

bool DestinationCommandRing::isClosed() const {
    std::lock_guard lock(mutex);
    return closed;
}

int DestinationCommandRing::pendingCount() const {
    std::lock_guard lock(mutex);
    return pending;
}

}  // namespace kestrava::net
