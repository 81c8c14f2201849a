// Every codec version end to end: the offline chain codes the composite test signal, the test-side
// decoder reads its packets and rebuilds the three planes of every frame, and each sample equals
// the encoder's own reconstruction bit for bit. The same holds when the reader joins at a later
// reset packet, when packets are lost within what the recovery packets repair, and from the next
// reset packet on after a loss beyond repair.
#include "EncodedRun.h"
#include "decoder/PlaneDecoder.h"
#include "decoder/StreamDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using kestrava::app::OfflineChainOptions;

using namespace streamdecoder;

namespace {

struct RoundTripCase {
    std::int32_t version, kbps;
    bool plus, vbr;
    std::int32_t k, m;  // frames and recovery packets of a redundancy group; 0: none
    bool protect;
    std::uint32_t rate;
    // Long enough for three reset packets with a loss between the second and the third.
    double seconds;
    float resetInterval;
    float gain = 1.0f, noise = 0.0f;  // the signal times gain, plus white noise (reaches the third channel)
};

std::string nameOf(const RoundTripCase& c) {
    std::string name = "v" + std::to_string(c.version) + "_" + std::to_string(c.kbps);
    if (c.plus) name += "_plus";
    if (c.vbr) name += "_vbr";
    if (c.k > 0) name += "_k" + std::to_string(c.k) + "_m" + std::to_string(c.m);
    if (c.protect) name += "_key";
    if (c.rate != 192000) name += "_" + std::to_string(c.rate);
    if (c.gain != 1.0f) name += c.gain == 0.0f ? "_silent" : "_quiet";
    if (c.noise > 0.0f) name += "_noise" + std::to_string(static_cast<int>(c.noise * 100000.0f));
    return name;
}

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << nameOf(c); }

// What the encoder sent: its packets, its reconstruction of every frame, and the stream read
// whole (stream positions, reset packets).
struct Sent {
    EncodedRun run;
    StreamDecodeResult whole;
    std::vector<std::size_t> resets;  // indices of the frames with a reset packet
};

// "" when `stream` rebuilds exactly the sent frames `expected` (indices into the sent frames), in
// order, each plane bit for bit equal to the encoder's reconstruction; else the first fault.
std::string rebuildsExactly(const StreamDecodeResult& stream, const Sent& sent, const std::vector<std::size_t>& expected) {
    const DecodedPlanes decoded = decodePlanes(stream);
    if (decoded.unsupportedFrames != 0) return std::to_string(decoded.unsupportedFrames) + " frames without a rebuilder";
    for (std::size_t f = 0; f < std::max(decoded.positions.size(), expected.size()); ++f) {
        if (f >= decoded.positions.size() || f >= expected.size() ||
            decoded.positions[f] != sent.whole.positions[expected[f]]) {
            return std::to_string(decoded.positions.size()) + " frames rebuilt, " + std::to_string(expected.size()) +
                   " expected; the first difference at rebuilt frame " + std::to_string(f);
        }
        const std::string difference = firstDifference(decoded.planes[f], sent.run.reconstruction[expected[f]]);
        if (!difference.empty()) return "sent frame " + std::to_string(expected[f]) + ", " + difference;
    }
    return "";
}

std::vector<std::size_t> framesFrom(std::size_t first, std::size_t end) {
    std::vector<std::size_t> out(end - first);
    std::iota(out.begin(), out.end(), first);
    return out;
}

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {
protected:
    // The index of the packet that carries frame f: a group's k frame packets come first, then
    // its m recovery packets.
    std::size_t packetOf(std::size_t frame) const {
        const RoundTripCase& c = GetParam();
        if (c.k == 0) return frame;
        return frame + frame / static_cast<std::size_t>(c.k) * static_cast<std::size_t>(c.m);
    }

    void checkWholeStream(std::size_t signalSamples);
    void checkLateJoin();
    void checkLossBeyondRepair();

    DecoderOptions options;
    Sent sent;
};

