/*
 * Tests RdsEncoder, which turns the rds samples of each block into one section. Byte 0 holds a
 * carry flag (0x80), a boundary flag (0x40) and a bit count K (low six bits), bytes 1–2 hold the
 * next phase, and K bits follow, MSB first. parse() reads a section the same way a far-end reader
 * would. BiphaseSignal provides a random, known bit stream to lock onto. The cases cover loss of
 * presence in silence, lock and slip-free decoding at two rates, the packing of a 13-bit section
 * with a carry, and the 63-bit cap.
 */
#include "audio/DemodulatedSample.h"
#include "codec/frame/RdsEncoder.h"
#include "support/TestInstance.h"
#include "support/TestSeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

using kestrava::test::TestInstance;

using kestrava::audio::DemodulatedSample;

using kestrava::codec::frame::RdsEncoder;

namespace {

constexpr double bitRate = 1187.5;

// Reads one section as a far-end reader would: K from the low six bits of byte 0, then K bits
// MSB first from byte 3.
struct Section {
    bool carry = false;
    bool boundary = false;
    std::uint32_t nextPhase = 0;
    std::vector<int> bits;
    std::uint32_t length = 0;
};

// The length is 3 + ceil(K/8); for example 13 bits take 5 bytes and 63 bits take 11.
Section parse(const std::uint8_t* s) {
    Section out;
    out.carry = (s[0] & 0x80) != 0;
    out.boundary = (s[0] & 0x40) != 0;
    const int k = s[0] & 0x3F;
    out.nextPhase = (std::uint32_t(s[1]) << 8) | s[2];
    for (int i = 0; i < k; ++i) out.bits.push_back((s[3 + i / 8] >> (7 - i % 8)) & 1);
    // The header's three bytes plus the data bytes, rounded up.
    out.length = 3 + (k + 7) / 8;
    return out;
}

// Baseband biphase data at 1187.5 bit/s: each bit is one sine cycle over its period, its sign
// the bit's value.
struct BiphaseSignal {
    explicit BiphaseSignal(double sampleRate, std::size_t bitCount) : rate(sampleRate) {
        std::mt19937 random(kestrava::test::testSeed());
        // The bits come from the test seed, so a failing run can be repeated.
        for (std::size_t i = 0; i < bitCount; ++i) bits.push_back(static_cast<int>(random() & 1u));
    }
    float at(std::uint64_t sample) const {
        // t is the position in bit periods, and its integer part picks the bit; the bit list
        // repeats once exhausted.
        const double t = static_cast<double>(sample) / rate * bitRate;
        const auto index = static_cast<std::size_t>(t);
        const double phase = t - static_cast<double>(index);
        const double sign = bits[index % bits.size()] ? 1.0 : -1.0;
        return static_cast<float>(0.05 * sign * std::sin(2.0 * M_PI * phase));
    }
    double rate;
    std::vector<int> bits;
};

struct RdsTest : testing::Test {
    TestInstance config{192000, 2040};
    std::unique_ptr<RdsEncoder> rds = std::make_unique<RdsEncoder>(&config.log.logger);
    std::vector<DemodulatedSample> records = std::vector<DemodulatedSample>(8192);
    // Eight spare bytes after the largest section.
    std::uint8_t out[RdsEncoder::maxSectionLength + 8] = {};

