/*
 * Queues outgoing packets in a fixed ring of SenderSlots under one mutex: push copies a packet in
 * and wakes waiters, pop copies the oldest out, dropHead discards it, and head reports the queue's
 * state. close wakes every waiter, after which waitForPacket returns false even with packets still
 * queued.
 */
#include "net/PacketQueue.h"

#include <algorithm>
#include <cstring>

namespace TRP = kestrava::transport::TRP;

namespace kestrava::net {

bool PacketQueue::push(const std::uint8_t* data, std::uint32_t length, TRP::Priority priority,
                       std::int64_t enqueueTimeNs) {
    // Longer packets are cut to the slot capacity; the stored length is the cut one.
    const std::uint32_t n = std::min(length, SenderSlot::capacity);
    {
        std::lock_guard lock(mutex);
        // A full queue refuses the packet and leaves everything as it was.
        if (count >= slotCount) return false;
        SenderSlot& slot = slots[writeIndex];
        if (n > 0) std::memcpy(slot.data, data, n);
        // The unused tail of the slot is zeroed, so the whole-slot copy in pop carries no bytes of
        // an earlier packet.
        std::memset(slot.data + n, 0, SenderSlot::capacity - n);
        slot.length = n;
        slot.priority = priority;
        slot.enqueueTime = enqueueTimeNs;
        writeIndex = (writeIndex + 1) % slotCount;
        ++count;
    }
    changed.notify_all();
    return true;
}

bool PacketQueue::pop(SenderSlot& out) {
    std::lock_guard lock(mutex);
    if (count == 0) return false;
    std::memcpy(&out, &slots[readIndex], sizeof out);
    readIndex = (readIndex + 1) % slotCount;
    --count;
    return true;
}

bool PacketQueue::dropHead() {
    std::lock_guard lock(mutex);
    if (count == 0) return false;
    readIndex = (readIndex + 1) % slotCount;
    --count;
    return true;
}

PacketQueue::HeadInfo PacketQueue::head() const {
    std::lock_guard lock(mutex);
    HeadInfo info;
    info.count = count;
    if (count == 0) return info;
    info.priority = slots[readIndex].priority;
    // Sums the lengths of every queued packet; the newest is the last written slot, e.g. readIndex
    // 62 and count 3 give slots 62, 63, 0 with the newest in 0.
    for (std::uint32_t i = 0; i < count; ++i) info.queuedBytes += slots[(readIndex + i) % slotCount].length;
    info.newestEnqueueTime = slots[(readIndex + count - 1) % slotCount].enqueueTime;
    return info;
}

std::uint32_t PacketQueue::size() const {
    std::lock_guard lock(mutex);
    return count;
}

bool PacketQueue::waitForPacket() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return closed || count > 0; });
    return !closed;
}

bool PacketQueue::waitClosedUntil(std::int64_t deadlineNs, const kestrava::platform::SteadyClock& clock) {
    std::unique_lock lock(mutex);
    return clock.waitUntil(changed, lock, deadlineNs, [this] { return closed; });
}

void PacketQueue::close() {
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
}

bool PacketQueue::isClosed() const {
    std::lock_guard lock(mutex);
    return closed;
}

}  // namespace kestrava::net
