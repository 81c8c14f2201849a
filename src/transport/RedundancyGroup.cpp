/*
 * Collects outgoing frames into groups of span rows. When a group is full, it pads the rows to one
 * block size, erasure-codes them into overhead recovery blocks, and enqueues each block behind a
 * recovery header. addFrame and sendRecoveryPackets share heldFrames, largestLength and
 * firstPosition, which addFrame resets after every attempted group. span and overhead are read
 * again from the settings on each frame.
 */
#include "transport/RedundancyGroup.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "transport/FrameHeader.h"
#include "transport/RecoveryHeader.h"

#include <algorithm>
#include <cstring>

using kestrava::logging::StatusNotice;


namespace kestrava::transport {

namespace {
// A run of oversized groups is reported at its first group and then once per this many groups.
constexpr std::uint32_t tooLargeReportEvery = 1024;
}  // namespace

// Each rowData entry points at its own row buffer; encode reads the data blocks through these
// pointers.
RedundancyGroup::RedundancyGroup(kestrava::logging::InstanceLog* log, const kestrava::logging::EngineSettings* settings_,
                                 TRP::PacketSink& sink)
    : instanceLog(log), settings(settings_), sink(sink) {
    for (std::int32_t i = 0; i < maxRows; ++i) {
        rows[i].length = 0;
        std::memset(rows[i].data, 0, sizeof rows[i].data);
        rowData[i] = rows[i].data;
    }
    std::memset(packet, 0, sizeof packet);
}

void RedundancyGroup::addFrame(const std::uint8_t* frame, std::uint32_t length, std::uint64_t position,
                               std::uint32_t sampleCount) {
    // A settings change takes effect at the next frame. If span drops to heldFrames or below, the
    // group is sent at this frame. While redundancy is off, frames are not held and earlier rows
    // keep waiting.
    span = settings->redundancyDelay.load(std::memory_order_relaxed);
    overhead = settings->redundancyOverhead.load(std::memory_order_relaxed);
    if (!isOn(span, overhead)) return;

    // heldFrames < span <= 255 here, so the row exists.
    const std::int32_t i = heldFrames;
    largestLength = std::max(largestLength, length);
    // The copy is capped at maxPacketBytes but the full length is recorded; blockBytes is capped
    // the same way in sendRecoveryPackets.
    std::memcpy(rows[i].data, frame, std::min(length, maxPacketBytes));
    rows[i].length = length;
    if (i == 0) firstPosition = position;
    heldFrames = i + 1;
    // The counters reset even when sending was refused, so a failed group is dropped and not
    // retried.
    if (heldFrames >= span) {
        sendRecoveryPackets(sampleCount);
        largestLength = 0;
        heldFrames = 0;
    }
}

// Pads each held row with zeros to blockBytes and records the padding in byte 1's pad class. Class
// 0 means no padding. Class 1 means under 256 bytes of padding, with the count in the last byte.
// Class 2 puts the count in the last two bytes, high byte first. For example, length 1001 in a
// 1008-byte block gives pad 7, class 1, and byte 1007 set to 7.
void RedundancyGroup::padRows(std::uint32_t blockBytes) {
    for (std::int32_t i = 0; i < heldFrames; ++i) {
        std::uint8_t* data = rows[i].data;
        const std::uint32_t length = rows[i].length;
        const std::uint32_t pad = length < blockBytes ? blockBytes - length : 0;
        const std::uint8_t padClass = pad == 0 ? 0 : pad < 256 ? 1 : 2;
        data[1] = static_cast<std::uint8_t>(data[1] | (padClass << FrameFlags::PadClassShift));
        if (pad == 0) continue;
        // Rows are reused without clearing: this fill is what removes an earlier group's bytes.
        std::memset(data + length, 0, pad);
        if (padClass == 1) {
            data[blockBytes - 1] = static_cast<std::uint8_t>(pad);
        } else {
            data[blockBytes - 2] = static_cast<std::uint8_t>(pad >> 8);
            data[blockBytes - 1] = static_cast<std::uint8_t>(pad & 0xFF);
        }
    }
}

void RedundancyGroup::sendRecoveryPackets(std::uint32_t sampleCount) {
    // Rounds up to a multiple of 8, which encode needs for k >= 2 and m >= 2. For example, a
    // largest frame of 1001 bytes gives 1008-byte blocks.
    const std::uint32_t blockBytes = std::min((largestLength + 7) & ~7u, maxPacketBytes);
    const std::uint32_t packetBytes = recoveryHeaderBytes + blockBytes;
    // No recovery packets go out for the group. The run counter reports the 1st, 1025th, 2049th
    // and so on of consecutive oversized groups.
    if (packetBytes >= maxPacketBytes) {
        // Every packet of the group has this length: report the group once, not each packet.
        if (tooLargeRun++ % tooLargeReportEvery == 0) {
            instanceLog->logger.log(1, kestrava::logging::Error, "Redundancy packet too large: {} bytes", packetBytes);
        }
        return;
    }
    tooLargeRun = 0;

    padRows(blockBytes);
    // On failure, no packet of the group is sent.
    if (coder.encode(heldFrames, overhead, rowData, recoveryBlocks, blockBytes) != 0) {
        instanceLog->statusMessages.postStatusText(StatusNotice, "Failed to generate data for redundant blocks");
        instanceLog->logger.log(1, kestrava::logging::Warning, "Failed to generate data for redundant blocks");
        return;
    }

    RecoveryHeaderFields header;
    header.version = settings->codecVersion.load(std::memory_order_relaxed);
    // The position is truncated to its low 32 bits in the header.
    header.firstPosition = static_cast<std::uint32_t>(firstPosition);
    header.sampleCount = sampleCount;
    header.frameCount = static_cast<std::uint32_t>(heldFrames);
    header.overhead = static_cast<std::uint32_t>(overhead);
    // One packet per recovery block, with header index 0 .. overhead - 1 and block index *
    // blockBytes copied behind the header.
    for (std::int32_t index = 0; index < overhead; ++index) {
        header.index = static_cast<std::uint32_t>(index);
        writeRecoveryHeader(header, packet);
        std::memcpy(packet + recoveryHeaderBytes, recoveryBlocks + static_cast<std::size_t>(index) * blockBytes,
                    blockBytes);
        sink.enqueue(packet, packetBytes, TRP::Priority::Redundancy);
    }
}

}  // namespace kestrava::transport
