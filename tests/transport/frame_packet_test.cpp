// Frame packets as they leave the transport sender: the header bytes of the worked examples,
// header lengths, level and GPS offset fields, stream positions and the packet length limit.
#include "transport/TRPSender.h"
#include "TransportPackets.h"
#include "net/NetTestConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace TRP = kestrava::transport::TRP;
using kestrava::transport::TRPSender;

using namespace transporttest;

namespace {

// A sender whose next frame gets stream position `position` (a first frame of that many samples
// from the start 0), with the queue emptied again.
struct SenderAt {
    // Priming sends a version 1 frame whose sample count is `position`. The generator below gives
    // start 0 and the whole 32-bit count is added, so the next frame lands exactly at `position`.
    explicit SenderAt(std::uint32_t position, std::int32_t k = 0, std::int32_t m = 0) {
        if (position != 0) sender.sendFrame(nullptr, 0, {.version = 1, .sampleCount = position});
        // Clearing the sink drops the priming packet, so a test sees only its own packets. The
        // redundancy settings are written only after priming, so the priming frame goes out under
        // the configuration's initial settings.
        sink.packets.clear();
        c.config.engine.redundancyDelay = k;
        c.config.engine.redundancyOverhead = m;
    }
    nettest::CapturedConfig c;
    RecordingSink sink;
    // Declared after `c` and `sink`, so both already exist when the sender takes pointers into the
    // configuration and a reference to the sink. A generator that returns 0 makes the drawn start
    // position 0.
    TRPSender sender{&c.config.log, &c.config.engine, sink, [] { return 0u; }};
};

// One worked example: the frame's flags and level go in, and the expected header bytes come out as
// hex text.
struct HeaderCase {
    const char* name;
    int version;
    bool reset, difference, silent, stamped;
    float level;
    const char* header;
};

}  // namespace

// In the version 1 row the position bytes 89 AB CD EF appear as they are and 07 F8 is the count
// 2040. The version 0 row stays 8 bytes although stamped.
TEST(FramePacket, WorkedExampleHeadersWithPositionAndCount) {
    // Position 89 AB CD EF, count 2040, source flag set; stamps carry second 43200, offset 100.0.
    const HeaderCase cases[] = {
        {"v0 reset block, stamp ignored", 0, true, false, false, true, 0.25f, "00 43 13 57 9B DE 0F F0"},
        {"v1 difference coding", 1, false, true, false, false, 0.25f, "01 22 89 AB CD EF 07 F8"},
        {"v2 stamped, no level field", 2, false, false, false, true, 0.25f,
         "02 03 54 60 00 31 FC 4D 5E 6F 78 3F C0"},
        {"v3 third channel silent, level 1.0", 3, false, false, true, false, 1.0f, "03 12 44 D5 E6 F7 83 FC 00"},
        {"v3 level 0.25", 3, false, false, false, false, 0.25f, "03 02 C0 08 9A BC DE F0 7F 80"},
        {"v3 reset, difference, stamped, level 0.25", 3, true, true, false, true, 0.25f,
         "03 63 54 60 00 31 FE 00 44 D5 E6 F7 83 FC 00"},
    };
    const Bytes payload = {0xAA, 0x55, 0x01};
    for (const HeaderCase& h : cases) {
        // Each case gets a fresh sender, so every header carries the same position 0x89ABCDEF.
        SenderAt s(0x89ABCDEF);
        const std::uint32_t length = s.sender.sendFrame(payload.data(), 3,
                                                        {.version = h.version,
                                                         .resetBlock = h.reset,
                                                         .differenceCoding = h.difference,
                                                         .thirdChannelSilent = h.silent,
                                                         .sourceFlag = true,
                                                         .stamped = h.stamped,
                                                         .gpsOffset = 100.0f,
                                                         .gpsSecond = 43200,
                                                         .level = h.level,
                                                         .sampleCount = 2040});
        // The expected packet is the header followed by the three payload bytes, unchanged.
        Bytes expected = hex(h.header);
        expected.insert(expected.end(), payload.begin(), payload.end());
        ASSERT_EQ(s.sink.packets.size(), 1u) << h.name;
        EXPECT_EQ(s.sink.packets[0].bytes, expected) << h.name;
        EXPECT_EQ(s.sink.packets[0].priority, TRP::Priority::Frame) << h.name;
        // The returned length is the whole packet, header plus payload.
        EXPECT_EQ(length, expected.size()) << h.name;
    }
}

