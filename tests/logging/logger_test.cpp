/*
 * Checks the asynchronous logger through a recording sink. Records are queued and handed to the
 * sinks on the logger's own thread, so each test waits for the sink's count before reading it. The
 * tests cover the 510-character cut, plain versus formatted texts, and a bounded queue that drops
 * instead of blocking. They also cover the enable and stop states, and the timed stop that leaves
 * a stuck thread behind.
 */
#include "logging/Logger.h"
#include "RecordingSink.h"
#include "support/TestClock.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

using namespace kestrava::logging;

namespace {

// Every test starts with one sink that accepts Debug and above, and a logger that is already
// enabled.
struct LoggerFixture : testing::Test {
    LoggerFixture() {
        sink->minLevel = Debug;
        logger.addSink(sink);
        logger.enable();
    }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(false);
    Logger logger;
};

}  // namespace

TEST_F(LoggerFixture, TextsAreCutAt510CharactersAndEndWithALineEnd) {
    const struct {
        std::size_t length;
        std::size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {509, 509}, {510, 510}, {511, 510}, {600, 510}};
    // Texts of up to 510 characters pass whole, and 511 or 600 are cut to 510. Every record then
    // gets a line end, so the empty text arrives as a single newline.
    for (const auto& c : cases) logger.log(1, Info, "{}", std::string(c.length, 'x'));
    ASSERT_TRUE(sink->waitForCount(std::size(cases)));
    const auto texts = sink->snapshot();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(texts[i], std::string(cases[i].kept, 'x') + "\n") << "length " << cases[i].length;
    }
}

TEST_F(LoggerFixture, PlainTextsAreVerbatimAndFormatsAreFormatted) {
    // Without arguments the text is not run through the formatter, so the braces stay as written.
    logger.log(1, Warning, "braces {} and {{ stay");
    logger.log(1, Info, "value {:02d} of {}", 7, std::string("seven"));
    // A line end is added even when the text already ends with one, giving two.
    logger.log(1, Error, "ends with a line end\n");
    // logWarning logs at Warning level, as the level check on records[3] confirms.
    logWarning(logger, 1, "Failed to join thread: {}", "busy");
    ASSERT_TRUE(sink->waitForCount(4));
    const auto texts = sink->snapshot();
    EXPECT_EQ(texts[0], "braces {} and {{ stay\n");
    EXPECT_EQ(texts[1], "value 07 of seven\n");
    EXPECT_EQ(texts[2], "ends with a line end\n\n");
    EXPECT_EQ(texts[3], "Failed to join thread: busy\n");
    EXPECT_EQ(sink->records[0].level, Warning);
    EXPECT_EQ(sink->records[3].level, Warning);
}

TEST_F(LoggerFixture, RuntimeFormatErrorLogsTheRawText) {
    // A runtime format string that fails to parse is logged as its raw text, not dropped.
    logger.logRuntime(1, Info, "unmatched {", fmt::make_format_args());
    logger.logRuntime(1, Info, "{} of {}", fmt::make_format_args(1, 2));
    ASSERT_TRUE(sink->waitForCount(2));
    EXPECT_EQ(sink->snapshot()[0], "unmatched {\n");
    EXPECT_EQ(sink->snapshot()[1], "1 of 2\n");
}

TEST_F(LoggerFixture, FullQueueDropsThe257thRecordWithoutBlocking) {
    // Holding the sink stops the logger thread inside its first record, so the queue fills up
    // behind it.
    sink->hold();
    logger.log(1, Info, "held");
    ASSERT_TRUE(sink->waitForEntered());
    // The logger thread stays held until every record is in: a producer that waited for room
    // would never finish before the release.
    std::atomic<bool> produced{false};
    std::thread producer([&] {
        // With the thread held, 256 records fit in the queue and record 256, the 257th, is
        // dropped, while log returns at once either way.
        for (int i = 0; i < 257; ++i) logger.log(1, Info, "record {}", i);
        produced = true;
    });
    const bool finishedWhileHeld = waitUntil([&] { return produced.load(); });
    sink->release();
    producer.join();
    ASSERT_TRUE(finishedWhileHeld) << "a producer waited for the held logger thread";
    // The one held record plus the 256 queued ones.
    ASSERT_TRUE(sink->waitForCount(1 + 256));
    logger.log(1, Info, "after");
    ASSERT_TRUE(sink->waitForCount(1 + 256 + 1));
    const auto texts = sink->snapshot();
    ASSERT_EQ(texts.size(), 258u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(texts[1 + i], "record " + std::to_string(i) + "\n");
    // Once the queue has drained, new records are accepted again.
    EXPECT_EQ(texts[257], "after\n");
}

TEST(Logger, NothingIsQueuedWhileDisabled) {
    auto sink = std::make_shared<RecordingSink>(false);
    {
        Logger logger;
        logger.addSink(sink);
        // Logged before enable, so it never reaches the sink, even at Critical.
        logger.log(1, Critical, "before enable");
        logger.enable();
        logger.log(1, Info, "logged");
        logger.stop();
        EXPECT_TRUE(logger.hasStopped());
        // After stop nothing is queued any more.
        logger.log(1, Critical, "after stop");
        logger.stop();  // a second stop is harmless
    }
    EXPECT_EQ(sink->snapshot(), std::vector<std::string>{"logged\n"});
}

TEST(Logger, StopLetsGoOfAThreadHeldInASink) {
    auto sink = std::make_shared<RecordingSink>(false);
    auto logger = std::make_unique<Logger>();
    logger->addSink(sink);
    logger->enable();
    sink->hold();
    logger->log(1, Info, "held");
    ASSERT_TRUE(sink->waitForEntered());
    // The stop waits its 2 s for the thread (a timed wait never ends early), then lets it go: the
    // stop returns with the thread still held in the sink.
    const auto start = std::chrono::steady_clock::now();
    logger->stop();
    // stop returns no sooner than stopWaitMs, and hasStopped stays false because the thread is
    // still inside the sink.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Logger::stopWaitMs));
    EXPECT_FALSE(logger->hasStopped());
    logger.reset();
    sink->release();  // the thread finishes on memory it owns; sanitizers watch this
    EXPECT_TRUE(waitUntil([&] { return sink.use_count() == 1; })) << "the let-go thread ended and dropped its sinks";
}

TEST(Logger, RecordsCarryTheClockAfterFormatting) {
    kestrava::test::TestClock clock(123'456'789);
    auto sink = std::make_shared<RecordingSink>(false);
    Logger logger(clock);
    logger.addSink(sink);
    logger.enable();
    logger.log(1, Trace, "stamped");
    ASSERT_TRUE(sink->waitForCount(1));
    logger.stop();
    // The record carries the test clock's fixed value, 123,456,789, and the level it was logged
    // with.
    EXPECT_EQ(sink->records[0].time, 123'456'789);
    EXPECT_EQ(sink->records[0].level, Trace);
    EXPECT_EQ(sink->records[0].valid, 1);
}
