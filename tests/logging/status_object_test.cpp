/*
 * Checks the instance status object against the message ring of its log. Each report becomes a
 * timed message, and keyed reports replace the earlier message with the same key instead of piling
 * up. The tests cover input-level and reception texts, loss segments tied to block ranges, and
 * senders tracked by address with a five-second timeout. They also cover the sequence window that
 * moves one slot per block and the sharing of the status object with the log.
 */
#include "logging/InstanceLog.h"
#include "logging/KestravaStatus.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

using kestrava::logging::StatusInfo;
using kestrava::logging::StatusNotice;

using kestrava::logging::GpsSyncStatus;
using kestrava::logging::InstanceLog;
using kestrava::logging::KestravaStatus;
using kestrava::logging::StandaloneKestravaStatus;
using kestrava::logging::StatusMessage;

namespace {

// Skips the 20-character local time prefix so that only the message text is compared.
std::string body(const StatusMessage& m) { return std::string(m.text).substr(20); }

struct StatusFixture : testing::Test {
    InstanceLog log;
    StandaloneKestravaStatus status{&log, 192000, 2040};
    std::vector<StatusMessage> messages() { return log.statusMessages.bufferedMessages(); }
};

sockaddr_storage ipv4(const char* text, int port) {
    sockaddr_storage s{};
    // sockaddr_storage is large and aligned enough for either family, so it is filled through that
    // family's own struct.
    auto& a = reinterpret_cast<sockaddr_in&>(s);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, text, &a.sin_addr);
    return s;
}

sockaddr_storage ipv6(const char* text, int port) {
    sockaddr_storage s{};
    auto& a = reinterpret_cast<sockaddr_in6&>(s);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return s;
}

}  // namespace

TEST_F(StatusFixture, InputLevelTexts) {
    const struct {
        bool off;
        float measured;
        const char* text;
        std::int32_t type;
    } cases[] = {
        {true, 1.0f, "Input level too high! Measured 100.00%, decrease input gain with 0.00%.", StatusNotice},
        {true, 1.25f, "Input level too high! Measured 125.00%, decrease input gain with 25.00%.", StatusNotice},
        {true, 0.9f, "Input level too low! Measured 90.00%, increase input gain with 10.00%.", StatusNotice},
        {false, 0.995f, "Input level is now OK. Measured 99.50%", StatusInfo},
    };
    for (const auto& c : cases) {
        // A measured level at or above 1.0 reads as too high, with measured − 1 to take off: 1.25
        // gives 25.00%. Below 1.0 it reads as too low, with 1 − measured to add: 0.9 gives 10.00%.
        // When the first argument is false, the level is reported as OK with Info type.
        status.onInputLevel(c.off, c.measured);
        const auto m = messages();
        ASSERT_EQ(m.size(), 1u) << "one input-level message replaces the other";
        EXPECT_EQ(body(m[0]), c.text);
        // Key 6 is what lets each new input-level message replace the previous one.
        EXPECT_EQ(m[0].key, 6);
        EXPECT_EQ(m[0].type, c.type);
    }
}

TEST_F(StatusFixture, ReceptionTexts) {
    // Below a minute, the wait prints in seconds only.
    status.checkReception(59);
    EXPECT_EQ(body(messages().back()), "Receiving no Kestrava packets since 59s");
    // 125 s prints as 2m05s and replaces the 59 s message, and the reception state becomes 2.
    status.checkReception(125);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(body(messages().back()), "Receiving no Kestrava packets since 2m05s");
    EXPECT_EQ(status.sequenceWindow().receptionState, 2);
    status.onStreamBack(125, 3);
    ASSERT_EQ(messages().size(), 1u);
    // The stream-back text writes the same 125 s as 2m5s, without the padded zero, and includes
    // the count of undecodable packets.
    EXPECT_EQ(body(messages().back()),
              "Received no Kestrava packets during 2m5s - Stream is back (received 3 undecodable packets in the meantime)");
    // Key 2 replaces the no-packets message, and the reception state returns to 1.
    EXPECT_EQ(messages().back().key, 2);
    EXPECT_EQ(status.sequenceWindow().receptionState, 1);
    status.onVersionMismatch(2);
    EXPECT_EQ(body(messages().back()),
              "Packet received is from a different version of Kestrava! Packet version is 3. Cannot decode.");
}

