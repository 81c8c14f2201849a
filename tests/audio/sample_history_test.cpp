/*
 * Tests the sample history that interface sample hooks write into. New histories start 64-byte
 * aligned with 1e-11 in every slot. Pushes scale samples by 32768 into a ring that wraps and
 * counts its wraps, and histories with reader events wake every view on each push. Readers ask for
 * room with requestSize: the history prepares a larger buffer, the next push swaps to it while
 * still wrapping at the old size, and captureView commits it unless an old buffer is pinned. Reads
 * copy a window ending before a view's captured position, and a stress run checks all of this with
 * one writer and four reader threads.
 */
#include "AllocationCounter.h"
#include "support/WaitUntil.h"
#include "audio/Audio.h"
#include "audio/CopyScaled32768.h"
#include "audio/InputHistories.h"
#include "audio/InterfaceSampleHook.h"
#include "support/TestInstance.h"
#include "audio/OldSamples.h"
#include "platform/AlignedNew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using kestrava::test::TestInstance;

using kestrava::audio::Audio;
using kestrava::audio::HistoryBuffer;
using kestrava::audio::InputHistories;
using kestrava::audio::InterfaceSampleHook;
using kestrava::audio::OldSamples;
using kestrava::audio::SampleHook;
using kestrava::audio::copyScaled32768;
using kestrava::audio::pushToHook;

namespace {

// `events` decides whether pushes wake waiting views; alignment of the result is checked in the
// first test.
std::shared_ptr<OldSamples> makeHistory(bool events) { return kestrava::platform::makeAligned<OldSamples>(events); }

std::vector<float> constantBlock(std::size_t n, float value) { return std::vector<float>(n, value); }

// Pushes `count` samples of value v / 32768 through the hook, so that the history stores v.
void pushStored(SampleHook& hook, std::int32_t count, float stored) {
    // Dividing by 32768 undoes the hook's scaling, so stored 7 goes in as 7/32768 and comes out as
    // exactly 7, both steps being powers of two.
    const auto block = constantBlock(static_cast<std::size_t>(count), stored / 32768.0f);
    hook.push(block.data(), count);
}

}  // namespace

TEST(SampleHistory, NewHistoryHoldsTinyValuesEverywhere) {
    // Histories with and without reader events must start in the same state.
    for (bool events : {false, true}) {
        auto history = makeHistory(events);
        ASSERT_TRUE(history);
        EXPECT_EQ(history->getSize(), 52672);
        EXPECT_EQ(history->ringCapacity(), 52672);
        EXPECT_EQ(history->getWriteIndex(), 0);
        EXPECT_EQ(history->rateFactor, 1);
        EXPECT_EQ(history->hasReaderEvents(), events);
        EXPECT_EQ(history->triggerAdvance[30], -1);
        EXPECT_EQ(history->triggerPosition[0], -1);
        // Every slot is checked, and the message gives the index of the first wrong one.
        for (std::int32_t i = 0; i < 52672; ++i) ASSERT_EQ(history->slot(i), 1e-11f) << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(history.get()) % 64, 0u);
    }
}

TEST(SampleHistory, CopyScaledMultipliesBy32768AndAdvancesTheIndex) {
    const float source[4] = {1.0f, -0.5f, 0.25f, -1.0f};
    float destination[6] = {};
    std::int32_t index = 1;
    // Arguments are count, source offset and destination index: three samples from source[1] land
    // at destination[1..3], and the index moves by three, from 1 to 4.
    copyScaled32768(3, 1, index, source, destination);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(destination[1], -16384.0f);
    EXPECT_EQ(destination[2], 8192.0f);
    EXPECT_EQ(destination[3], -32768.0f);
    // A zero or negative count copies nothing and leaves the index alone, so destination[4] keeps
    // its zero.
    copyScaled32768(0, 0, index, source, destination);
    copyScaled32768(-2, 0, index, source, destination);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(destination[4], 0.0f);

    auto history = makeHistory(false);
    InterfaceSampleHook hook(history);
    // Through the hook the same scaling applies from the start of the block: 1.0 becomes 32768 at
    // slot 0.
    hook.push(source, 2);
    EXPECT_EQ(history->slot(0), 32768.0f);
    EXPECT_EQ(history->slot(1), -16384.0f);
}

