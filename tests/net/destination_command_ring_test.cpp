/*
 * Checks the bounded command ring between command submitters and the single reader that carries
 * commands out. Submit refuses once all 64 slots are reserved, and take hands over the oldest
 * command but keeps its slot until finish. Texts are cut to 64 characters, a cancelled erase holds
 * its slot until take passes over it, and take reports TimedOut, Command or Closed.
 */
#include "net/DestinationCommandRing.h"
#include "support/ManualSteadyClock.h"

#include <gtest/gtest.h>

using kestrava::net::DestinationCommand;
using kestrava::net::DestinationCommandRing;

namespace {

// Only destinationId differs between built commands, so the tests check order by id.
DestinationCommand add(int id) {
    DestinationCommand c;
    c.host = "127.0.0.1";
    c.port = "9";
    c.destinationId = id;
    return c;
}
DestinationCommand erase(int id) {
    DestinationCommand c;
    c.destinationId = id;
    c.erase = true;
    return c;
}
using kestrava::platform::SteadyClock;
// A deadline equal to the current real time, so an idle take returns TimedOut without waiting.
const auto now = [] { return kestrava::platform::realSteadyClock().nowNs(); };

}  // namespace

TEST(DestinationCommandRing, The65thCommandIsRefusedUntilTheReaderFreesASlot) {
    DestinationCommandRing ring;
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(ring.submit(add(i))) << i;
    // All 64 slots are reserved and none finished, so the 65th submit fails.
    EXPECT_FALSE(ring.submit(add(64)));
    DestinationCommand taken;
    ASSERT_EQ(ring.take(taken, now()), DestinationCommandRing::TakeResult::Command);
    EXPECT_EQ(taken.destinationId, 0);
    // Taken but still being carried out: the slot stays the reader's.
    EXPECT_FALSE(ring.submit(add(64)));
    // Only finish releases the taken slot; after it exactly one more submit fits.
    ring.finish();
    EXPECT_TRUE(ring.submit(add(64)));
}

TEST(DestinationCommandRing, TextsAreCutTo64Characters) {
    DestinationCommandRing ring;
    DestinationCommand c = add(1);
    c.host = std::string(100, 'h');
    c.interfaceName = std::string(70, 'i');
    ASSERT_TRUE(ring.submit(c));
    DestinationCommand taken;
    ASSERT_EQ(ring.take(taken, now()), DestinationCommandRing::TakeResult::Command);
    EXPECT_EQ(taken.host.size(), 64u);
    EXPECT_EQ(taken.interfaceName.size(), 64u);
}

TEST(DestinationCommandRing, ACancelledEraseStaysReservedUntilTheReaderPassesIt) {
    DestinationCommandRing ring;
    ASSERT_TRUE(ring.submit(add(7)));    // slot 0
    ASSERT_TRUE(ring.submit(erase(7)));  // slot 1
    // Two commands plus 62 adds reserve all 64 slots.
    for (int i = 0; i < 62; ++i) ASSERT_TRUE(ring.submit(add(100 + i)));
    DestinationCommand taken;
    ASSERT_EQ(ring.take(taken, now()), DestinationCommandRing::TakeResult::Command);
    // The erase in slot 1 is still pending, so the first cancel succeeds and a second finds
    // nothing for id 7.
    EXPECT_TRUE(ring.cancelPendingErase(7));
    EXPECT_FALSE(ring.cancelPendingErase(7));
    ring.finish();
    EXPECT_TRUE(ring.submit(add(200)));   // slot 0 again
    EXPECT_FALSE(ring.submit(add(201)));  // slot 1: the cancelled erase, not yet passed
    ASSERT_EQ(ring.take(taken, now()), DestinationCommandRing::TakeResult::Command);
    EXPECT_EQ(taken.destinationId, 100);  // the cancelled erase was passed over
    EXPECT_TRUE(ring.submit(add(201)));
}

TEST(DestinationCommandRing, TakeTimesOutWhenIdleAndReportsAClose) {
    DestinationCommandRing ring;
    DestinationCommand taken;
    EXPECT_EQ(ring.take(taken, now()), DestinationCommandRing::TakeResult::TimedOut);
    // The deadline is one of the clock given: a clock at the deadline times out at once.
    kestrava::test::ManualSteadyClock clock;
    EXPECT_EQ(ring.take(taken, clock.nowNs(), clock), DestinationCommandRing::TakeResult::TimedOut);
    EXPECT_FALSE(ring.waitClosedUntil(clock.nowNs(), clock));
    ring.close();
    // After close, take returns Closed even with a never deadline, and waitClosedUntil returns
    // true at once.
    EXPECT_EQ(ring.take(taken, SteadyClock::never), DestinationCommandRing::TakeResult::Closed);
    EXPECT_TRUE(ring.waitClosedUntil(SteadyClock::never));
}