TEST_F(StatusFixture, LossSegmentsReportAndCount) {
    status.onStreamSwitch();
    // Right after a switch the segment's own report is not posted, so only the switch message is
    // there.
    status.beginSegment(10'000, 12'039);  // fresh report after a switch is skipped
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(body(messages()[0]), "Switching to another stream");

    status.markMissing(10'000, 10'000 + 2 * 2040);  // p = 14080 lies outside 10000..12039
    status.markMissing(8'000, 8'000 + 2040);        // p = 10040 inside: one missing
    // With the last argument true, the one missing packet counts as recovered too late instead.
    status.markRecovered(11'000, 0, true);
    // Silence inside the segment is added to it and posts the key-3 report: 21.25 ms prints as
    // 0.021 seconds, followed by the block range 10000 - 12039.
    status.addSilence(21.25f, 12'500, 0);
    const auto& s = status.lossSegments()[0];
    EXPECT_EQ(s.missing, 0);
    EXPECT_EQ(s.recoveredLate, 1);
    EXPECT_FLOAT_EQ(s.silenceMs, 21.25f);
    const auto m = messages();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].key, 3);
    EXPECT_EQ(body(m[1]),
              "Audio loss\n0 Packets missing / 0 Packets too late / 1 Recovered but too late\nPlayed 0.021 seconds of "
              "silence\n10000 - 12039 ");

    status.addSilence(5.0f, 900'000, 0);  // no segment: late packets
    // 5 ms of silence outside every segment gets the short late-packet text, printed as 0.005
    // seconds.
    EXPECT_EQ(body(messages().back()), "Audio loss\nPackets arrived too late\n0.005 Seconds of silence");
}

TEST_F(StatusFixture, SendersAreTrackedByAddress) {
    std::vector<std::string> events;
    struct Recording : StandaloneKestravaStatus {
        using StandaloneKestravaStatus::StandaloneKestravaStatus;
        std::vector<std::string>* events = nullptr;
        std::int64_t now = 1'000'000'000;
        // The test sets the time by hand, in nanoseconds, so 5,000,000,000 is five seconds.
        std::int64_t steadyNow() const override { return now; }
        void onSenderAdded(const std::string& a) override { events->push_back("added " + a); }
        void onSenderBack(const std::string& a) override { events->push_back("back " + a); }
        void onSenderTimedOut(const std::string& a) override { events->push_back("gone " + a); }
    } s(&log, 192000, 2040);
    s.events = &events;
    s.onPacketFrom(ipv4("192.0.2.7", 5000), 0);
    // For IPv4 only the address counts, so a new port adds no sender.
    s.onPacketFrom(ipv4("192.0.2.7", 5001), 0);  // same IPv4 sender on another port
    s.now += 1;
    s.onPacketFrom(ipv6("2001:db8::1", 5000), 0);
    s.now += 1;
    s.onPacketFrom(ipv6("2001:db8::1", 5001), 0);  // another IPv6 port is another sender
    s.now += 5'000'000'000;                        // exactly 5 s after the last IPv6 packet
    s.onPacketFrom(ipv6("2001:db8::1", 5001), 0);
    // At this moment the IPv4 sender is 5 s + 2 ns old and the port-5000 IPv6 sender 5 s + 1 ns,
    // so both time out. The port-5001 sender, last seen exactly 5 s before and sending now, does
    // not.
    EXPECT_EQ(events, (std::vector<std::string>{"added 192.0.2.7", "added 2001:db8::1", "added 2001:db8::1",
                                                "gone 192.0.2.7", "gone 2001:db8::1"}));
    s.now += 1;
    s.onPacketFrom(ipv4("192.0.2.7", 1), 0);
    // A timed-out address that sends again is reported as back, not as added, from any port.
    EXPECT_EQ(events.back(), "back 192.0.2.7");

    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    // An AF_UNIX address gives the fixed invalid-family text.
    EXPECT_EQ(KestravaStatus::addressText(unix), "IP Family invalid");
}

TEST_F(StatusFixture, SequenceWindowMovesByBlocks) {
    auto& w = status.sequenceWindow();
    status.onSequence(0, 0, false, false);  // at base: nothing moves
    EXPECT_EQ(w.head, 0);
    EXPECT_TRUE(w.slots[0].plainMin.valid);
    status.onSequence(2040, 0, true, true);  // one block ahead: one slot
    EXPECT_EQ(w.head, 1);
    // The base moves by whole blocks, here one slot of 2040 positions.
    EXPECT_EQ(w.base.load(), 2040u);
    // The two true flags put the position into the flagged and extra minimums of the new slot.
    EXPECT_TRUE(w.slots[1].flaggedMin.valid);
    EXPECT_TRUE(w.slots[1].extraMin.valid);
    EXPECT_EQ(w.slots[1].flaggedMin.value, 2040);
    status.onSequence(100, 0, false, false);  // behind base, in the previous slot
    EXPECT_EQ(w.slots[0].plainMin.value, 0);
    status.onSequence(2040 + 2040 * 1024 + 1, 0, false, false);  // far ahead: every slot emptied
    EXPECT_FALSE(w.slots[0].plainMin.valid);
    // The far jump also sets reception state 1 and marks a packet as seen.
    EXPECT_EQ(w.receptionState, 1);
    EXPECT_EQ(w.packetSeen, 1);
}

TEST(InstanceLog, The176kSequenceWindowAndFreshGpsStatus) {
    InstanceLog log;
    StandaloneKestravaStatus status(&log, 176400, 1911);
    // 5,292,000 equals 30 × 176,400, and each slot spans one 1911-sample block.
    EXPECT_EQ(status.sequenceWindow().span, 5'292'000);
    EXPECT_EQ(status.sequenceWindow().positionsPerSlot, 1911);
    // A fresh log's GPS status starts with a hold time of 3600 seconds.
    EXPECT_EQ(log.gpsStatus().receiverHoldSeconds, 3600.0f);

}

TEST(InstanceLog, StatusIsSharedAndOutlivesTheLog) {
    std::shared_ptr<KestravaStatus> kept;
    {
        auto log = std::make_unique<InstanceLog>();
        // A new log holds no status object until one is set.
        EXPECT_FALSE(log->getStatus());
        log->setStatus(std::make_shared<StandaloneKestravaStatus>(nullptr, 192000, 2040));
        kept = log->getStatus();
        // Two owners: the log and kept.
        EXPECT_EQ(kept.use_count(), 2);
    }
    // Destroying the log drops its reference, and the status object lives on in kept.
    EXPECT_EQ(kept.use_count(), 1);
    GpsSyncStatus gps;
    gps.lockState = 1;
    InstanceLog log;
    StandaloneKestravaStatus status(&log, 192000, 2040);
    // storeTiming copies the GPS state into the log that the status object was made with.
    status.storeTiming(gps);
    EXPECT_EQ(log.gpsStatus().lockState, 1);
}
