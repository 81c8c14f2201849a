// The running encoder driven through its settings rows, as a browser drives it: the fake sound
// card plays the test signal, loopback receivers stand for the transmitter sites, the rows are
// the instance's parameter set as the program declares it, and every change goes through the web
// instance's after-request hook (the walks, then the instance's apply). Destination 0 feeds a receiver that
// serves as the clock: once it has frames sent after a change, any destination still open would
// have had them too, so "nothing arrives" is checked against frames, not against time.
#include "DeclaredInstance.h"
#include "support/WaitUntil.h"
#include "app/EncoderWebInstance.h"
#include "app/EngineParts.h"
#include "audio/soundcard/CompositeTestSignal.h"
#include "audio/soundcard/PortAudioBackend.h"
#include "audio/soundcard/PortaudioWrapper.h"
#include "app/InstanceContext.h"
#include "support/CapturedLog.h"
#include "net/UdpReceiver.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PListManager.h"
#include "params/PString.h"
#include "transport/TransportPackets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using kestrava::app::EncoderWebInstance;
using kestrava::app::EngineParts;
using kestrava::app::engineParts;

using kestrava::model::InstancePaths;

using kestrava::app::InstanceContext;

namespace {

using namespace kestrava;
using namespace kestrava::params;
using namespace kestrava::audio::soundcard;
using Clock = std::chrono::steady_clock;
using transporttest::Bytes;

constexpr std::uint32_t signalRate = 192000;

// The next frame packet (recovery packets skipped) that satisfies `wanted`; none when the chain
// delivers nothing for a long while.
std::optional<Bytes> nextFrame(nettest::UdpReceiver& r, const std::function<bool(const Bytes&)>& wanted = {}) {
    const auto giveUp = Clock::now() + kestrava::test::patience;
    while (Clock::now() < giveUp) {
        auto d = r.receive(2000);
        if (!d || d->bytes.size() < 2 || (d->bytes[1] & 0x80) != 0) continue;
        if (!wanted || wanted(d->bytes)) return d->bytes;
    }
    return std::nullopt;
}

// Throws away what has arrived so far.
void drain(nettest::UdpReceiver& r) {
    while (r.receive(0)) {
    }
}

// The bit rate in a frame's reset block (bytes 2 and 3 after the header, big-endian), if the
// frame carries one.
std::optional<int> resetBitRate(const Bytes& frame) {
    if ((frame[1] & 0x40) == 0) return std::nullopt;
    const auto h = transporttest::readFrameHeader(frame);
    return frame.at(h.headerBytes + 2) << 8 | frame.at(h.headerBytes + 3);
}

class DestinationsFromParameters : public testing::Test {
protected:
    void SetUp() override {
        for (auto* r : {&clock, &a, &b}) {
            ASSERT_TRUE(r->ok());
            r->enlargeBuffer(4 << 20);
        }
        EngineParts parts = engineParts({&wrapper, true, [signal = CompositeTestSignal(signalRate)](
                                                             float* block, std::uint32_t count) mutable {
                                             signal.generate(block, count);
                                         }});
        parts.wireLogging = [this](InstanceContext& config, const InstancePaths&) {
            config.log.logger.addSink(log);
            config.log.logger.enable();
        };
        instance = std::make_unique<kestrava::test::DeclaredInstance>(std::move(parts));
        instance->common->encoderSettings->inputDevice = 0;
        instance->declare({{0, "Fake input (test)", "Fake input (test)"}});
        setRow(0, clock);
        change();
    }
    void TearDown() override {
        instance.reset();  // the encoder stops before the rows go
        if (HasFailure()) {
            for (const auto& line : log->texts()) std::printf("log: %s\n", line.c_str());
        }
    }

    template <typename P>
    P& row(ParamId first, int n = 0) {
        return instance->row<P>(first, n);
    }
    // Destination i on, to a receiver, as a client types it.
    void setRow(int i, nettest::UdpReceiver& to) {
        row<PString>(PARAM_KVRA_IP_0, i).applyChecked("127.0.0.1");
        row<PInt>(PARAM_KVRA_Port_0, i).applyChecked(std::stoi(to.portText()));
        row<PBool>(PARAM_KVRA_Enabled_0, i).applyChecked(true);
    }
    // What the web worker does after a request.
    void change() {
        ASSERT_TRUE(instance->model.parametersChanged);
        web.processClientChanges(instance->model);
    }

