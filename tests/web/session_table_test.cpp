/*
 * Tests parseSessionNumber and SessionTable, which hands out session ids to pages in a fixed set
 * of records and finds them again by id and client address. Each page open takes a free record in
 * index order or replaces the record with the greatest age, and reports the record it replaced.
 * Lookups through touch age every record in use, and reset the age of the one they find. Ids come
 * from an injectable random source, or from the system generator by default. Rate limiting of
 * unknown-id lookups reads an injectable steady clock.
 */
#include "web/SessionNumber.h"
#include "web/SessionTable.h"

#include "support/ManualSteadyClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <iterator>
#include <set>

namespace {

using kestrava::web::parseSessionNumber;
using kestrava::web::SessionTable;

TEST(SessionNumber, ReadsASignedDecimalPrefix) {
    // Each case pairs an input with the value it must parse to.
    struct {
        const char* text;
        std::int32_t number;
    } cases[] = {
        {"-1/", -1},          {"1234/1A/", 1234},   {"/1A/", 0},           {"", 0},
        {"  \t42x", 42},      {"+7", 7},            {"-", 0},              {"- 5", 0},
        {"0017", 17},         {"12a3", 12},         {"2147483647", 2147483647},
        {"2147483648", 2147483647},                 {"99999999999999999999999/", 2147483647},
        {"-2147483648", -2147483647 - 1},           {"-99999999999999999999", -2147483647 - 1},
    };
    // The cases show the parse rules: leading blanks and one sign are skipped, and digits are read
    // up to the first non-digit, so "1234/1A/" gives 1234. A sign with no digit right after it
    // gives 0, and values past either int32 limit clamp to that limit.
    for (const auto& c : cases) EXPECT_EQ(parseSessionNumber(c.text), c.number) << '"' << c.text << '"';
}

constexpr std::uint32_t client = 0x0A000005;  // 10.0.0.5

// Draws the numbers given, then 0 for ever (read as 1).
SessionTable::RandomSource scripted(std::deque<std::uint32_t> draws) {
    // The lambda holds its own copy of the queue and is mutable, so each call pops the next draw
    // and later calls keep seeing the shortened queue.
    return [draws]() mutable {
        if (draws.empty()) return 0u;
        const std::uint32_t v = draws.front();
        draws.pop_front();
        return v;
    };
}

TEST(SessionTable, NewPagesTakeTheFreeRecordsInOrderThenTheOldest) {
    // The table has 13 records, one for each of these draws.
    SessionTable sessions(scripted({100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300}));
    for (int k = 0; k < SessionTable::recordCount; ++k) {
        const auto opened = sessions.open(0, client);
        EXPECT_FALSE(opened.previous.inUse());
        // The value touch returns for record k is 2k+3, so record 0 gives 3 and record 12 gives
        // 27.
        EXPECT_EQ(sessions.touch(opened.sessionId, client), 2 * k + 3) << k;
    }
    const SessionTable::Record r12 = sessions.record(12);
    EXPECT_EQ(r12.sessionId, 1300);
    EXPECT_EQ(r12.viewIndex, 27);
    // Opening a record leaves its age at 0, and so does the touch that finds it.
    EXPECT_EQ(r12.age, 0);
    // Record 0 was named least recently (12 lookups of others since); naming record 0 makes
    // record 1 the oldest.
    EXPECT_EQ(sessions.record(0).age, 12);
    // The touch finds record 0 and resets its age. Every other record ages, which leaves record 1
    // (id 200) the oldest.
    EXPECT_EQ(sessions.touch(100, client), 3);
    const auto opened = sessions.open(0, client);
    // previous is a copy of the replaced record, so the caller learns which page lost its session.
    EXPECT_TRUE(opened.previous.inUse());
    EXPECT_EQ(opened.previous.sessionId, 200);
    EXPECT_EQ(opened.previous.viewIndex, 5);
    EXPECT_EQ(sessions.record(1).sessionId, opened.sessionId);
    // The page that held it is stale now.
    EXPECT_EQ(sessions.touch(200, client), -1);
}

TEST(SessionTable, EqualAgesTakeTheLowestIndex) {
    SessionTable sessions(scripted({}));
    for (int k = 0; k < SessionTable::recordCount; ++k) sessions.open(0, client);  // ids 1..13, all age 0
    // With every age tied at 0, record 0 is replaced, and its view index is 2*0+3 = 3.
    EXPECT_EQ(sessions.open(0, client).previous.viewIndex, 3);
}

TEST(SessionTable, DrawnIdsAreRaisedPastEveryIdInUseTheReplacedOneIncluded) {
    SessionTable sessions(scripted({5, 5, 6}));
    // The first draw of 5 is free and taken as is. The second 5 is in use and is raised to 6, and
    // then the draw of 6 meets 5 and 6 in use and becomes 7.
    EXPECT_EQ(sessions.open(0, client).sessionId, 5);
    EXPECT_EQ(sessions.open(0, client).sessionId, 6);
    EXPECT_EQ(sessions.open(0, client).sessionId, 7);
    // With every record in use, a draw equal to the id being replaced is raised as well.
    SessionTable full(scripted({}));
    for (int k = 0; k < SessionTable::recordCount; ++k) full.open(0, client);  // ids 1..13
    // The draw of 0 reads as 1, and record 0 (id 1) is the one replaced. The id is still raised
    // past 1..13, giving 14.
    EXPECT_EQ(full.open(0, client).sessionId, 14);
    std::set<std::int32_t> ids;
    for (int k = 0; k < SessionTable::recordCount; ++k) ids.insert(full.record(k).sessionId);
    // All 13 ids stay distinct after the replacement.
    EXPECT_EQ(ids.size(), 13u);
    // Never 0 (which opens a session) nor -1 (none): out-of-range draws read as 1, and the top
    // of the range raises to 1.
    SessionTable edges(scripted({0, 0x80000000u, 2147483647u, 2147483647u}));
    EXPECT_EQ(edges.open(0, client).sessionId, 1);
    EXPECT_EQ(edges.open(0, client).sessionId, 2);
    EXPECT_EQ(edges.open(0, client).sessionId, 2147483647);
    EXPECT_EQ(edges.open(0, client).sessionId, 3);
}

TEST(SessionTable, ASessionServesOnlyTheAddressThatOpenedIt) {
    SessionTable sessions(scripted({4242}));
    sessions.open(0, client);
    // Only the address that opened the session matches it, even when the id is right.
    EXPECT_FALSE(sessions.knows(4242, client + 1));
    EXPECT_EQ(sessions.touch(4242, client + 1), -1);
    EXPECT_EQ(sessions.record(0).age, 1) << "a stranger's request ages it like any unknown one";
    EXPECT_TRUE(sessions.knows(4242, client));
    EXPECT_EQ(sessions.touch(4242, client), 3);
}

TEST(SessionTable, GuessingAddressesAreSlowedOthersNot) {
    kestrava::test::ManualSteadyClock clock;
    // The clock is injected so that the test can move time forward without waiting.
    SessionTable sessions(scripted({}), clock);
    // Each address gets freeUnknownPerMinute unknown lookups that pass, and the next one is
    // refused.
    for (std::uint32_t k = 0; k < SessionTable::freeUnknownPerMinute; ++k) EXPECT_TRUE(sessions.countUnknown(client));
    EXPECT_FALSE(sessions.countUnknown(client));
    EXPECT_TRUE(sessions.countUnknown(client + 1)) << "another address has its own allowance";
    clock.advanceSeconds(59.0);
    // 59 seconds after the first count, the window is still the same minute.
    EXPECT_FALSE(sessions.countUnknown(client));
    clock.advanceSeconds(1.0);
    EXPECT_TRUE(sessions.countUnknown(client)) << "a new minute, a new allowance";
}

TEST(SessionTable, LookupsAgeOnlyRecordsInUseAndSaturate) {
    SessionTable sessions(scripted({10, 20}));
    sessions.open(0, client);
    // A lookup that finds nothing still ages the records in use; free records stay free, and a
    // free record's -1 is never a match.
    EXPECT_EQ(sessions.touch(999, client), -1);
    // Each of these two misses ages record 0 by one, bringing it to 2.
    EXPECT_EQ(sessions.touch(-1, client), -1);
    EXPECT_EQ(sessions.record(0).age, 2);
    // Record 1 was never opened, so it stays free with age -1.
    EXPECT_EQ(sessions.record(1).age, -1);
    EXPECT_FALSE(sessions.holds(-1, -1));
    for (int k = 0; k < 3; ++k) sessions.touch(999, client);
    EXPECT_EQ(sessions.record(0).age, 5);
    // 3 is record 0's view index, while 5 belongs to record 1, so id 10 is held only at 3.
    EXPECT_TRUE(sessions.holds(10, 3));
    EXPECT_FALSE(sessions.holds(10, 5));
    sessions.clear();
    // clear frees every record, so the old id is no longer found.
    EXPECT_EQ(sessions.touch(10, client), -1);
}

TEST(SessionTable, DefaultIdsComeFromTheSystemGenerator) {
    // Ten pages get ten numbers from the whole positive range: neither small nor consecutive.
    SessionTable sessions;
    std::set<std::int32_t> ids;
    for (int k = 0; k < 10; ++k) {
        const std::int32_t id = sessions.open(0, client).sessionId;
        EXPECT_GE(id, 1);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 10u);
    // An id above one million is expected, because ten draws all below that would be very unlikely
    // from the whole positive range.
    EXPECT_GT(*ids.rbegin(), 1'000'000) << "ten draws below a millionth of the range";
    int neighbours = 0;
    // The set is sorted, so this counts adjacent ids that differ by exactly 1.
    for (auto it = ids.begin(); std::next(it) != ids.end(); ++it) neighbours += *std::next(it) - *it == 1 ? 1 : 0;
    EXPECT_EQ(neighbours, 0);
}

}  // namespace