TEST_P(RoundTrip, PlanesEqualTheEncodersReconstruction) {
    const RoundTripCase& c = GetParam();
    OfflineChainOptions o;
    o.inputRate = c.rate;
    o.version = c.version;
    o.kbps = c.kbps;
    o.plusMode = c.plus;
    o.variableBitRate = c.vbr;
    o.groupFrames = c.k;
    o.recoveryPackets = c.m;
    o.resetInterval = c.resetInterval;
    options.inputRate = c.rate;
    if (c.protect) {
        o.key = Key{0x3C, 0x11, 0x92, 0x05, 0x44, 0xA5, 0x66, 0x07, 0x88, 0x19, 0xAA, 0x0B, 0xCC, 0x5D, 0xEE, 0x0F};
        options.key = o.key;
    }
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-c.noise, c.noise);
    sent.run = encodeTestSignal(o, c.seconds, [&](float* chunk, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) chunk[i] = chunk[i] * c.gain + (c.noise > 0.0f ? uniform(random) : 0.0f);
    });
    sent.whole = decodeStream(sent.run.packets, options);
    for (std::size_t f = 0; f < sent.whole.frames.size(); ++f) {
        if (sent.whole.frames[f].reset) sent.resets.push_back(f);
    }
    {
        SCOPED_TRACE("the whole stream");
        checkWholeStream(static_cast<std::size_t>(c.seconds * c.rate));
    }
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("joined late");
        checkLateJoin();
    }
    {
        SCOPED_TRACE("packets lost");
        checkLossBeyondRepair();
    }
}

void RoundTrip::checkWholeStream(std::size_t signalSamples) {
    const RoundTripCase& c = GetParam();
    const StreamDecodeResult& whole = sent.whole;
    const std::size_t frames = sent.run.reconstruction.size();
    ASSERT_EQ(whole.frames.size(), frames);
    EXPECT_EQ(whole.unreadableFrames, 0u);
    EXPECT_EQ(whole.skippedFrames, 0u);
    EXPECT_EQ(whole.gaps, 0u);
    EXPECT_EQ(whole.received.rejectedPackets, 0u);
    ASSERT_GE(sent.resets.size(), 3u) << "a reset packet every " << c.resetInterval << " s";
    EXPECT_EQ(sent.resets.front(), 0u);
    // All of the signal goes out but the few blocks still inside the chain at the end.
    std::size_t samplesSent = 0;
    for (const StreamFrame& f : whole.received.frames) samplesSent += f.header.sampleCount;
    EXPECT_GT(samplesSent, signalSamples * 97 / 100);
    for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(whole.frames[f].parameters.version, c.version) << "frame " << f;
    // The frames and, for every whole group, its recovery packets.
    if (c.k > 0) {
        EXPECT_GE(sent.run.packets.size(), frames + frames / static_cast<std::size_t>(c.k) * static_cast<std::size_t>(c.m));
    } else {
        EXPECT_EQ(sent.run.packets.size(), frames);
    }
    if (c.noise >= 0.01f) {
        const auto coded = std::count_if(whole.frames.begin(), whole.frames.end(),
                                         [](const DecodedFrame& f) { return !f.thirdSilent; });
        EXPECT_GT(static_cast<std::size_t>(coded), frames / 2) << "the noise should reach the third channel";
    }
    EXPECT_EQ(rebuildsExactly(whole, sent, framesFrom(0, frames)), "");
}

// Joined one frame before the third reset packet (in the middle of a group, whose recovery
// packets come without the frames before): the reader skips to that reset packet and is exact
// from there to the end.
void RoundTrip::checkLateJoin() {
    const std::size_t start = sent.resets[2];
    const std::vector<Bytes> late(sent.run.packets.begin() + static_cast<std::ptrdiff_t>(packetOf(start - 1)),
                                  sent.run.packets.end());
    const StreamDecodeResult joined = decodeStream(late, options);
    EXPECT_GT(joined.skippedFrames, 0u);
    ASSERT_FALSE(joined.frames.empty());
    EXPECT_TRUE(joined.frames.front().reset.has_value());
    EXPECT_EQ(rebuildsExactly(joined, sent, framesFrom(start, sent.run.reconstruction.size())), "");
}

