/*
 * Builds and drives the offline chain. Parts owns a private instance context set from the options,
 * a sink that protects packets and passes them to onPacket, the transport and frame senders that
 * write into that sink, the demodulator, an optional scripted GPS stamper, and a source that owns
 * the frame encode step. The constructor checks the options and, on the first failure, leaves an
 * error text and no source. feed writes composite samples into the demodulator's ring at most a
 * hop at a time, then runs demodulator cycles and encodes the waiting blocks until a cycle reports
 * nothing more.
 */
#include "app/OfflineChain.h"

#include "audio/AudioSource.h"
#include "audio/demod/DemodulatorCycle.h"
#include "audio/demod/MPXD.h"
#include "codec/frame/FrameEncodeStep.h"
#include "app/TRPFrameSender.h"
#include "gps/ScriptedNmeaStamper.h"
#include "logging/EngineSettings.h"
#include "app/InstanceContext.h"
#include "logging/StdoutLogSink.h"
#include "net/StreamEncryptor.h"
#include "transport/PacketSink.h"
#include "transport/TRPSender.h"

#include <algorithm>
#include <vector>

namespace kestrava::app {

using kestrava::logging::EngineSettings;

using kestrava::audio::demod::MPXD;
using kestrava::audio::demod::runDemodulatorCycle;

using kestrava::audio::AudioSource;
using kestrava::audio::DemodulatedSample;
using kestrava::audio::EncodeStep;

using kestrava::codec::frame::FrameEncodeStep;
using kestrava::codec::frame::FrameObserver;

namespace TRP = kestrava::transport::TRP;
using kestrava::transport::TRPSender;

namespace {

// The only accepted input rate that need not be a multiple of the codec rate; makeConfig gives it
// a 176400 Hz context instead of 192000.
constexpr std::uint32_t interpolatedRate = 176400;

// An audio source that never runs a thread: the chain claims its blocks itself.
class OfflineSource final : public AudioSource {
public:
    OfflineSource(InstanceContext* config, std::unique_ptr<EncodeStep> step)
        : AudioSource(config->log, config->engine, config->values, std::move(step), FeedThread::None) {}
    void start() override {}
    void stop() override {}
};

// Protects each packet as the send thread would and hands it on.
class ProtectingSink final : public TRP::PacketSink {
public:
    explicit ProtectingSink(InstanceContext* config) : encryptor(&config->log, &config->engine) {}
    void enqueue(const std::uint8_t* data, std::uint32_t length, TRP::Priority) override {
        // Packets longer than the sender's maximum are dropped. The buffer is one byte larger than
        // that maximum, and its full size is passed to protect as the capacity.
        if (length > TRPSender::maxPacketBytes) return;
        std::copy_n(data, length, buffer.data());
        const std::uint32_t n = encryptor.protect(buffer.data(), length, static_cast<std::uint32_t>(buffer.size()));
        // A zero result from protect hands nothing on; the hand-off is also skipped while onPacket
        // is empty.
        if (n != 0 && callback && *callback) (*callback)(buffer.data(), n);
    }
    const OfflineChain::PacketCallback* callback = nullptr;

private:
    kestrava::net::StreamEncryptor encryptor;
    std::array<std::uint8_t, TRPSender::maxPacketBytes + 1> buffer{};
};

class PlaneForwarder final : public FrameObserver {
public:
    void frameSent(const float* input, const float* reconstruction, std::uint32_t stride, std::uint32_t n) override {
        // The three planes lie stride floats apart in one block, so each plane starts at offset 0,
        // stride or 2*stride from the base pointer.
        if (inputCallback && *inputCallback) (*inputCallback)({input, input + stride, input + 2 * stride}, n);
        if (reconstructionCallback && *reconstructionCallback) {
            (*reconstructionCallback)({reconstruction, reconstruction + stride, reconstruction + 2 * stride}, n);
        }
    }
    const OfflineChain::PlanesCallback* inputCallback = nullptr;
    const OfflineChain::PlanesCallback* reconstructionCallback = nullptr;
};

// Writes each byte as two upper-case hex digits, high nibble first, so 16 bytes give 32
// characters. For example, byte 0x3A gives "3A".
std::string hexText(const std::array<std::uint8_t, 16>& key) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : key) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

InstanceContext* makeConfig(const OfflineChainOptions& o) {
    const bool interpolated = o.inputRate == interpolatedRate;
    auto* config = new InstanceContext(interpolated ? 176400 : 192000, interpolated ? 1911 : 2040);
    EngineSettings& e = config->engine;
    e.codecVersion.store(o.version);
    e.bitrate.store(o.kbps);
    e.plusMode.store(o.plusMode);
    e.variableBitrate.store(o.variableBitRate);
    if (o.vbrMaxKbps > 0) e.vbrMaxBitrate.store(o.vbrMaxKbps);
    // Redundancy needs both counts: groupFrames 4 with recoveryPackets 0 stores 0 for both the
    // delay and the overhead.
    e.redundancyDelay.store(o.groupFrames > 0 && o.recoveryPackets > 0 ? o.groupFrames : 0);
    e.redundancyOverhead.store(o.groupFrames > 0 && o.recoveryPackets > 0 ? o.recoveryPackets : 0);
    e.resetInterval.store(o.resetInterval);
    // Without a key, stream protection keeps the settings' default.
    if (o.key) {
        e.setText(EngineSettings::TextStreamKey1, hexText(*o.key));
        e.streamProtection.store(true);
    }
    config->values.inputSampleRate.store(static_cast<std::int32_t>(o.inputRate));
    config->values.nominalSampleRate.store(static_cast<std::int32_t>(o.inputRate));
    return config;
}

}  // namespace

