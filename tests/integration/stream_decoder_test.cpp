// The decoder over a whole stream: frames whose sections are built here and whose streams come
// from the encoder's entropy coder, sent through the transport sender with recovery packets and
// protection. Frames come back code for code; a group lost beyond repair stops decoding until
// the next reset packet, and a stream joined late starts at its first reset packet.
#include "codec/entropy/EntropyCoder.h"
#include "decoder/StreamDecoder.h"
#include "net/NetTestConfig.h"
#include "net/SenderSlot.h"
#include "net/StreamEncryptor.h"
#include "transport/TRPSender.h"
#include "transport/TransportPackets.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using kestrava::logging::EngineSettings;

using kestrava::transport::TRPSender;

using kestrava::codec::entropy::EntropyCoder;

using namespace streamdecoder;

namespace {

constexpr std::size_t planeCodes = 408;  // 2040 input samples at 192 kHz
// Frames 0, 8, 16, … carry a reset packet, so a join at frame 3 resumes at frame 8 and a loss in
// frames 11 and 12 resumes at frame 16.
constexpr int resetEvery = 8;

// What one frame was built from, kept so that decoded frames can be compared code for code; reset
// marks the frames whose bytes begin with the reset section.
struct SentFrame {
    std::array<std::vector<std::int32_t>, 3> codes;
    bool reset = false;
};

// A version 3 stream at 256 kbit/s in Plus mode: reset packets every eighth frame, difference
// form in odd frames, a silent third channel in every third frame.
struct BuiltStream {
    // k and m go into redundancyDelay and redundancyOverhead before the sender is made, so each
    // group carries k frames and m recovery packets; packets are copied out of the sink only after
    // every frame is sent.
    BuiltStream(int k, int m, bool protect, int frameCount) {
        c.config.engine.redundancyDelay = k;
        c.config.engine.redundancyOverhead = m;
        transporttest::RecordingSink sink;
        std::mt19937 rng(99);
        // The sender draws from the same generator as the codes, so both depend on seed 99 and on
        // the order of the draws.
        TRPSender sender(&c.config.log, &c.config.engine, sink, [&] { return static_cast<std::uint32_t>(rng() % 32768); });
        EntropyCoder coder(&c.config.log);
        coder.configureReset(16, 5);
        for (int f = 0; f < frameCount; ++f) {
            SentFrame s;
            // Frame 5, for example, is a difference frame with a silent third plane, and frame 8
            // is a reset frame in joint form.
            s.reset = f % resetEvery == 0;
            const bool difference = f % 2 == 1, silent = f % 3 == 2;
            for (auto& plane : s.codes) {
                plane.resize(planeCodes);
                // About one value in three is nonzero, from −10 to 10, which leaves runs of zeros
                // between them.
                for (auto& v : plane) v = rng() % 3 == 0 ? static_cast<std::int32_t>(rng() % 21) - 10 : 0;
            }
            if (silent) std::fill(s.codes[2].begin(), s.codes[2].end(), 0);
            Bytes frame;
            // Reset frames begin with a 33-byte section: five fixed bytes, then 0x80 fill.
            if (s.reset) {
                frame = {0xE6, 0x10, 0x01, 0x00, 0x40};
                frame.resize(33, 0x80);
            }
            frame.insert(frame.end(), {0x12, 0x34, 0x00, 0x00, 0x00});  // phase, RDS section without bits
            // Each call appends only the n bytes the coder wrote, so the streams sit in the frame
            // in the order of the calls.
            auto code = [&](const std::vector<std::int32_t>& values) {
                std::vector<std::uint8_t> buffer(32768);
                const std::uint32_t n = coder.encode(values.data(), static_cast<std::uint32_t>(values.size()),
                                                     buffer.data(), 32768, 256, 3);
                frame.insert(frame.end(), buffer.begin(), buffer.begin() + n);
            };
            // Difference frames code plane 0, then plane 1 minus plane 0 (for example 4 − (−3) =
            // 7); joint frames code planes 0 and 1 as one stream of 816 codes.
            if (difference) {
                std::vector<std::int32_t> second(planeCodes);
                for (std::size_t i = 0; i < planeCodes; ++i) second[i] = s.codes[1][i] - s.codes[0][i];
                code(s.codes[0]);
                code(second);
            } else {
                std::vector<std::int32_t> joint = s.codes[0];
                joint.insert(joint.end(), s.codes[1].begin(), s.codes[1].end());
                code(joint);
            }
            if (!silent) code(s.codes[2]);
            // The header flags tell the decoder how to split the frame into streams and which
            // planes to rebuild.
            sender.sendFrame(frame.data(), static_cast<std::uint32_t>(frame.size()),
                             {.version = 3,
                              .resetBlock = s.reset,
                              .differenceCoding = difference,
                              .thirdChannelSilent = silent,
                              .sourceFlag = true,
                              .gpsOffset = -1.0f,
                              .level = 0.5f,
                              .sampleCount = 2040});
            sent.push_back(s);
        }
        for (const auto& q : sink.packets) packets.push_back(q.bytes);
        // The key is set in the engine before the encryptor is made. Each packet is copied into a
        // buffer of slot capacity because protect works in place and makes the packet longer. The
        // buffer is then cut to the returned length.
        if (protect) {
            c.config.engine.setText(EngineSettings::TextStreamKey1, "00112233445566778899aabbccddeeff");
            c.config.engine.streamProtection = true;
            kestrava::net::StreamEncryptor encryptor(&c.config.log, &c.config.engine);
            for (auto& p : packets) {
                Bytes buffer(kestrava::net::SenderSlot::capacity, 0);
                std::copy(p.begin(), p.end(), buffer.begin());
                buffer.resize(encryptor.protect(buffer.data(), static_cast<std::uint32_t>(p.size()),
                                                kestrava::net::SenderSlot::capacity));
                p = buffer;
            }
            // The same hex text is parsed into the decoder options, so decodeStream can remove the
            // protection.
            options.key = parseKey("00112233445566778899aabbccddeeff");
        }
    }
    nettest::CapturedConfig c;
    std::vector<SentFrame> sent;
    std::vector<Bytes> packets;
    DecoderOptions options;
};

// The decoded count must equal the sent frames from firstSent on, so this check fits only a decode
// that runs to the end without a gap.
void expectFrames(const StreamDecodeResult& r, const std::vector<SentFrame>& sent, std::size_t firstSent) {
    ASSERT_EQ(r.frames.size(), sent.size() - firstSent);
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        for (int p = 0; p < 3; ++p) ASSERT_EQ(r.frames[i].codes[p], sent[firstSent + i].codes[p]) << "frame " << i;
        ASSERT_EQ(r.frames[i].reset.has_value(), sent[firstSent + i].reset) << "frame " << i;
    }
}

}  // namespace