// Per the table, versions 0 to 2 use 8 bytes unstamped. A stamp adds 5 bytes in versions 1 and 2
// and nothing in version 0. Version 3 unstamped is 9 bytes at level 1.0 and 10 at level 0.5.
TEST(FramePacket, HeaderLengthFollowsVersionStampAndLevel) {
    const struct {
        int version;
        bool stamped;
        float level;
        std::size_t bytes;
    } cases[] = {
        {0, false, 0.5f, 8}, {0, true, 0.5f, 8},   {1, false, 0.5f, 8},  {2, false, 0.5f, 8}, {1, true, 0.5f, 13},
        {2, true, 0.5f, 13}, {3, false, 1.0f, 9},  {3, false, 0.5f, 10}, {3, true, 1.0f, 13}, {3, true, 0.5f, 15},
    };
    for (const auto& c : cases) {
        SenderAt s(0xFEDCBA98);
        // An empty payload: the packet is the header alone.
        s.sender.sendFrame(nullptr, 0,
                           {.version = c.version,
                            .sourceFlag = true,
                            .stamped = c.stamped,
                            .gpsOffset = 7.0f,
                            .gpsSecond = 86399,
                            .level = c.level,
                            .sampleCount = 1911});
        const std::string name = "version " + std::to_string(c.version) + (c.stamped ? " stamped" : "") +
                                 ", level " + std::to_string(c.level);
        ASSERT_EQ(s.sink.packets.size(), 1u) << name;
        const Bytes& packet = s.sink.packets[0].bytes;
        EXPECT_EQ(packet.size(), c.bytes) << name;
        // With an empty payload, the parsed header length must equal the packet size.
        const FrameFieldsRead f = readFrameHeader(packet);
        EXPECT_EQ(f.headerBytes, c.bytes) << name;
        EXPECT_EQ(f.position, 0xFEDCBA98u) << name;
        EXPECT_EQ(f.sampleCount, 1911u) << name;
        // Checked only where the parsed header says stamped; the version 0 rows keep the plain
        // 8-byte header.
        if (f.stamped) {
            EXPECT_EQ(f.gpsSecond, 86399u) << name;
            EXPECT_EQ(f.gpsOffset, 111u) << name;  // trunc(7 * 15.999985)
        }
    }
}

// The table maps level to field. 1.0, 0.9995, NaN and values above full scale carry no field.
// Silence and both negative inputs give 1, 0.25 gives 1024, and 0.999 gives 2046.
TEST(FramePacket, LevelField) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        float level;
        bool hasField;
        std::uint32_t field;
    } cases[] = {
        {"full scale", 1.0f, false, 0},     {"0.9995", 0.9995f, false, 0}, {"NaN", nan, false, 0},
        {"above full scale", 3.0f, false, 0}, {"silence", 0.0f, true, 1},  {"0.25", 0.25f, true, 1024},
        {"0.9", 0.9f, true, 1942},          {"0.999", 0.999f, true, 2046}, {"negative (bad input)", -0.5f, true, 1},
        {"minus infinity (bad input)", -std::numeric_limits<float>::infinity(), true, 1},
    };
    for (const auto& c : cases) {
        SenderAt s(0);
        // Version 3 is the one version here whose header can hold a level field.
        s.sender.sendFrame(nullptr, 0, {.version = 3, .level = c.level, .sampleCount = 2040});
        const FrameFieldsRead f = readFrameHeader(s.sink.packets.at(0).bytes);
        EXPECT_EQ(f.hasLevel, c.hasField) << c.name;
        EXPECT_EQ(f.level, c.field) << c.name;
    }
    // Versions 1 and 2 never carry a level.
    for (int version : {1, 2}) {
        SenderAt s(0);
        s.sender.sendFrame(nullptr, 0, {.version = version, .level = 0.25f, .sampleCount = 2040});
        // Eight bytes is the unstamped header with no level field, although 0.25 gets a field in
        // version 3.
        EXPECT_EQ(s.sink.packets.at(0).bytes.size(), 8u) << "version " << version;
    }
}