TEST(SampleHistory, PushesWrapTheRingAndCountEveryWrap) {
    const struct {
        const char* name;
        std::int32_t before;  // samples pushed first
        std::int32_t count;
        std::int32_t writeIndex;
        std::int32_t wraps;
    } cases[] = {
        {"nothing", 100, 0, 100, 0},
        {"ends exactly at the end", 52000, 672, 0, 1},
        {"crosses the end", 52000, 700, 28, 1},
        {"longer than the ring", 0, 2 * 52672 + 5, 5, 2},
    };
    for (const auto& c : cases) {
        auto history = makeHistory(false);
        InterfaceSampleHook hook(history);
        pushStored(hook, c.before, 1.0f);
        history->takeWrapCount();
        std::vector<float> block(static_cast<std::size_t>(c.count));
        // Values cycle below 30000, so every stored value is a whole number held exactly, and the
        // newest value follows from the count alone.
        for (std::int32_t i = 0; i < c.count; ++i) block[i] = static_cast<float>(i % 30000) / 32768.0f;
        hook.push(block.data(), c.count);
        // For 52000 + 700 the write index is 52700 - 52672 = 28 after one wrap; for 2 * 52672 + 5
        // from 0 it is 5 after two wraps.
        EXPECT_EQ(history->getWriteIndex(), c.writeIndex) << c.name;
        EXPECT_EQ(history->getReadStart(), c.writeIndex) << c.name;
        EXPECT_EQ(history->getWrapCount(), c.wraps) << c.name;
        if (c.count > 0) {
            // The newest sample sits just before the write index; later samples overwrite earlier.
            const std::int32_t last = (c.writeIndex + 52672 - 1) % 52672;
            EXPECT_EQ(history->slot(last), static_cast<float>((c.count - 1) % 30000)) << c.name;
        }
    }
}

TEST(SampleHistory, EveryPushWakesEveryViewOnce) {
    auto history = makeHistory(true);
    InterfaceSampleHook hook(history);
    // A null block of length zero still counts as a push for waking.
    hook.push(nullptr, 0);  // even an empty block
    for (int view = 0; view < OldSamples::viewCount; ++view) {
        // The first zero-timeout wait takes the pending wake-up and the second finds none, so each
        // push wakes each view once.
        EXPECT_TRUE(history->waitForInput(view, std::chrono::milliseconds(0))) << view;
        EXPECT_FALSE(history->waitForInput(view, std::chrono::milliseconds(0))) << view;
    }
    auto silent = makeHistory(false);
    InterfaceSampleHook silentHook(silent);
    pushStored(silentHook, 10, 5.0f);
    // Without reader events no wake-up is pending, yet the samples are still stored.
    EXPECT_FALSE(silent->waitForInput(0, std::chrono::milliseconds(0)));
    EXPECT_EQ(silent->slot(9), 5.0f);
}

TEST(SampleHistory, ReaderRequestsGrowTheHistoryAtTheNextPushAndCapture) {
    const struct {
        std::int32_t request;
        std::int32_t grown;
    } cases[] = {{100000, 128688}, {99999, 128672}, {52672, 52672}, {1000, 52672}};
    for (const auto& c : cases) {
        auto history = makeHistory(true);
        InterfaceSampleHook hook(history);
        pushStored(hook, 52000, 7.0f);
        // requestSize alone prepares the larger buffer but does not install it.
        history->requestSize(c.request);
        const bool grows = c.grown > 52672;
        EXPECT_EQ(history->growthPrepared(), grows) << c.request;
        EXPECT_EQ(history->ringCapacity(), 52672) << c.request;  // the writer swaps, not the reader
        // This push installs the prepared buffer; 52000 + 1000 samples wrap once at 52672, leaving
        // the write index at 53000 - 52672 = 328.
        pushStored(hook, 1000, 9.0f);
        EXPECT_EQ(history->ringCapacity(), c.grown) << c.request;
        EXPECT_EQ(history->resizePending(), grows) << c.request;
        EXPECT_EQ(history->getSize(), 52672) << c.request;  // still wraps at the old size
        EXPECT_EQ(history->getWriteIndex(), 328) << c.request;
        // The capture commits the pending resize, after which getSize reports the grown length.
        history->captureView(3);
        EXPECT_EQ(history->getSize(), c.grown) << c.request;
        EXPECT_FALSE(history->resizePending()) << c.request;
        if (grows) {
            // Old samples keep their slots after the commit: 0 to 327 hold the wrapped 9s, 51999
            // the last 7, 52671 a 9, and the added slots from 52672 on still hold 1e-11.
            EXPECT_EQ(history->slot(0), 9.0f);
            EXPECT_EQ(history->slot(51999), 7.0f);
            EXPECT_EQ(history->slot(52671), 9.0f);
            EXPECT_EQ(history->slot(52672), 1e-11f);
            EXPECT_EQ(history->slot(c.grown - 1), 1e-11f);
        }
    }
}