    // `silent` falls silent while `witness` keeps receiving: three frames in a row reach the
    // witness with nothing at `silent` in between. The sender takes its commands in order but
    // pauses after opening a destination, so this may take a second or two; a destination that
    // is never closed fails at the deadline.
    void expectFallsSilent(nettest::UdpReceiver& silent, nettest::UdpReceiver& witness) {
        const auto giveUp = Clock::now() + kestrava::test::patience;
        int quiet = 0;
        while (quiet < 3 && Clock::now() < giveUp) {
            drain(silent);
            if (!nextFrame(witness)) break;
            quiet = silent.receive(0) ? 0 : quiet + 1;
        }
        EXPECT_EQ(quiet, 3) << "a destination that no row shows still receives";
    }

    std::shared_ptr<kestrava::test::CapturedLog> log = std::make_shared<kestrava::test::CapturedLog>();
    nettest::UdpReceiver clock{AF_INET, "127.0.0.1"};
    nettest::UdpReceiver a{AF_INET, "127.0.0.1"};
    nettest::UdpReceiver b{AF_INET, "127.0.0.1"};
    PortaudioWrapper wrapper{std::make_unique<PortAudioBackend>()};
    std::unique_ptr<kestrava::test::DeclaredInstance> instance;
    EncoderWebInstance web{nullptr, nullptr};
};

TEST_F(DestinationsFromParameters, SwitchingMovingAndClearingARowStartsMovesAndStopsItsPackets) {
    ASSERT_TRUE(nextFrame(clock)) << "destination 0 never received";

    setRow(1, a);
    change();
    ASSERT_TRUE(nextFrame(a)) << "switching destination 1 on sent nothing there";

    row<PInt>(PARAM_KVRA_Port_0, 1).applyChecked(std::stoi(b.portText()));
    change();
    ASSERT_TRUE(nextFrame(b)) << "moving destination 1 sent nothing to its new port";
    expectFallsSilent(a, clock);

    // A port beyond 65535 is refused, not wrapped: the destination keeps its port.
    EXPECT_FALSE(row<PInt>(PARAM_KVRA_Port_0, 1).applyChecked(std::stoi(b.portText()) + 65536));
    EXPECT_EQ(row<PInt>(PARAM_KVRA_Port_0, 1).current(), std::stoi(b.portText()));
    ASSERT_TRUE(nextFrame(b)) << "destination 1 stopped after a refused port";

    // The client removes row 1 from the list: it is cleared and its destination closed.
    row<PListManager>(PARAM_KVRA_OUTPUTCOUNT).deleteRow(3, 1);
    change();
    EXPECT_FALSE(row<PBool>(PARAM_KVRA_Enabled_0, 1).current());
    expectFallsSilent(b, clock);

    // Removing the first of two rows moves the second up: the first one's destination closes,
    // the second keeps receiving.
    setRow(1, a);
    change();
    ASSERT_TRUE(nextFrame(a));
    row<PListManager>(PARAM_KVRA_OUTPUTCOUNT).deleteRow(3, 0);
    change();
    EXPECT_EQ(row<PInt>(PARAM_KVRA_Port_0, 0).current(), std::stoi(a.portText()));
    expectFallsSilent(clock, a);
}

TEST_F(DestinationsFromParameters, ABitRateSetInItsRowIsCarriedByTheNextResetPacket) {
    ASSERT_TRUE(nextFrame(clock, [](const Bytes& f) { return resetBitRate(f) == 320; }));
    ASSERT_TRUE(row<PEnum>(PARAM_KVRA_Bitrate_V1).applyChecked(384));
    change();
    EXPECT_TRUE(nextFrame(clock, [](const Bytes& f) { return resetBitRate(f) == 384; }))
        << "no reset packet with the new bit rate";
}

}  // namespace
