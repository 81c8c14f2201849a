/*
 * Checks the reset block that ResetPacket::prepare writes into a byte buffer for each encoder
 * generation, and the state that preparing it leaves in the encoder and in the shared entropy
 * coder. Each test builds a fresh encoder, wraps it in a LegacyGeneration, DoubleGeneration or
 * FloatGeneration, fills ResetPacket::Inputs and reads the bytes back through the fixture's
 * prepare helper. Every case in a fixture test uses the same fixture coder, so escapeWidth is read
 * right after each prepare. Two tests check single fields: the noise level compression and the
 * pilot level byte.
 */
#include "codec/Encoder.h"
#include "codec/LegacyEncoder.h"
#include "codec/entropy/EntropyCoder.h"
#include "codec/frame/GenerationCoder.h"
#include "codec/frame/ResetPacket.h"
#include "support/TestInstance.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

using kestrava::test::TestInstance;

using kestrava::codec::frame::DoubleGeneration;
using kestrava::codec::frame::FloatGeneration;
using kestrava::codec::frame::GenerationCoder;
using kestrava::codec::frame::LegacyGeneration;
using kestrava::codec::frame::ResetPacket;

using kestrava::codec::Encoder;
using kestrava::codec::LegacyEncoder;

using kestrava::codec::entropy::EntropyCoder;

namespace {

struct ResetPacketTest : testing::Test {
    TestInstance config{192000, 2040};
    EntropyCoder coder{&config.log};
    // 64 bytes leave room after the longest block seen here (41 bytes), so the byte just past a
    // block can always be read as a sentinel.
    std::array<std::uint8_t, 64> out{};