TEST(SampleHistory, NoFurtherGrowthWhileOneIsUnderWay) {
    auto history = makeHistory(false);
    InterfaceSampleHook hook(history);
    // 60000 asks for (60000 + 28672) / 16 * 16 + 16 = 88688.
    history->requestSize(60000);
    history->requestSize(200000);  // prepared already: nothing more
    pushStored(hook, 10, 1.0f);
    EXPECT_EQ(history->ringCapacity(), 88688);
    history->requestSize(300000);  // swapped, not committed: nothing more
    pushStored(hook, 10, 1.0f);
    EXPECT_EQ(history->ringCapacity(), 88688);
    // The capture commits and then prepares the growth still asked for.
    history->captureView(0);
    EXPECT_EQ(history->getSize(), 88688);
    EXPECT_TRUE(history->growthPrepared());
    // After the first commit the growth for 300000 is prepared and this push installs it; the
    // second capture commits (300000 + 28672) / 16 * 16 + 16 = 328688.
    pushStored(hook, 10, 1.0f);
    history->captureView(0);
    EXPECT_EQ(history->getSize(), 300016 + 28672);
}

TEST(SampleHistory, APinnedOldBufferDelaysTheCommit) {
    auto history = makeHistory(false);
    InterfaceSampleHook hook(history);
    pushStored(hook, 10, 3.0f);
    // Pinning for view 5 keeps the current buffer alive for that view until unpin hands the same
    // pointer back.
    HistoryBuffer* held = history->pin(5);
    history->requestSize(60000);
    pushStored(hook, 10, 4.0f);
    // The capture may not commit while an old buffer is pinned, so the resize stays pending.
    history->captureView(5);
    EXPECT_TRUE(history->resizePending());
    EXPECT_EQ(history->getSize(), 52672);
    EXPECT_EQ(held->data[0].load(), 3.0f);  // still alive and readable
    // Only after the unpin can the next capture commit the 88688-slot buffer.
    history->unpin(5, held);
    history->captureView(5);
    EXPECT_FALSE(history->resizePending());
    EXPECT_EQ(history->getSize(), 88688);
}

TEST(SampleHistory, ReadsCopyTheWindowBeforeTheCapturedPosition) {
    auto history = makeHistory(false);
    InterfaceSampleHook hook(history);
    std::vector<float> ramp(60000);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 20000) / 32768.0f;
    hook.push(ramp.data(), 60000);  // wraps: write index 60000 - 52672 = 7328
    history->captureView(2);
    // The captured position is the write index at the time of the capture.
    EXPECT_EQ(history->getViewPosition(2), 7328);
    std::vector<float> out(10000);
    // Offset 0 fills out with the 10000 samples just before the captured position, oldest first:
    // ramp indices 50000 to 59999, whose values are i % 20000.
    ASSERT_EQ(history->read(2, 0, out.data(), 10000), 10000);
    for (std::int32_t i = 0; i < 10000; ++i) ASSERT_EQ(out[i], static_cast<float>((50000 + i) % 20000)) << i;
    // Offset 500 moves the window 500 samples further back, so its first sample is ramp index
    // 60000 - 500 - 10 = 59490.
    ASSERT_EQ(history->read(2, 500, out.data(), 10), 10);
    EXPECT_EQ(out[0], static_cast<float>((59490) % 20000));
    // A window of offset plus count beyond the 52672 slots, or view 31, gives 0.
    EXPECT_EQ(history->read(2, 1, out.data(), 52672), 0);  // more than the history holds
    EXPECT_EQ(history->read(31, 0, out.data(), 10), 0);
}

TEST(SampleHistory, CircularCopyWrapsAtTheBufferEnd) {
    Audio audio;
    // A default Audio has a circular buffer two samples longer than its block.
    EXPECT_EQ(audio.blockLength, 14336);
    EXPECT_EQ(audio.circularLength, 14338);
    std::vector<float> source{1, 2, 3, 4, 5, 6};
    std::vector<float> circular(8, 0.0f);
    audio.blockLength = 6;
    audio.circularLength = 8;
    audio.circularSource = source.data();
    audio.circularBuffer = circular.data();
    // Six samples written from index 6 into eight slots put source[0..1] at 6 and 7 and the rest
    // at 0 to 3, and the index becomes (6 + 6) % 8 = 4.
    audio.circularIndex = 6;
    audio.writeCircular();
    EXPECT_EQ(circular, (std::vector<float>{3, 4, 5, 6, 0, 0, 1, 2}));
    EXPECT_EQ(audio.circularIndex, 4);
    // A zero-length block leaves the index unchanged.
    audio.blockLength = 0;
    audio.writeCircular();
    EXPECT_EQ(audio.circularIndex, 4);
}

