/*
 * Builds each frame packet behind its header, queues it into the sink and gives a copy to the
 * redundancy group, while keeping the stream position that numbers the samples. The constructor
 * draws the first position once through a StartDraw and maps it onto 0..2^32. By default the draw
 * uses libsodium, falling back to std::random_device when sodium_init fails. sendFrame then stamps
 * that position into each header and advances it by the frame's sample count modulo 2^32.
 */
#include "transport/TRPSender.h"

#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"
#include "transport/FrameHeader.h"

#include <sodium.h>

#include <cstring>
#include <random>


namespace kestrava::transport {

namespace {

std::uint32_t drawFromSystem() {
    // randombytes_uniform(32768) yields 0..32767 evenly. The random_device fallback may exceed
    // that range and is reduced in startPosition.
    if (sodium_init() >= 0) return randombytes_uniform(TRPSender::largestStartDraw + 1);
    std::random_device device;
    return device();
}

std::uint64_t startPosition(std::uint32_t r) {
    r %= TRPSender::largestStartDraw + 1;
    // r = 32767 gives exactly 2^32, which goes out as 0.
    return static_cast<std::uint64_t>(r / 32767.0 * 4294967296.0);
}

}  // namespace

TRPSender::TRPSender(kestrava::logging::InstanceLog* log, const kestrava::logging::EngineSettings* settings_,
                     TRP::PacketSink& sink)
    : TRPSender(log, settings_, sink, drawFromSystem) {}

TRPSender::TRPSender(kestrava::logging::InstanceLog* log, const kestrava::logging::EngineSettings* settings_,
                     TRP::PacketSink& sink,
                     const StartDraw& drawStart)
    : instanceLog(log), settings(settings_), sink(sink) {
    // A failed allocation is reported on standard error by the allocator; the sender then works
    // without redundancy.
    group.reset(new RedundancyGroup(log, settings_, sink));
    position = startPosition(drawStart());
}

TRPSender::~TRPSender() = default;

std::uint32_t TRPSender::sendFrame(const std::uint8_t* payload, std::uint32_t payloadLength, FrameHeaderFields fields) {
    fields.position = static_cast<std::uint32_t>(position);
    const std::uint32_t sampleCount = fields.sampleCount;
    const std::uint32_t headerLength = writeFrameHeader(fields, frameBuffer);
    const std::uint64_t fullLength = std::uint64_t{headerLength} + payloadLength;
    const std::uint64_t framePosition = position;
    // The position advances before the size check, so a refused frame still uses up its samples.
    // framePosition keeps the value whose low 32 bits went into the header.
    position = (position + sampleCount) % positionModulus;

    if (fullLength >= maxPacketBytes) {
        instanceLog->logger.log(1, kestrava::logging::Error, "Packet too large! {} bytes", fullLength);
        // Protection adds a byte, and receivers take at most 2048.
        const bool grows = settings->streamProtection.load(std::memory_order_relaxed);
        // With protection off, exactly 2048 bytes passes (after the log line). With it on, 2048 or
        // more returns 0 before any payload byte is copied.
        if (fullLength > maxPacketBytes - (grows ? 1u : 0u)) return 0;
    }
    if (payloadLength != 0) std::memcpy(frameBuffer + headerLength, payload, payloadLength);
    const auto length = static_cast<std::uint32_t>(fullLength);
    sink.enqueue(frameBuffer, length, TRP::Priority::Frame);
    // The group is null when its allocation failed; the frame has then already gone out without
    // redundancy.
    if (group != nullptr) group->addFrame(frameBuffer, length, framePosition, sampleCount);
    return length;
}

}  // namespace kestrava::transport