// Members are built in declaration order. config comes first because the sink, sender and frame
// sender take it; the sender writes into sink, and the frame sender into sender. The sender's
// callable always returns 0.
struct OfflineChain::Parts {
    explicit Parts(const OfflineChainOptions& o)
        : config(makeConfig(o)),
          sink(config.get()),
          sender(&config->log, &config->engine, sink, [] { return 0u; }),
          frameSender(sender) {}

    std::unique_ptr<InstanceContext> config;
    ProtectingSink sink;
    TRPSender sender;
    TRPFrameSender frameSender;
    PlaneForwarder forwarder;
    std::unique_ptr<kestrava::gps::ScriptedNmeaStamper> gps;
    FrameEncodeStep* step = nullptr;  // owned by the source
    std::unique_ptr<OfflineSource> source;
    std::unique_ptr<MPXD> demodulator;
    std::vector<DemodulatedSample> records;
    std::string error;
};

OfflineChain::OfflineChain(const OfflineChainOptions& o) : parts(std::make_unique<Parts>(o)) {
    Parts& p = *parts;
    if (o.inputRate < MPXD::minSampleRate || o.inputRate > MPXD::maxSampleRate) {
        p.error = "input rate outside the demodulator's range";
        return;
    }
    // The code requires a whole multiple of codecSampleRate. With the 38400 Hz that the message
    // states, 192000 = 5 × 38400 passes.
    if (o.inputRate != interpolatedRate && o.inputRate % kestrava::logging::codecSampleRate != 0) {
        p.error = "input rate must be 176400 Hz or a whole multiple of 38400 Hz";
        return;
    }
    if (o.version < 0 || o.version > 3) {
        p.error = "codec version outside 0..3";
        return;
    }
    // The demodulator logs through the chain's own logger. Without FFT plans the chain stays in
    // error, with no source built.
    p.demodulator = std::make_unique<MPXD>(p.config->log.logger);
    if (!p.demodulator->transformsAvailable()) {
        p.error = "no FFT plan for the demodulator";
        return;
    }
    p.demodulator->setSampleRate(o.inputRate);
    p.demodulator->reset();
    // The synthetic receiver wins when both options are set. GPS time encoding is switched on
    // exactly when a stamper exists.
    if (o.nmeaSynthetic) {
        p.gps = std::make_unique<kestrava::gps::ScriptedNmeaStamper>(p.config->log, p.config->engine, o.inputRate,
                                                                     kestrava::gps::SyntheticNmea());
    } else if (o.nmea) {
        p.gps = std::make_unique<kestrava::gps::ScriptedNmeaStamper>(p.config->log, p.config->engine, o.inputRate,
                                                                     *o.nmea);
    }
    p.config->engine.gpsTimeEncoding.store(p.gps != nullptr);
    auto step = std::make_unique<FrameEncodeStep>(&p.config->log, &p.config->engine, p.config->values.sampleRate,
                                                  &p.frameSender, p.gps.get());
    // The raw pointer is taken before ownership moves into the source, which then keeps the step
    // alive.
    p.step = step.get();
    p.source = std::make_unique<OfflineSource>(p.config.get(), std::move(step));
    // Sized to MPXD::hop, the largest count feed writes into the ring at once.
    p.records.resize(MPXD::hop);
    // The callbacks are held by pointer to the members, so assigning onPacket, onInput or
    // onReconstruction after construction still takes effect.
    p.sink.callback = &onPacket;
    p.forwarder.inputCallback = &onInput;
    p.forwarder.reconstructionCallback = &onReconstruction;
    p.step->setFrameObserver(&p.forwarder);
}

OfflineChain::~OfflineChain() = default;

const std::string& OfflineChain::error() const { return parts->error; }

void OfflineChain::logToStderr(bool everything) {
    auto sink = std::make_shared<kestrava::logging::StdoutLogSink>(stderr);
    // With minLevel set to Error, lines below that level are left out.
    if (!everything) sink->minLevel = kestrava::logging::Error;
    parts->config->log.logger.addSink(sink);
    parts->config->log.logger.enable();
}

void OfflineChain::feed(const float* composite, std::size_t count) {
    Parts& p = *parts;
    // A chain with an error text ignores all input.
    if (!p.error.empty()) return;
    MPXD::Ring& input = p.demodulator->inputBuffer();
    while (count > 0) {
        // Never more than the demodulator's ring takes at once; it is emptied below.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(count, MPXD::hop));
        input.write(composite, n);
        composite += n;
        count -= n;
        // The demodulator thread's cycle, then the feed thread's claim and block step.
        while (runDemodulatorCycle(*p.demodulator, p.records.data(), *p.source)) p.source->encodeWaitingBlocks();
    }
}

}  // namespace kestrava::app