// Packets lost: with recovery, up to m of every group (exactly m in every group before the broken
// one, at random after it), which the recovery packets make good; and m + 1 frame packets of the
// group after the second reset packet, which they cannot (5 frames without recovery). The planes
// are exact up to that gap and again from the next reset packet on.
void RoundTrip::checkLossBeyondRepair() {
    const RoundTripCase& c = GetParam();
    const std::size_t frames = sent.run.reconstruction.size();
    const auto k = static_cast<std::size_t>(c.k), m = static_cast<std::size_t>(c.m);
    if (k > 0) {
        ASSERT_GT(k, m) << "the first m + 1 packets of a group are frames";
    }
    const std::size_t lostFrom = k == 0 ? sent.resets[1] + 1 : (sent.resets[1] + 1) / k * k;
    const std::size_t lostCount = m > 0 ? m + 1 : 5;
    const std::size_t lastLost = lostFrom + lostCount - 1;
    const auto nextReset = std::find_if(sent.resets.begin(), sent.resets.end(), [&](std::size_t f) { return f > lastLost; });
    ASSERT_NE(nextReset, sent.resets.end()) << "the signal is too short to resume";

    std::vector<Bytes> lossy;
    if (k == 0) {
        for (std::size_t p = 0; p < sent.run.packets.size(); ++p) {
            if (p < lostFrom || p > lastLost) lossy.push_back(sent.run.packets[p]);
        }
    } else {
        const std::size_t group = k + m, broken = lostFrom / k;
        const std::size_t wholeGroups = sent.run.packets.size() / group;
        ASSERT_LT(broken, wholeGroups);
        std::mt19937 random(1234);
        std::size_t repairable = 0;
        for (std::size_t g = 0; g * group < sent.run.packets.size(); ++g) {
            const std::size_t size = std::min(group, sent.run.packets.size() - g * group);
            std::vector<bool> keep(size, true);
            if (g == broken) {
                for (std::size_t i = 0; i < lostCount; ++i) keep[i] = false;
            } else if (g < wholeGroups) {
                std::vector<std::size_t> order(size);
                std::iota(order.begin(), order.end(), 0);
                std::shuffle(order.begin(), order.end(), random);
                const std::size_t drop = g < broken ? m : random() % (m + 1);
                for (std::size_t i = 0; i < drop; ++i) keep[order[i]] = false;
                repairable += drop;
            }
            for (std::size_t i = 0; i < size; ++i) {
                if (keep[i]) lossy.push_back(sent.run.packets[g * group + i]);
            }
        }
        ASSERT_GT(repairable, wholeGroups / 2);
    }
    const StreamDecodeResult r = decodeStream(lossy, options);
    EXPECT_EQ(r.received.groupsBeyondRepair, m > 0 ? 1u : 0u);
    EXPECT_EQ(r.gaps, 1u);
    EXPECT_EQ(r.skippedFrames, *nextReset - lastLost - 1);
    std::vector<std::size_t> expected = framesFrom(0, lostFrom);
    const std::vector<std::size_t> resumed = framesFrom(*nextReset, frames);
    expected.insert(expected.end(), resumed.begin(), resumed.end());
    EXPECT_EQ(rebuildsExactly(r, sent, expected), "");
}