// Ten seconds of 192 kHz input in 1024-sample blocks against four readers that keep asking for
// more room: the writer never allocates, readers only ever see tiny initial values or samples
// that were written, and the history ends grown.
TEST(SampleHistoryStress, WriterWithFourGrowingReaders) {
    auto history = makeHistory(true);
    InterfaceSampleHook hook(history);
    // Integer division gives 1875 blocks.
    constexpr std::int32_t blocks = 192000 * 10 / 1024;
    std::atomic<bool> writing{true};
    std::atomic<std::int64_t> badValues{0};
    std::atomic<std::int64_t> reads{0};
    std::atomic<std::int32_t> largestSize{0};
    std::vector<std::thread> readers;
    for (int view = 0; view < 4; ++view) {
        // Each reader loops while the writer runs: wait up to 5 ms for a push, ask for a size that
        // differs per round and per view, capture, check the size, then read.
        readers.emplace_back([&, view] {
            std::vector<float> window(4096);
            for (std::int32_t round = 0; writing.load(); ++round) {
                history->waitForInput(view, std::chrono::milliseconds(5));
                // Requests run from 52672 up to 52672 + 63 * 3000 + 3 * 1000 = 244672, so the
                // history keeps being asked to grow.
                history->requestSize(52672 + (round % 64) * 3000 + view * 1000);
                history->captureView(view);
                std::int32_t seen = history->getSize();
                std::int32_t largest = largestSize.load();
                // Compare-and-swap loop that raises largestSize to this reader's size without
                // overwriting a larger value stored by another reader.
                while (seen > largest && !largestSize.compare_exchange_weak(largest, seen)) {
                }
                // A read that returns 0 is neither counted nor checked.
                if (history->read(view, round % 100, window.data(), 4096) == 0) continue;
                reads.fetch_add(1);
                for (float v : window) {
                    // Each value must be the initial 1e-11 or a whole number from 0 to 999, the
                    // only values the writer stores.
                    if (v != 1e-11f && (v != std::floor(v) || v < 0.0f || v >= 1000.0f)) badValues.fetch_add(1);
                }
            }
        });
    }
    std::int64_t writerAllocations = 0;
    std::thread writer([&] {
        std::vector<float> block(1024);
        // Counting is enabled around the writer loop only, so writerAllocations covers the pushes
        // and the waiting, not the block set up above.
        allocationCounter::countThisThread(true);
        const std::int64_t before = allocationCounter::count();
        for (std::int32_t b = 0; b < blocks; ++b) {
            // Stored values are (b * 1024 + i) % 1000, whole numbers below 1000 once the hook has
            // scaled them.
            for (std::int32_t i = 0; i < 1024; ++i) block[i] = static_cast<float>((b * 1024 + i) % 1000) / 32768.0f;
            hook.push(block.data(), 1024);
            // Keep the readers in step (one round per 8 blocks), so that they grow the history
            // while the writer runs.
            while (reads.load() < b / 8) std::this_thread::yield();
        }
        writerAllocations = allocationCounter::count() - before;
        allocationCounter::countThisThread(false);
    });
    // The readers are told to stop only after every block has been pushed.
    writer.join();
    writing = false;
    for (auto& r : readers) r.join();
    EXPECT_EQ(writerAllocations, 0);
    EXPECT_EQ(badValues.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(largestSize.load(), 52672 + 28672);  // grown more than once while writing
    // Sizes from requestSize are multiples of 16, and so is the initial 52672.
    EXPECT_EQ(history->getSize() % 16, 0);
}

TEST(InputHistories, HookSlotsFeedTheirOwnHistory) {
    kestrava::audio::SampleHooks hooks;
    // install fills hook slots and returns both histories; only the gained input history wakes
    // readers.
    const InputHistories histories = InputHistories::install(hooks);
    ASSERT_TRUE(histories.rawInputHistory && histories.inputHistory);
    EXPECT_FALSE(histories.rawInputHistory->hasReaderEvents());
    EXPECT_TRUE(histories.inputHistory->hasReaderEvents());
    const float raw[3] = {0.5f, 0.5f, 0.5f};
    const float gained[2] = {-1.0f, -1.0f};
    pushToHook(hooks[InputHistories::rawInputSlot], raw, 3);
    pushToHook(hooks[InputHistories::inputSlot], gained, 2);
    pushToHook(hooks[2], raw, 3);  // an empty slot is skipped
    EXPECT_EQ(histories.rawInputHistory->getWriteIndex(), 3);
    // Raw 0.5 is stored as 16384 and gained -1.0 as -32768, each in its own ring with its own
    // write index.
    EXPECT_EQ(histories.rawInputHistory->slot(2), 16384.0f);
    EXPECT_EQ(histories.inputHistory->getWriteIndex(), 2);
    EXPECT_EQ(histories.inputHistory->slot(1), -32768.0f);
    // View 29 of the input history is woken by the push into its slot.
    EXPECT_TRUE(histories.inputHistory->waitForInput(29, std::chrono::milliseconds(0)));
    // Capturing through the pair sets view 4 of both histories to their own write indices, 2 and
    // 3.
    histories.captureView(4);
    EXPECT_EQ(histories.inputHistory->getViewPosition(4), 2);
    EXPECT_EQ(histories.rawInputHistory->getViewPosition(4), 3);
}