// The fields follow the truncated single-precision product offset × 15.999985, kept to 20 bits.
// For 65537 the product is about 1048591.02, which truncates to 1048591, and less 2^20 that leaves
// 15. NaN gives 0, and infinity gives the all-ones 0xFFFFF.
TEST(FramePacket, GpsOffsetAndSecondFields) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float offset;
        std::uint32_t field;
    } cases[] = {
        {"1.0", 1.0f, 15},
        {"100.0, single-precision product truncated", 100.0f, 1599},
        {"65536.0, largest field", 65536.0f, 1048575},
        {"65537.0 wraps", 65537.0f, 15},
        {"0", 0.0f, 0},
        {"NaN (bad input)", std::numeric_limits<float>::quiet_NaN(), 0},
        {"infinity (bad input) saturates", inf, 0xFFFFF},
    };
    for (const auto& c : cases) {
        SenderAt s(0);
        s.sender.sendFrame(
            nullptr, 0,
            {.version = 3, .stamped = true, .gpsOffset = c.offset, .gpsSecond = 43200, .sampleCount = 2040});
        const FrameFieldsRead f = readFrameHeader(s.sink.packets.at(0).bytes);
        EXPECT_TRUE(f.stamped) << c.name;
        EXPECT_EQ(f.gpsOffset, c.field) << c.name;
        EXPECT_EQ(f.gpsSecond, 43200u) << c.name;
    }
    SenderAt s(0);
    // Version 1 with a stamp; 0x20000 + 5 needs 18 bits, so the read-back second shows what
    // survives in the field.
    s.sender.sendFrame(nullptr, 0, {.version = 1, .stamped = true, .gpsSecond = 0x20000 + 5, .sampleCount = 2040});
    EXPECT_EQ(readFrameHeader(s.sink.packets.at(0).bytes).gpsSecond, 5u) << "only the low 17 bits of the second";
}

TEST(FramePacket, StreamPositionStartsFromTheDrawAndWrapsAt32Bits) {
    nettest::CapturedConfig c;
    RecordingSink sink;
    const struct {
        std::uint32_t r;
        std::uint64_t start;
    } draws[] = {{0, 0}, {1, 131076}, {16384, 2147549186}, {32767, 4294967296}};
    for (const auto& d : draws) {
        // A new sender per draw, so each streamPosition reflects only its own draw.
        TRPSender sender(&c.config.log, &c.config.engine, sink, [&] { return d.r; });
        EXPECT_EQ(sender.streamPosition(), d.start) << "r = " << d.r;
    }

    // A start of exactly 2^32 goes out as 0, and the next frame starts at its sample count.
    sink.packets.clear();
    TRPSender top(&c.config.log, &c.config.engine, sink, [] { return 32767u; });
    top.sendFrame(nullptr, 0, {.version = 1, .sampleCount = 2040});
    top.sendFrame(nullptr, 0, {.version = 1, .sampleCount = 2040});
    EXPECT_EQ(readFrameHeader(sink.packets.at(0).bytes).position, 0u);
    // The second frame's position is the first frame's wrapped 0 plus its count, 2040.
    EXPECT_EQ(readFrameHeader(sink.packets.at(1).bytes).position, 2040u);

    // Across the wrap only the position field changes; the whole 32-bit count is added.
    SenderAt s(0xFFFFFFFF);
    const Bytes payload = {1, 2, 3, 4};
    s.sender.sendFrame(payload.data(), 4, {.version = 3, .sourceFlag = true, .sampleCount = 70000});
    s.sender.sendFrame(payload.data(), 4, {.version = 3, .sourceFlag = true, .sampleCount = 70000});
    const FrameFieldsRead before = readFrameHeader(s.sink.packets.at(0).bytes);
    const FrameFieldsRead after = readFrameHeader(s.sink.packets.at(1).bytes);
    EXPECT_EQ(before.position, 0xFFFFFFFFu);
    // 0xFFFFFFFF + 70000 wraps to 69999.
    EXPECT_EQ(after.position, 69999u);
    // The count field keeps only the low 16 bits, 70000 & 0xFFFF = 4464, while the position
    // advanced by all 70000.
    EXPECT_EQ(before.sampleCount, 70000u & 0xFFFF);
    // After the second frame the stored position is 69999 + 70000 = 139999, so the wrap was
    // applied when the first frame advanced it.
    EXPECT_EQ(s.sender.streamPosition(), 69999u + 70000u);

    // The system generator gives one of the 32,768 possible starts.
    TRPSender drawn(&c.config.log, &c.config.engine, sink);
    const std::uint64_t p = drawn.streamPosition();
    EXPECT_LE(p, TRPSender::positionModulus);
    bool reachable = false;
    // Inverts the draw: r must lie at p × 32767 / 2^32 or one above. Only those one or two values
    // are mapped forward with the same formula and compared. For p = 131076 the loop tries r = 0
    // and r = 1, and r = 1 matches.
    for (std::uint64_t r = p * 32767 / 4294967296; r <= 32767 && r <= p * 32767 / 4294967296 + 1; ++r) {
        reachable |= static_cast<std::uint64_t>(static_cast<double>(r) / 32767.0 * 4294967296.0) == p;
    }
    EXPECT_TRUE(reachable) << p;
}

