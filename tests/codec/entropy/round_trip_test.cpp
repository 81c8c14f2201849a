// Random code planes coded by the encoder's entropy coder and read back by the test-side reader,
// which is written from the stream format alone: every version's format, rates that change the
// bin layout, escapes, long zero runs, and streams laid back to back over stale bytes, as in a
// payload, each read from where the one before it ended.
#include "codec/entropy/EntropyCoder.h"
#include "RandomPlanes.h"
#include "support/TestSeed.h"
#include "support/entropy/LegacyStreams.h"
#include "support/entropy/WideStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using kestrava::codec::entropy::EntropyCoder;
using kestrava::test::entropy::DecodedStream;
using kestrava::test::entropy::decodeLegacyStream;
using kestrava::test::entropy::decodeWideStream;

using namespace streamtest;

namespace {

// Stream lengths of one chain: a single value, a few, and two channels of a block.
constexpr std::size_t chainCounts[] = {1, 7, 816, 5, 408};

}  // namespace

TEST(EntropyRoundTrip, RunLengthStreamsDecodeExactly) {
    const std::uint32_t seed = kestrava::test::testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto coder = std::make_unique<EntropyCoder>(nullptr);
    std::vector<std::uint8_t> buffer(65536);
    for (const std::int32_t rate : {-1, 176, 200, 319, 320, 512, 576, 1000}) {
        for (const std::uint32_t version : {1u, 2u, 3u}) {
            for (const std::int32_t escapeBits : {5, 7, 8, 9, 10, 12, 20}) {
                for (const double spread : {0.3, 4.0, 60.0, 600.0}) {
                    SCOPED_TRACE("rate " + std::to_string(rate) + " version " + std::to_string(version) + " escape " +
                                 std::to_string(escapeBits) + " spread " + std::to_string(spread));
                    ASSERT_TRUE(coder->configureReset(0, escapeBits));
                    std::fill(buffer.begin(), buffer.end(), 0xA5);
                    std::vector<std::vector<std::int32_t>> planes;
                    std::vector<std::uint32_t> lengths;
                    std::uint32_t at = 0;
                    for (const std::size_t count : chainCounts) {
                        planes.push_back(randomPlane(random, count, spread, (1u << escapeBits) - 1u));
                        lengths.push_back(coder->encode(planes.back().data(), std::uint32_t(count), buffer.data() + at,
                                                        std::uint32_t(buffer.size() - at), rate, version));
                        ASSERT_GT(lengths.back(), 0u);
                        at += lengths.back();
                    }
                    std::size_t read = 0;
                    for (std::size_t i = 0; i < planes.size(); ++i) {
                        const DecodedStream decoded = decodeWideStream(buffer.data() + read, at - read, planes[i].size(),
                                                                       rate, version >= 3 ? 4 : 3, escapeBits);
                        EXPECT_EQ(decoded.values, planes[i]) << "stream " << i;
                        ASSERT_EQ(decoded.bytes, lengths[i]) << "stream " << i;
                        read += decoded.bytes;
                    }
                }
            }
        }
    }
}

TEST(EntropyRoundTrip, LegacyStreamsDecodeExactly) {
    const std::uint32_t seed = kestrava::test::testSeed() + 1;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto coder = std::make_unique<EntropyCoder>(nullptr);
    std::vector<std::uint8_t> buffer(65536);
    // r as the reset step sets it from 176 to 576 kbit/s, and escape widths up to the largest
    // legacy level count's.
    for (const std::int32_t r : {4, 8, 16, 32, 64, 128, 256}) {
        for (const std::int32_t width : {4, 8, 9, 11}) {
            for (const double spread : {0.2, 3.0, 20.0, 40.0}) {
                SCOPED_TRACE("r " + std::to_string(r) + " width " + std::to_string(width) + " spread " +
                             std::to_string(spread));
                ASSERT_TRUE(coder->configureReset(r, width));
                std::fill(buffer.begin(), buffer.end(), 0xA5);
                // Main-channel and third-channel streams in turn.
                std::vector<std::vector<std::int32_t>> planes;
                std::vector<std::uint32_t> lengths;
                std::uint32_t at = 0;
                for (const std::size_t count : chainCounts) {
                    for (const bool third : {false, true}) {
                        planes.push_back(randomPlane(random, count, spread, (1u << width) - 1u));
                        const auto n = std::uint32_t(count);
                        const auto room = std::uint32_t(buffer.size() - at);
                        lengths.push_back(third ? coder->encodeLegacyAux(planes.back().data(), n, buffer.data() + at, room)
                                                : coder->encodeLegacy(planes.back().data(), n, buffer.data() + at, room));
                        ASSERT_GT(lengths.back(), 0u);
                        at += lengths.back();
                    }
                }
                std::size_t read = 0;
                for (std::size_t i = 0; i < planes.size(); ++i) {
                    const bool third = i % 2 == 1;
                    const DecodedStream decoded =
                        decodeLegacyStream(buffer.data() + read, at - read, planes[i].size(), r, width, third);
                    EXPECT_EQ(decoded.values, planes[i]) << "stream " << i << (third ? " (third channel)" : "");
                    ASSERT_EQ(decoded.bytes, lengths[i]) << "stream " << i;
                    read += decoded.bytes;
                }
            }
        }
    }
}