TEST(StreamDecoder, FramesComeBackCodeForCodeWithAndWithoutRedundancyAndProtection) {
    struct Case {
        const char* name;
        int k, m;
        bool protect;
    };
    // In the second case a group is 5 frames plus 2 recovery packets, which is seven packets.
    for (const Case& t : {Case{"plain", 0, 0, false}, Case{"k 5 m 2, protected", 5, 2, true}}) {
        SCOPED_TRACE(t.name);
        BuiltStream s(t.k, t.m, t.protect, 40);
        std::vector<Bytes> packets = s.packets;
        if (t.m > 0) {
            // Two packets of every group of seven lost.
            std::vector<Bytes> kept;
            for (std::size_t i = 0; i < packets.size(); ++i) {
                // Dropping positions 1 and 4 of every seven removes two packets per group, no more
                // than its two recovery packets, so every frame should be rebuilt.
                if (i % 7 != 1 && i % 7 != 4) kept.push_back(packets[i]);
            }
            packets = kept;
        }
        std::ostringstream lines;
        s.options.diagnostics = &lines;
        const StreamDecodeResult r = decodeStream(packets, s.options);
        EXPECT_EQ(r.unreadableFrames, 0u);
        EXPECT_EQ(r.gaps, 0u);
        expectFrames(r, s.sent, 0);
        // Frame 0 is both a reset frame and a joint frame, so this diagnostic line must appear in
        // both cases.
        EXPECT_NE(lines.str().find(" reset joint"), std::string::npos);
        if (t.m > 0) {
            EXPECT_NE(lines.str().find(" rebuilt"), std::string::npos);
        }
    }
}

TEST(StreamDecoder, JoinsAtAResetPacketAndResumesAtTheNextAfterALoss) {
    // With k 5 and m 1 a group is six packets: frames 0–4 are packets 0–4 and packet 5 is a
    // recovery packet.
    BuiltStream s(5, 1, false, 40);
    // Joined at packet 3 (frame 3): frames 3..7 wait for the reset packet of frame 8.
    std::vector<Bytes> late(s.packets.begin() + 3, s.packets.end());
    const StreamDecodeResult joined = decodeStream(late, s.options);
    EXPECT_EQ(joined.skippedFrames, 5u);
    expectFrames(joined, s.sent, 8);

    // Group 2 (frames 10..14, packets 12..17) loses frames 11 and 12: decoding stops at the gap
    // and resumes with the reset packet of frame 16.
    std::vector<Bytes> lossy = s.packets;
    // Packets 13 and 14 carry frames 11 and 12; two losses exceed the group's single recovery
    // packet.
    lossy.erase(lossy.begin() + 13, lossy.begin() + 15);
    const StreamDecodeResult r = decodeStream(lossy, s.options);
    EXPECT_EQ(r.received.groupsBeyondRepair, 1u);
    EXPECT_EQ(r.gaps, 1u);
    // The decoder keeps frames 0 to 10, loses 11 and 12 in the gap, skips 13 to 15 while it waits
    // for a reset, and decodes 16 to 39, giving 11 + 24 frames.
    EXPECT_EQ(r.skippedFrames, 3u);  // frames 13 to 15
    ASSERT_EQ(r.frames.size(), 11u + 24u);
    EXPECT_EQ(r.positions[11], r.positions[0] + 16u * 2040u);
    EXPECT_EQ(r.frames[11].codes[0], s.sent[16].codes[0]);
}

TEST(StreamDecoder, DamagedPacketsNeverCrashTheDecoder) {
    BuiltStream s(4, 2, false, 24);
    std::mt19937 rng(5);
    // In each of 60 rounds three random packets are damaged: one time in four a packet is cut to a
    // random length from 0 to its full size, otherwise one bit is flipped. The fixed seed makes
    // any failing round repeatable.
    for (int round = 0; round < 60; ++round) {
        std::vector<Bytes> packets = s.packets;
        for (int d = 0; d < 3; ++d) {
            Bytes& p = packets[rng() % packets.size()];
            if (rng() % 4 == 0) {
                p.resize(rng() % (p.size() + 1));
            } else if (!p.empty()) {
                p[rng() % p.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
        }
        const StreamDecodeResult r = decodeStream(packets, s.options);
        // Only the return and an upper bound on frames are checked; damaged input may decode to
        // fewer frames.
        EXPECT_LE(r.frames.size(), s.sent.size()) << "round " << round;
    }
}