    Section block(std::uint32_t count, double rate) {
        // The bit step is set from the rate given on every call, with the decision step equal to
        // it, so one encoder can be driven at either rate.
        rds->bitStep = static_cast<float>(rds->bitRate / static_cast<float>(rate));
        rds->decisionStep = rds->bitStep;
        const std::uint32_t n = rds->encodeBlock(records.data(), count, out);
        Section s = parse(out);
        // encodeBlock's returned length must agree with the length the header implies.
        EXPECT_EQ(n, s.length);
        return s;
    }
};

TEST_F(RdsTest, SilenceTurnsPresenceOffAfterFortyEightBlocks) {
    for (int b = 1; b <= 48; ++b) {
        const Section s = block(2040, 192000.0);
        EXPECT_EQ(s.length, 3u);
        EXPECT_TRUE(s.bits.empty());
        EXPECT_FALSE(s.carry);
        // Presence holds through 47 silent blocks and drops on the 48th.
        EXPECT_EQ(rds->rdsPresent, b < 48) << b;
    }
    EXPECT_EQ(rds->power, 0.0f);
}

TEST_F(RdsTest, DecodesEveryBitAfterLock) {
    struct Case {
        double rate;
        std::uint32_t count;
    };
    for (const Case c : {Case{192000.0, 2040}, Case{176400.0, 1911}}) {
        SCOPED_TRACE(c.rate);
        // A fresh encoder for each rate, so lock state from the first rate does not carry over.
        rds = std::make_unique<RdsEncoder>(&config.log.logger);
        const std::size_t blocks = 400;
        // Enough bits for 400 blocks of this rate at 1187.5 bit/s, plus 64 spare.
        BiphaseSignal signal(c.rate, std::size_t(double(blocks) * c.count / c.rate * bitRate) + 64);
        std::vector<int> decoded;
        std::size_t lockedAt = 0;
        std::int32_t lastConfidence = 0;
        int implausible = 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            for (std::uint32_t i = 0; i < c.count; ++i) records[i].rds = signal.at(b * c.count + i);
            const Section s = block(c.count, c.rate);
            // Every block's decision count lies in the window: the counter only ever climbs.
            if (b > 40 && rds->confidence < 192 && rds->confidence != lastConfidence + 1) ++implausible;
            lastConfidence = rds->confidence;
            // A block of 2040 samples at 192 kHz spans about 12.6 bit periods, so 14 bits is a
            // safe ceiling.
            EXPECT_LE(s.bits.size(), 14u);
            // Bits decoded before block 100 are left out of the comparison, to allow time for
            // lock.
            if (b == 100) lockedAt = decoded.size();
            decoded.insert(decoded.end(), s.bits.begin(), s.bits.end());
        }
        EXPECT_EQ(implausible, 0);
        EXPECT_EQ(rds->confidence, 192);
        EXPECT_TRUE(rds->rdsPresent);
        // After lock the decoded stream is the sent one from some bit on, without a slip.
        const std::vector<int> tail(decoded.begin() + std::ptrdiff_t(lockedAt), decoded.end());
        ASSERT_GT(tail.size(), 3000u);
        bool found = false;
        // The decoded tail must match the sent bits as one contiguous run starting at some bit.
        for (std::size_t start = 0; start + tail.size() <= signal.bits.size() && !found; ++start) {
            found = std::equal(tail.begin(), tail.end(), signal.bits.begin() + std::ptrdiff_t(start));
        }
        EXPECT_TRUE(found) << "decoded bits do not match the sent sequence";
    }
}

TEST_F(RdsTest, SectionWithThirteenBitsAndACarry) {
    // 27 decisions paired from offset 0 (every pair equal): 13 bits and one carried decision.
    const int bits[13] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1};
    for (int k = 0; k < 13; ++k) rds->halfBits[2 * k] = rds->halfBits[2 * k + 1] = bits[k];
    // The 27th decision has no partner, so it should be carried.
    rds->halfBits[26] = 1;
    rds->halfBitCount = 27;
    rds->phase[0] = 0.25f;  // combined bit phase 0.25, no step: the next phase is 0.25 too
    rds->phase[1] = 0.25f;
    rds->bitStep = 0.0f;
    rds->decisionStep = 0.0f;
    // With count 0 no samples are read; only the stored decisions are packed, so 13 bits take 5
    // bytes.
    ASSERT_EQ(rds->encodeBlock(records.data(), 0, out), 5u);
    // 0x8D = carry 0x80 | K = 13, with the boundary flag clear.
    EXPECT_EQ(out[0], 0x8D);
    // A phase of 0.25 is 0.25·65536 = 0x4000.
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0b10110010);
    // The last five bits, 11101, are padded with zeros.
    EXPECT_EQ(out[4], 0b11101000);
    // Only the carried decision is left, moved to slot 0.
    EXPECT_EQ(rds->halfBitCount, 1);
    EXPECT_EQ(rds->halfBits[0], 1);
}

TEST_F(RdsTest, SectionNeverCarriesMoreThanSixtyThreeBits) {
    // The half-bits pair into alternating bits, up to 100 bits, more than a section can hold.
    for (int k = 0; k < 200; ++k) rds->halfBits[k] = (k / 2) % 2;
    rds->halfBitCount = 200;
    const Section s = block(0, 192000.0);
    // K is capped at 63, the largest value its six bits can hold, so the section is 3 + 8 bytes.
    EXPECT_EQ(s.bits.size(), 63u);
    EXPECT_EQ(s.length, 3u + 8u);
    EXPECT_FALSE(s.carry);
}

}  // namespace
