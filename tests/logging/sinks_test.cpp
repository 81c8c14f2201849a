/*
 * Checks the line layout the sinker writes and the tracer that holds Trace records back.
 * formatLogLine turns a record's own time into local date and time with milliseconds, pads the
 * level word to eight characters and cuts long texts. The tracer writes Info and above at once and
 * keeps the last 512 Trace records. After a Warning, Error or Critical record it replays them
 * between marker lines.
 */
#include "logging/LogSinker.h"
#include "logging/LogTracer.h"
#include "RecordingSink.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace kestrava::logging;
using kestrava::test::localMoment;
using kestrava::test::ScopedTimeZone;

TEST(LogLine, FormatsLocalTimeLevelWordAndText) {
    ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
    LogSinker sinker;
    std::size_t length = 0;
    const LogRecord info(Info, "Demodulator reset\n", localMoment(2024, 3, 5, 14, 3, 7, 42));
    // 23 characters of time, a space, the level word right-aligned in eight, a colon and a space,
    // then the text: 23 + 1 + 8 + 2 + 18 = 52.
    EXPECT_STREQ(sinker.formatLogLine(info, length), "2024-03-05 14:03:07.042     info: Demodulator reset\n");
    EXPECT_EQ(length, 52u);

    // TraceBegin and TraceEnd print their marker words in place of a level word; with an empty
    // text the line ends after the colon and space.
    const LogRecord marker(TraceBegin, "", localMoment(2024, 7, 1, 0, 0, 0, 999));
    EXPECT_STREQ(sinker.formatLogLine(marker, length), "2024-07-01 00:00:00.999 --------Trace: \n");
    const LogRecord end(TraceEnd, "", localMoment(2024, 7, 1, 0, 0, 1));
    // A whole second prints its milliseconds as .000.
    EXPECT_STREQ(sinker.formatLogLine(end, length), "2024-07-01 00:00:01.000 --------End trace: \n");

    // The record's own time counts, not the moment of formatting.
    const LogRecord late(Warning, "x\n", localMoment(2024, 12, 31, 23, 59, 59, 999));
    EXPECT_STREQ(sinker.formatLogLine(late, length), "2024-12-31 23:59:59.999  warning: x\n");
}

TEST(LogLine, LongLinesAreCutTo510CharactersAndALineEnd) {
    LogSinker sinker;
    std::size_t length = 0;
    const std::string text(509, 'y');
    const LogRecord record(Info, (text + "\n").c_str(), 0);
    const std::string line = sinker.formatLogLine(record, length);
    // The 509-character text does not fit after the 34-character prefix, so the line is cut to 510
    // characters and a line end is appended, giving 511.
    EXPECT_EQ(length, 511u);
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line[509], 'y');
}

namespace {

struct TracerFixture : testing::Test {
    TracerFixture() {
        // The sink accepts Trace and up, so anything missing from it was held back or dropped by
        // the tracer.
        file->minLevel = Trace;
        tracer.addSink(file);
    }
    // Each record gets the next tick, one 100 ns unit after the last, so record times only grow.
    void send(LogLevel level, const std::string& text) { tracer.writeRecord(LogRecord(level, (text + "\n").c_str(), ++t)); }
    std::vector<std::string> lines() {
        std::vector<std::string> result;
        for (const std::string& line : file->snapshot()) result.push_back(line.substr(24));  // drop date and time
        return result;
    }
    std::int64_t t = 0;
    std::shared_ptr<RecordingSink> file = std::make_shared<RecordingSink>(true);
    LogTracer tracer;
};

}  // namespace

TEST_F(TracerFixture, TraceRecordsWaitForAWarningAndReplayTheLast512) {
    for (int i = 0; i < 600; ++i) send(Trace, "t" + std::to_string(i));
    send(Info, "an info line");
    send(Debug, "never written");
    // The Trace records are held, the Info line is written at once, and the Debug line never
    // appears.
    EXPECT_EQ(lines(), std::vector<std::string>{"    info: an info line\n"});

    send(Error, "the error");
    const auto out = lines();
    // The Info line, the error line, the start marker, the last 512 of the 600 traces, and the end
    // marker.
    ASSERT_EQ(out.size(), 1u + 1 + 1 + 512 + 1);
    EXPECT_EQ(out[1], "   error: the error\n");
    EXPECT_EQ(out[2], "--------Trace: \n");
    // 600 − 512 = 88, so the replay runs from t88 to t599.
    for (int i = 0; i < 512; ++i) EXPECT_EQ(out[3 + i], "   trace: t" + std::to_string(88 + i) + "\n");
    EXPECT_EQ(out.back(), "--------End trace: \n");
    // The replay empties the ring.
    EXPECT_EQ(tracer.buffered(), 0);
}

TEST_F(TracerFixture, TheBlockMarkersTakeTheTimeOfTheRecordTheyFollow) {
    send(Trace, "context");
    send(Error, "the error");
    t += 10'000'000;  // one second later
    send(Info, "after");
    const auto out = file->snapshot();
    ASSERT_EQ(out.size(), 5u);
    const auto time = [](const std::string& line) { return line.substr(0, 23); };
    // Both markers take the time of the error that triggered the replay.
    EXPECT_EQ(time(out[1]), time(out[0])) << out[1];  // "--------Trace"
    EXPECT_EQ(time(out[3]), time(out[0])) << out[3];  // "--------End trace"
    // The Info record one second later sorts after the end marker.
    EXPECT_LT(time(out[3]), time(out[4]));
}

TEST_F(TracerFixture, ASecondWarningWithoutNewTracesReplaysNothing) {
    // A warning with nothing buffered writes no markers.
    send(Warning, "empty ring");
    send(Trace, "context");
    send(Warning, "first");
    // The first replay emptied the ring, so the Critical record is written alone.
    send(Critical, "second");
    EXPECT_EQ(lines(), (std::vector<std::string>{" warning: empty ring\n", " warning: first\n", "--------Trace: \n",
                                                 "   trace: context\n", "--------End trace: \n", "critical: second\n"}));
}
