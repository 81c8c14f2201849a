/*
 * Checks the status message ring. Messages get a local time prefix and are cut to the fixed text
 * size. They wait in a ring of 16 until a display is attached, after which new and replaced
 * messages reach the display as well. Keyed replacement swaps a message with a given key, in
 * place, for one with a new key, or adds the message when no message has that key.
 */
#include "logging/MessageFormat.h"
#include "logging/StatusMessageRing.h"
#include "FakeStatusDisplay.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <string>

using kestrava::logging::StatusError;
using kestrava::logging::StatusNotice;
using kestrava::logging::StatusWarning;

using kestrava::logging::StatusMessage;
using kestrava::logging::StatusMessageRing;
using kestrava::logging::formatTimedMessageAt;
using kestrava::logging::statusTextSize;

using kestrava::test::localMoment;
using kestrava::test::ScopedTimeZone;
using kestrava::test::TestClock;

namespace {

struct RingFixture : testing::Test {
    ScopedTimeZone tz{"UTC0"};
    // The UTC zone and a fixed clock make the prefix predictable: 2024/03/05 14:07:09 and a space,
    // 20 characters.
    TestClock clock{localMoment(2024, 3, 5, 14, 7, 9)};
    StatusMessageRing ring{clock};
    FakeStatusDisplay display;
};

std::string ringBody(const StatusMessage& m) { return std::string(m.text).substr(20); }

}  // namespace

TEST_F(RingFixture, TimedMessagesCarryTheLocalTimePrefix) {
    ring.postTimedStatusMessage(StatusWarning, 0, "Failed to open soundcard after {} attempts", 4);
    clock.set(localMoment(2025, 1, 7, 9, 5, 3));
    // postStatusText takes the text as it is, so the braces are not a format field, and its key is
    // 0.
    ring.postStatusText(StatusError, "Invalid {sound} device");
    const auto messages = ring.bufferedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_STREQ(messages[0].text, "2024/03/05 14:07:09 Failed to open soundcard after 4 attempts");
    EXPECT_EQ(messages[0].type, StatusWarning);
    EXPECT_STREQ(messages[1].text, "2025/01/07 09:05:03 Invalid {sound} device");
    EXPECT_EQ(messages[1].key, 0);
}

TEST_F(RingFixture, TextsAreCutAt1022CharactersAndANewline) {
    const struct {
        std::size_t length;  // prefix (20) and message together
        std::string expectedTail;
        std::size_t expectedSize;
    } cases[] = {{1022, "x", 1022}, {1023, "\n", 1023}, {1500, "\n", 1023}};
    // A text of up to 1022 characters is kept whole. A longer text keeps 1022 and ends in a
    // newline, 1023 in all. formatTimedMessageAt still returns the full, uncut length.
    for (const auto& c : cases) {
        char buffer[statusTextSize];
        // The message length leaves out the 20-character prefix.
        const std::string message(c.length - 20, 'x');
        EXPECT_EQ(formatTimedMessageAt(buffer, clock.now100ns(), "{}", message), c.length);
        ring.postTimedStatusMessage(StatusNotice, 0, "{}", message);
        const StatusMessage last = ring.bufferedMessages().back();
        const std::string text = last.text;
        EXPECT_EQ(text.size(), c.expectedSize) << c.length;
        EXPECT_EQ(text.substr(text.size() - 1), c.expectedTail) << c.length;
    }
}

TEST_F(RingFixture, SeventeenPostsBeforeAttachingLeavePostsTwoToSeventeen) {
    // The ring holds 16 messages, so post 17 overwrites post 1.
    for (int i = 1; i <= 17; ++i) ring.postTimedStatusMessage(StatusNotice, 0, "post {}", i);
    ring.attachDisplay(&display);
    // Attaching copies the 16 buffered messages to the display, oldest first.
    ASSERT_EQ(display.used(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(display.entries[i].text.substr(20), "post " + std::to_string(i + 2));
    ring.postStatusText(StatusNotice, "after attaching");
    // Once a display is attached, each new post goes straight to it, after the buffered ones.
    EXPECT_EQ(display.entries[16].text.substr(20), "after attaching");
}

TEST_F(RingFixture, NothingBufferedAddsNothing) {
    ring.attachDisplay(&display);
    EXPECT_EQ(display.used(), 0);
}

TEST_F(RingFixture, KeyedMessagesReplaceTheirPredecessorsBeforeAndAfterAttaching) {
    // No key-1 message exists yet, so this one is added with key 1.
    ring.replaceTimedStatusMessage(1, StatusNotice, 1, "Receiving no Kestrava packets since {}s", 5);
    ring.postStatusText(StatusNotice, "unrelated");
    // Replaces the key-1 message in place, at index 0, and changes its key to 2.
    ring.replaceTimedStatusMessage(1, StatusNotice, 2, "stream back");
    auto messages = ring.bufferedMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(ringBody(messages[0]), "stream back");
    EXPECT_EQ(messages[0].key, 2);

    // A later no-packets message finds no key-1 message and is added.
    ring.replaceTimedStatusMessage(1, StatusNotice, 1, "Receiving no Kestrava packets since {}s", 9);
    // The earlier message now has key 2, so this one is added, making three.
    EXPECT_EQ(ring.bufferedMessages().size(), 3u);

    ring.attachDisplay(&display);
    ring.replaceTimedStatusMessage(1, StatusNotice, 2, "back again");
    // The key-1 message at index 2 is replaced on the display too, so the count stays at 3.
    EXPECT_EQ(display.used(), 3);
    EXPECT_EQ(display.entries[2].text.substr(20), "back again");
    EXPECT_EQ(display.entries[2].key, 2);

    ring.replaceTimedStatusMessage(6, StatusNotice, 6, "Input level too low");
    // No key-6 message exists, so the display gets a fourth entry.
    EXPECT_EQ(display.used(), 4);
}