TEST(FramePacket, LengthLimitNeverQueuesACutFrame) {
    // 8-byte header (version 1, unstamped) plus payload. With redundancy on (k = 2, m = 1) a
    // refused frame must not join the group either. Stream protection adds one byte and
    // receivers take at most 2048, so with it a 2048-byte frame is refused as well.
    const struct {
        // fullLength is header plus payload. `reported` means the size message is logged once, and
        // `queued` means the frame reaches the sink. So 2048 unprotected is logged but still sent,
        // 2100 is logged and refused, and 2048 with protection is logged and refused.
        std::uint32_t fullLength;
        bool protect, reported, queued;
    } cases[] = {{2047, false, false, true}, {2048, false, true, true}, {2100, false, true, false},
                 {2047, true, false, true},  {2048, true, true, false}};
    // Long enough for the largest case; each send uses only fullLength - 8 bytes of it.
    const Bytes payload(2100 - 8, 0x5A);
    for (const auto& c : cases) {
        SenderAt s(1000, 2, 1);
        // Set after construction but before the frame, so the setting applies to this send.
        s.c.config.engine.streamProtection = c.protect;
        const std::uint32_t result =
            s.sender.sendFrame(payload.data(), c.fullLength - 8, {.version = 1, .sampleCount = 2040});
        s.c.settleLog();
        const std::string name = std::to_string(c.fullLength) + " bytes" + (c.protect ? ", protected" : "");
        const std::string message = "Packet too large! " + std::to_string(c.fullLength) + " bytes";
        // The full message names the exact length, and the prefix count shows that no second
        // report of any kind appears.
        EXPECT_EQ(s.c.log->count(message), c.reported ? 1u : 0u) << name;
        EXPECT_EQ(s.c.log->count("Packet too large!"), c.reported ? 1u : 0u) << name;
        // A refused frame returns 0 instead of its length.
        EXPECT_EQ(result, c.queued ? c.fullLength : 0u) << name;
        ASSERT_EQ(s.sink.packets.size(), c.queued ? 1u : 0u) << name;
        if (c.queued) {
            EXPECT_EQ(s.sink.packets[0].bytes.size(), c.fullLength) << name;
        }
        // The position advances all the same, so the next frame shows the gap.
        s.sender.sendFrame(nullptr, 0, {.version = 1, .sampleCount = 2040});
        // The position is 1000 + 2040 whether the first frame was sent or refused, since its
        // samples still advance the position.
        EXPECT_EQ(readFrameHeader(s.sink.packets.back().bytes).position, 1000u + 2040u) << name;
        // Only a frame that joined the group lets the next one close it; such a group's
        // recovery packets would exceed 2047 bytes and are reported instead of sent.
        s.c.settleLog();
        // With k = 2, the second frame closes a group only if the first frame joined it. A refused
        // first frame leaves no group to close, so no report appears.
        EXPECT_EQ(s.c.log->count("Redundancy packet too large: 2059 bytes"), c.queued ? 1u : 0u) << name;
        EXPECT_FALSE(s.sink.packets.back().isRecovery()) << name;
    }
}
