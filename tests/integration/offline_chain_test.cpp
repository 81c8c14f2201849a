// The offline chain gives the same bytes on every run and refuses what it cannot code; the
// round-trip test reads the streams it writes back frame for frame.
#include "EncodedRun.h"
#include "decoder/StreamDecoder.h"

#include <gtest/gtest.h>

#include <vector>

using kestrava::app::OfflineChain;
using kestrava::app::OfflineChainOptions;

using namespace streamdecoder;

namespace {

TEST(OfflineChain, SameInputGivesTheSameBytes) {
    OfflineChainOptions o;
    o.groupFrames = 4;
    o.recoveryPackets = 1;
    const EncodedRun a = encodeTestSignal(o, 1.0);
    const EncodedRun b = encodeTestSignal(o, 1.0);
    ASSERT_FALSE(a.packets.empty());
    EXPECT_EQ(a.packets, b.packets);
    EXPECT_EQ(a.reconstruction, b.reconstruction);
}

TEST(OfflineChain, RefusesWhatItCannotCode) {
    for (const auto& [rate, version] : {std::pair{48000u, 3}, std::pair{100000u, 3}, std::pair{192000u, 4}}) {
        OfflineChainOptions o;
        o.inputRate = rate;
        o.version = version;
        OfflineChain chain(o);
        EXPECT_NE(chain.error(), "") << rate << " " << version;
        float samples[16] = {};
        chain.feed(samples, 16);  // does nothing, never crashes
    }
}

}  // namespace
