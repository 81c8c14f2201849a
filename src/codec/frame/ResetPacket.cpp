/*
 * Builds the reset block. The generation writes both records into a zeroed staging buffer and
 * picks the layout, the entropy coder is set for the bit rate, the header bytes are filled in, and
 * the block goes out whole or short.
 */
#include "codec/frame/ResetPacket.h"

#include "codec/entropy/EntropyCoder.h"
#include "codec/frame/ByteConversions.h"
#include "codec/frame/GenerationCoder.h"

#include <cstring>

namespace kestrava::codec::frame {

using kestrava::codec::entropy::EntropyCoder;

std::uint8_t ResetPacket::compressNoiseLevel(std::int32_t noiseLevel) {
    std::int32_t v = noiseLevel;
    // For example, 100 passes 8192..128 unchanged, becomes 64 + 18 = 82 at 64, then 32 + 25 = 57
    // at 32. Only the low eight bits are returned.
    for (std::int32_t t = 8192; t >= 32; t /= 2) {
        if (v > t) v = t + (v - t) / 2;
    }
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFFu);
}

std::int32_t ResetPacket::legacyRange(std::int32_t rateKbps) {
    // 320 kbit/s gives k = 4.5, so e = 4 and the range is 16; 64 kbit/s gives k = 0.5, so the
    // range is 1.
    const float k = (static_cast<float>(rateKbps) - 64.0f) / 64.0f + 0.5f;
    // Truncation toward zero, limited so that 2^k stays inside the coder's alphabet.
    const std::int32_t e = k <= 0.0f ? 0 : static_cast<std::int32_t>(frame_bytes::truncateUnsigned(k, 20));
    return std::int32_t{1} << e;
}

std::uint32_t ResetPacket::prepare(const Inputs& in, GenerationCoder& generation, EntropyCoder& coder, std::uint8_t* out) {
    // Zeroed so that any record bytes the generation leaves unwritten go out as zero.
    std::uint8_t staging[maxLength] = {};
    const std::int32_t rate = in.bitRate;
    const Layout layout = generation.prepareReset(in, staging + 5);
    const bool plus = layout.shortRecords;
    const bool rateBlock = layout.rateBlock;

    coder.configureReset(legacyRange(rate), layout.indexBits);

    // Levels round to the nearest byte value: 0.5 gives 128.
    staging[0] = static_cast<std::uint8_t>(frame_bytes::truncateUnsigned(in.pilotLevel * 255.0f + 0.5f, 255));
    staging[1] = static_cast<std::uint8_t>(frame_bytes::truncateUnsigned(in.rdsLevel * 255.0f + 0.5f, 255));
    const auto wireRate = static_cast<std::uint32_t>(rate);
    // The low 16 bits, big-endian: 320 gives 0x01 0x40.
    staging[2] = static_cast<std::uint8_t>(wireRate >> 8);
    staging[3] = static_cast<std::uint8_t>(wireRate);
    staging[4] = static_cast<std::uint8_t>((in.spectrumFlag ? 0x80 : 0) | (plus ? 0x40 : 0) | (rateBlock ? 0x20 : 0));

    std::uint32_t length = 0;
    if (!plus) {
        std::memcpy(out, staging, maxLength);
        length = maxLength;
    } else {
        // Short form: each record without its history bytes 12..15.
        std::memcpy(out, staging, 17);
        // Skips record A's bytes 12..15 (staging 17..20), then copies A's bytes 16..17 together
        // with B's bytes 0..11.
        std::memcpy(out + 17, staging + 21, 14);
        // Skips B's bytes 12..15 and copies its bytes 16..17.
        std::memcpy(out + 31, staging + 39, 2);
        length = 33;
    }
    if (rateBlock) {
        // A zero or negative maximum sends the bit rate itself.
        const auto limit = static_cast<std::uint32_t>(in.vbrMaxBitRate > 0 ? in.vbrMaxBitRate : rate);
        out[length++] = compressNoiseLevel(in.vbrNoiseLevel);
        out[length++] = static_cast<std::uint8_t>(limit >> 8);
        out[length++] = static_cast<std::uint8_t>(limit);
    }
    return length;
}

}  // namespace kestrava::codec::frame