// Each generation at its signal length and reset interval: version 0 needs 3.5 s at one reset
// packet a second, versions 1 and 2 2.2 s at 0.7 s, version 3 2 s at 0.6 s.
INSTANTIATE_TEST_SUITE_P(
    Legacy, RoundTrip,
    ::testing::Values(RoundTripCase{0, 320, false, false, 0, 0, false, 192000, 3.5, 1.0f},
                      RoundTripCase{0, 400, false, false, 6, 2, true, 192000, 3.5, 1.0f},
                      RoundTripCase{0, 340, false, false, 0, 0, false, 176400, 3.5, 1.0f}),
    [](const auto& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(
    Double, RoundTrip,
    ::testing::Values(RoundTripCase{1, 320, false, false, 0, 0, false, 192000, 2.2, 0.7f},
                      RoundTripCase{1, 576, false, false, 8, 2, true, 176400, 2.2, 0.7f},
                      RoundTripCase{1, 400, false, false, 8, 2, false, 192000, 2.5, 1.0f},
                      RoundTripCase{2, 400, false, false, 16, 3, false, 192000, 2.2, 0.7f},
                      RoundTripCase{2, 800, false, false, 5, 1, true, 192000, 2.2, 0.7f},
                      RoundTripCase{2, 320, false, false, 0, 0, true, 176400, 2.5, 1.0f}),
    [](const auto& info) { return nameOf(info.param); });

INSTANTIATE_TEST_SUITE_P(
    Float, RoundTrip,
    ::testing::Values(RoundTripCase{3, 320, false, false, 0, 0, false, 192000, 2.0, 0.6f},
                      RoundTripCase{3, 640, false, false, 0, 0, false, 192000, 2.0, 0.6f, 1.0f, 0.05f},
                      RoundTripCase{3, 192, true, false, 0, 0, false, 192000, 2.0, 0.6f, 1.0f, 0.01f},
                      RoundTripCase{3, 384, false, false, 0, 0, false, 176400, 2.0, 0.6f, 1.0f, 0.01f},
                      RoundTripCase{3, 320, false, true, 0, 0, false, 192000, 2.0, 0.6f},
                      RoundTripCase{3, 176, true, false, 0, 0, false, 192000, 2.0, 0.6f, 1.0f, 0.5f},
                      RoundTripCase{3, 256, true, true, 0, 0, false, 192000, 2.0, 0.6f, 1.0f, 0.01f},
                      RoundTripCase{3, 176, true, true, 0, 0, false, 192000, 2.0, 0.6f, 0.0f, 1e-5f},
                      RoundTripCase{3, 320, false, false, 0, 0, false, 192000, 2.0, 0.6f, 0.0f, 0.0f},
                      RoundTripCase{3, 1000, false, false, 16, 3, true, 192000, 2.0, 0.6f, 1.0f, 0.02f},
                      RoundTripCase{3, 320, true, true, 64, 4, true, 192000, 2.5, 1.0f}),
    [](const auto& info) { return nameOf(info.param); });

// Damaged packets that still read as frames carry codes the encoder never sent; rebuilding them
// gives other planes but never reads outside a table or stops the decoder.
TEST(RoundTripDamage, DamagedFramesNeverCrashThePlaneRebuilder) {
    OfflineChainOptions o;
    o.version = 2;
    o.kbps = 480;
    o.resetInterval = 0.2f;
    const EncodedRun sent = encodeTestSignal(o, 0.8);
    std::mt19937 random(77);
    for (int round = 0; round < 8; ++round) {
        std::vector<Bytes> packets = sent.packets;
        for (int d = 0; d < 12; ++d) {
            Bytes& p = packets[random() % packets.size()];
            p[random() % p.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        const StreamDecodeResult r = decodeStream(packets, DecoderOptions{});
        const DecodedPlanes planes = decodePlanes(r);
        ASSERT_EQ(planes.planes.size() + planes.unsupportedFrames, r.frames.size()) << "round " << round;
        for (std::size_t f = 0; f < planes.planes.size(); ++f) {
            for (const auto& plane : planes.planes[f]) ASSERT_EQ(plane.size(), r.frames[f].planeLength);
        }
    }
}

}  // namespace