    // Fills the buffer with the sentinel 0xEE, lets prepare write and return its length n, then
    // requires out[n] to still hold the sentinel, so a block that writes more than it reports
    // fails; the returned vector copies only the n written bytes.
    std::vector<std::uint8_t> prepare(const ResetPacket::Inputs& in, GenerationCoder&& generation) {
        out.fill(0xEE);
        const std::uint32_t n = ResetPacket::prepare(in, generation, coder, out.data());
        EXPECT_EQ(out[n], 0xEE) << "wrote past the block";
        return {out.begin(), out.begin() + n};
    }
};

TEST_F(ResetPacketTest, LegacyBlocksAndLadders) {
    struct Case {
        std::int32_t rate;
        std::uint8_t rateHigh, rateLow;
        std::uint32_t linearTop;
        std::vector<double> firstGeometric;
        std::uint32_t levelCount;
        std::int32_t indexBits;
    };
    // Rates are stored big-endian in block[2..3]: 320 is 0x0140 and 400 is 0x0190. The ladder
    // holds the integers 0..linearTop and then grows by a factor of 1 + 1/linearTop: at 320, 17 *
    // 1.0625 = 18.0625 and 18.0625 * 1.0625 = 19.19140625; at 400, 33 * 1.03125 = 34.03125.
    const Case cases[] = {
        {320, 0x01, 0x40, 16, {17.0, 18.0625, 19.19140625, 20.390869140625}, 154, 8},
        {400, 0x01, 0x90, 32, {33.0, 34.03125, 35.0947265625}, 280, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        std::shared_ptr<LegacyEncoder> e(new LegacyEncoder(&config.log));
        ResetPacket::Inputs in;
        in.bitRate = c.rate;
        in.codecVersion = 0;
        // The spectrum flag is set only in the 400 case, and that is the only case expecting bit
        // 0x80 in block[4].
        in.spectrumFlag = c.rate == 400;
        const auto block = prepare(in, LegacyGeneration(e));
        // 41 bytes are the 5 header bytes plus two records of 18 bytes, each record being 16 bytes
        // of 128 followed by two zeros.
        ASSERT_EQ(block.size(), 41u);
        EXPECT_EQ(block[2], c.rateHigh);
        EXPECT_EQ(block[3], c.rateLow);
        EXPECT_EQ(block[4], c.rate == 400 ? 0x80 : 0x00);
        for (int r = 0; r < 2; ++r) {
            for (int k = 0; k < 16; ++k) EXPECT_EQ(block[5 + 18 * r + k], 128);
            EXPECT_EQ(block[5 + 18 * r + 16], 0);
            EXPECT_EQ(block[5 + 18 * r + 17], 0);
        }
        // The expected widths hold the level counts: 154 levels fit in 8 bits (256), 280 need 9
        // (512).
        EXPECT_EQ(coder.escapeWidth(), c.indexBits);
        EXPECT_TRUE(e->configured());
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(e->state.rateStates[ch].levelCount, std::int32_t(c.levelCount));
        const double* levels = e->quantizers[0]->levels;
        for (std::uint32_t i = 0; i <= c.linearTop; ++i) EXPECT_EQ(levels[i], double(i));
        for (std::size_t i = 0; i < c.firstGeometric.size(); ++i) {
            EXPECT_EQ(levels[c.linearTop + 1 + i], c.firstGeometric[i]);
        }
        // The geometric part of the ladder ends just below 65536.
        EXPECT_LE(levels[c.levelCount - 1], 65536.0);
        EXPECT_GT(levels[c.levelCount - 1], 63000.0);
        EXPECT_EQ(e->state.targetRate, c.rate);
    }
}

TEST_F(ResetPacketTest, DoubleGenerationClampsTheControlledRate) {
    struct Case {
        std::int32_t rate;
        std::int32_t levelClass;
        std::int32_t indexBits;
    };
    for (const Case c : {Case{800, 5, 10}, Case{320, 2, 7}}) {
        std::shared_ptr<Encoder<double, 0>> e(new Encoder<double, 0>(&config.log, config.engine));
        ResetPacket::Inputs in;
        in.bitRate = c.rate;
        in.codecVersion = 1;
        const auto block = prepare(in, DoubleGeneration(e));
        ASSERT_EQ(block.size(), 41u);
        EXPECT_EQ(block[2] * 256 + block[3], c.rate);  // the block says the setting, not the clamp
        EXPECT_EQ(block[4], 0x00);
        EXPECT_EQ(e->state.rateStates[0].levelClass, c.levelClass);
        EXPECT_EQ(e->state.rateStates[1].levelClass, c.levelClass);
        EXPECT_EQ(coder.escapeWidth(), c.indexBits);
        EXPECT_EQ(e->state.codecVersion, 1);
    }
}

TEST_F(ResetPacketTest, FloatGenerationForms) {
    struct Case {
        const char* name;
        bool plus, vbr, spectrum;
        std::size_t length;
        std::uint8_t flags;
    };
    // The flag bytes combine bits: 0x40 for Plus, 0x20 for variable rate, 0x80 for the spectrum
    // flag, so 0x60 = 0x40 | 0x20 and 0xE0 adds 0x80. Outside Plus the block is 5 + 2 * 18 = 41
    // bytes; in Plus it is 5 + 2 * 14 = 33, and variable rate appends three more bytes for 36.
    const Case cases[] = {
        {"Plus with variable rate", true, true, false, 36, 0x60},
        {"Plus with variable rate and spectrum flag", true, true, true, 36, 0xE0},
        {"Plus without variable rate", true, false, false, 33, 0x40},
        {"outside Plus mode", false, false, false, 41, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Encoder<float, 4>> e(new Encoder<float, 4>(&config.log, config.engine));
        ResetPacket::Inputs in;
        in.bitRate = 256;
        in.codecVersion = 3;
        in.plusMode = c.plus;
        in.variableBitRate = c.vbr;
        in.vbrNoiseLevel = 32;
        in.vbrMaxBitRate = 0;
        in.spectrumFlag = c.spectrum;
        in.pilotLevel = 0.5f;
        in.rdsLevel = 1.0f;
        const auto block = prepare(in, FloatGeneration(e));
        ASSERT_EQ(block.size(), c.length);
        EXPECT_EQ(block[0], 128);
        EXPECT_EQ(block[1], 255);
        EXPECT_EQ(block[2], 0x01);
        EXPECT_EQ(block[3], 0x00);
        EXPECT_EQ(block[4], c.flags);
        // Plus records are 14 bytes with 12 bytes of 128; the 18-byte records outside Plus have
        // four zeros after those 12.
        const std::size_t recordLength = c.plus ? 14 : 18;
        for (int r = 0; r < 2; ++r) {
            const std::size_t at = 5 + r * recordLength;
            for (int k = 0; k < 12; ++k) EXPECT_EQ(block[at + k], 128) << r << " " << k;
            if (!c.plus) {
                for (int k = 12; k < 16; ++k) EXPECT_EQ(block[at + k], 0);
            }
        }
        // block[33] is 0x20 = 32, which is compressNoiseLevel(32) for vbrNoiseLevel 32;
        // block[34..35] read 0x0100 = 256, the bit rate, even though vbrMaxBitRate is 0.
        if (c.length == 36) {
            EXPECT_EQ(block[33], 0x20);
            EXPECT_EQ(block[34], 0x01);
            EXPECT_EQ(block[35], 0x00);
        }
    }
}

TEST(ResetPacketFields, NoiseLevelCompression) {
    // The cases are linear up to 32, then 16 steps per doubling, interpolated linearly inside each
    // octave and truncated: 80 lies a quarter of the way from 64 to 128, so 48 + 4 = 52; 1000
    // gives 96 + 16 * 488 / 512 = 111.25, hence 111; 16384 = 2^14 gives 80 + 6 * 16 = 176.
    const std::pair<std::int32_t, std::uint8_t> cases[] = {
        {1, 1},     {32, 32},   {33, 32},   {48, 40},   {64, 48},    {80, 52},     {96, 56},
        {128, 64},  {192, 72},  {256, 80},  {1000, 111}, {16384, 176},
    };
    for (const auto& [level, byte] : cases) EXPECT_EQ(ResetPacket::compressNoiseLevel(level), byte) << level;
}

TEST_F(ResetPacketTest, PilotLevelByte) {
    // 0.5 maps to 128, so 127.5 rounds up, while 2.0 and -1.0 clamp to 255 and 0; all other inputs
    // keep their defaults.
    for (const auto& [level, byte] : {std::pair{1.0f, 255}, {0.5f, 128}, {0.0f, 0}, {2.0f, 255}, {-1.0f, 0}}) {
        std::shared_ptr<Encoder<float, 4>> e(new Encoder<float, 4>(&config.log, config.engine));
        ResetPacket::Inputs in;
        in.pilotLevel = level;
        const auto block = prepare(in, FloatGeneration(e));
        EXPECT_EQ(block[0], byte) << level;
    }
}

}  // namespace
