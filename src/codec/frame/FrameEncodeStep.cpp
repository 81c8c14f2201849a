/*
 * Turns one block of demodulated input into a sent frame. encodeAndSendBlock runs a fixed order: a
 * settings snapshot, the composite peak and GPS mark, conversion to three codec-rate planes, and
 * choice of the coder generation. Then come an optional reset packet at the head of packetBuffer,
 * the pilot phase and RDS behind it, coding, a finiteness check, payload packing and sending. Rate
 * feedback follows only a send. Each failure after coding goes through dropBlock, which restores
 * the third channel's predictions and raises the block's forceReset, so coder and decoder meet
 * again at the next reset.
 */
#include "codec/frame/FrameEncodeStep.h"

#include "codec/entropy/EntropyCoder.h"
#include "codec/frame/ByteConversions.h"
#include "codec/frame/FrameSender.h"
#include "codec/frame/GenerationCoder.h"
#include "codec/frame/GpsStamper.h"
#include "codec/frame/ResetPacket.h"
#include "logging/EngineSettings.h"
#include "logging/InstanceLog.h"

#include <algorithm>
#include <cmath>

using kestrava::logging::EngineSettings;

using kestrava::audio::BlockView;
using kestrava::audio::DemodulatedSample;
using kestrava::audio::SourceSignals;

namespace kestrava::codec::frame {

using kestrava::codec::BlockResult;

using kestrava::codec::entropy::EntropyCoder;

namespace {
// At this output rate the planes are interpolated from the input; at any other rate they are
// decimated by an integer step.
constexpr std::uint32_t interpolatedRate = 176400;
}

// Each setting is loaded once, so every step of a block sees the same value even if it changes
// meanwhile; the loads are relaxed, so settings changed together may be seen half-changed.
BlockSettings BlockSettings::read(const EngineSettings& e) {
    BlockSettings s;
    s.codecVersion = e.codecVersion.load(std::memory_order_relaxed);
    s.bitRate = e.bitrate.load(std::memory_order_relaxed);
    s.plusMode = e.plusMode.load(std::memory_order_relaxed);
    s.variableBitRate = e.variableBitrate.load(std::memory_order_relaxed);
    s.vbrNoiseLevel = e.vbrNoiseLevel.load(std::memory_order_relaxed);
    s.vbrMaxBitRate = e.vbrMaxBitrate.load(std::memory_order_relaxed);
    s.resetInterval = e.resetInterval.load(std::memory_order_relaxed);
    s.gpsTimeEncoding = e.gpsTimeEncoding.load(std::memory_order_relaxed);
    return s;
}

// reconstruction holds the three rebuilt planes, planeStride floats apart, and is refilled by
// every coded block.
FrameEncodeStep::FrameEncodeStep(kestrava::logging::InstanceLog* log, kestrava::logging::EngineSettings* settings_,
                                 std::int32_t sampleRate_, FrameSender* sender_, GpsStamper* gps_)
    : rdsEncoder(&log->logger),
      instanceLog(log),
      engineSettings(settings_),
      sampleRate(sampleRate_),
      sender(sender_),
      gps(gps_),
      coder(std::make_unique<EntropyCoder>(log)),
      payload(std::make_unique<AudioPayload>()),
      bitrate(settings_->bitrate.load()),
      packetBuffer{},
      planes{},
      codes{},
      reconstruction(std::make_unique<float[]>(3 * planeStride)) {}

FrameEncodeStep::~FrameEncodeStep() = default;

// observedInput is made for the first observer and kept; a later null observer does not free it.
void FrameEncodeStep::setFrameObserver(FrameObserver* observer_) {
    observer = observer_;
    if (observer != nullptr && !observedInput) observedInput = std::make_unique<float[]>(3 * planeStride);
}

// x - x is 0 for finite x and NaN for infinity or NaN, and NaN survives every addition: a third
// plane of 1 and inf sums to NaN, so the test fails. Only the energy and the third plane are
// checked.
bool FrameEncodeStep::finiteReconstruction(const float* rebuilt, std::uint32_t m, float energy) {
    if (!std::isfinite(energy)) return false;
    const float* third = rebuilt + 2 * planeStride;
    float sum = 0.0f;  // any NaN or infinity makes it NaN
    for (std::uint32_t i = 0; i < m; ++i) sum = sum + (third[i] - third[i]);
    return sum == 0.0f;
}

// The flag mutes repeats; of these flags only reportedNonFinite is cleared here, after a sent
// block.
void FrameEncodeStep::logOnce(bool& flag, const char* text) {
    if (flag) return;
    flag = true;
    instanceLog->logger.log(1, kestrava::logging::Error, "{}", text);
}

std::uint32_t FrameEncodeStep::convertPlanes(const DemodulatedSample* r, std::uint32_t n, std::uint32_t inputRate) {
    float* a = planes;
    float* b = planes + planeStride;
    float* c = planes + 2 * planeStride;
    if (n == 0) return 0;
    if (static_cast<std::uint32_t>(sampleRate) == interpolatedRate) {
        const float ratio = static_cast<float>(inputRate) / 38400.0f;
        // Rejects input rates below 38400, where the ratio would fall below 1.
        if (!(ratio >= 1.0f)) return 0;
        const std::uint32_t m = std::min(frame_bytes::truncateUnsigned(static_cast<float>(n) / ratio + 0.5f, planeStride),
                                         planeStride);
        for (std::uint32_t i = 0; i < m; ++i) {
            // Example: input 57600 gives ratio 1.5, so plane sample 1 sits at input position 1.5,
            // halfway between records 1 and 2.
            const float pos = static_cast<float>(i) * ratio;
            const std::uint32_t k = std::min(frame_bytes::truncateUnsigned(pos, n - 1), n - 1);
            const float f = pos - static_cast<float>(k);
            const std::uint32_t k1 = std::min(k + 1, n - 1);  // never past the block
            a[i] = r[k].left * (1.0f - f) + r[k1].left * f;
            b[i] = r[k].right * (1.0f - f) + r[k1].right * f;
            c[i] = r[k].quad * (1.0f - f) + r[k1].quad * f;
        }
        return m;
    }
    constexpr auto codecRate = static_cast<std::uint32_t>(kestrava::logging::codecSampleRate);
    // Only whole multiples of the codec rate are decimated, keeping every step-th record; a tail
    // shorter than step is dropped.
    if (inputRate < codecRate || inputRate % codecRate != 0) return 0;
    const std::uint32_t step = inputRate / codecRate;
    const std::uint32_t m = n / step;
    for (std::uint32_t i = 0; i < m; ++i) {
        a[i] = r[i * step].left;
        b[i] = r[i * step].right;
        c[i] = r[i * step].quad;
    }
    return m;
}

std::int32_t FrameEncodeStep::encodeAndSendBlock(const BlockView& block) {
    if (block.count == 0) return -1;
    const BlockSettings settings = BlockSettings::read(*engineSettings);
    SourceSignals& signals = *block.signals;
    if (block.inputWasReset) rdsEncoder.halfBitCount = 0;  // decisions of dropped input are stale

    const float peak = compositePeak(block);
    const GpsMark mark = stampBlock(block, settings);
    const std::uint32_t m = convertPlanes(block.records, block.count, block.inputRate);
    // m == 0 covers both an unsupported rate and a block too short to yield one plane sample.
    if (m == 0) {
        logOnce(reportedRate, "Input sample rate or block length not supported by the codec: block not coded");
        return -1;
    }
    // On failure the next block tries again and carries the reset.
    if (!selectGeneration(signals, settings.codecVersion)) return -1;

    // The reset packet goes first because the phase bytes and RDS are written at offset r behind
    // it; r is 0 when no reset is due.
    const std::uint32_t r = writeResetIfDue(block, settings);
    const std::uint32_t s = writePhaseAndRds(block, r);

    // The third channel's last two predictions survive a reset; a block that is not sent must
    // leave them as the decoder has them, so they are kept from before the block was coded.
    const std::array<float, 2> thirdPredictions = coderGeneration->thirdPredictions();
    const CodedBlock coded = codeBlock(m);
    if (coded.result == BlockResult::Refused) {
        // Nothing was coded (the encoder is stopping, or the block does not fit it): nothing to
        // send, and the next block starts from a reset.
        signals.forceReset.store(true, std::memory_order_relaxed);
        return -1;
    }
    if (!finiteReconstruction(reconstruction.get(), m, coded.energy)) {
        // Far-fetched input (huge or not a number) has driven the coder beyond finite values,
        // where decoders need not round as the encoder does: the block is not sent, and the
        // next one starts from a reset that every decoder follows.
        logOnce(reportedNonFinite, "Block not sent: the input drove the coder beyond finite values");
        return dropBlock(signals, thirdPredictions);
    }
    AudioPayload::Result payloadResult;
    // When the coder refuses it has logged why; the decoder resynchronises at the next reset.
    if (!packPayload(coded, r, s, settings.codecVersion, payloadResult)) return dropBlock(signals, thirdPredictions);
    const std::uint32_t bytes = sendFrame(block, coded, mark, peak, r, settings.codecVersion, payloadResult);
    // Not sent: no rate feedback, and the next frame resynchronises the decoder.
    if (bytes == 0 || bytes <= r) return dropBlock(signals, thirdPredictions);

    reportedNonFinite = false;
    // The observer sees the planes as they were before the coders filtered them, next to the
    // reconstruction.
    if (observer != nullptr) observer->frameSent(observedInput.get(), reconstruction.get(), planeStride, m);
    // The block's length in microseconds at the codec rate.
    const std::uint64_t duration =
        static_cast<std::uint32_t>(m * 1000000u) / static_cast<std::uint32_t>(kestrava::logging::codecSampleRate);
    // The bytes fed back leave out the reset packet.
    coderGeneration->updateRate(duration, bytes - r, m, coded.energy, coded.codeCount);
    return static_cast<std::int32_t>(bytes);
}

float FrameEncodeStep::compositePeak(const BlockView& block) {
    float peak = 0.0f;
    // Taken over the input's composite samples, not the planes; std::max keeps the old peak when a
    // sample is NaN, since a comparison with NaN is false.
    for (std::uint32_t i = 0; i < block.count; ++i) peak = std::max(peak, std::fabs(block.records[i].mpx));
    return peak;
}

FrameEncodeStep::GpsMark FrameEncodeStep::stampBlock(const BlockView& block, const BlockSettings& settings) {
    GpsMark mark;
    // Without a stamper the mark stays default, as it also does below when stamping is off.
    if (gps == nullptr) return mark;
    if (!settings.gpsTimeEncoding) {
        if (gps->started()) gps->stop();
        return mark;
    }
    if (!gps->started()) gps->start();
    double measuredRate = block.rateMeter != nullptr ? block.rateMeter->slowRate() : 0.0;
    // A request rather than a setting: taken when stamping runs, kept pending while it does not.
    if (engineSettings->gpsResyncRequested.exchange(false, std::memory_order_relaxed)) {
        // The old marks belong to another input: start over, and so does the rate.
        gps->reset();
        if (block.rateMeter != nullptr) block.rateMeter->requestReseed();
        measuredRate = 0.0;
    }
    // process fills the mark's offset and second; measuredRate is 0 without a rate meter or right
    // after a resync.
    mark.stamped = gps->process(block.count, measuredRate, mark.offset, mark.second);
    return mark;
}

bool FrameEncodeStep::selectGeneration(SourceSignals& signals, std::int32_t version) {
    if (version < 0 || version > 3) {
        logOnce(reportedVersion, "Codec version outside 0..3: block not coded");
        return false;
    }
    // Versions of one family share a coder, so only a change of family replaces it.
    if (coderGeneration && coderGeneration->family() == GenerationCoder::familyOf(version)) return true;
    coderGeneration.reset();  // the old generation's worker ends before the next one starts
    coderGeneration = GenerationCoder::make(version, instanceLog, *engineSettings);
    // forceReset makes the next reset check send a reset packet for the new coder; when make
    // fails, coderGeneration stays null and the next block tries again.
    signals.forceReset.store(true, std::memory_order_relaxed);
    return coderGeneration != nullptr;
}

std::uint32_t FrameEncodeStep::writeResetIfDue(const BlockView& block, const BlockSettings& settings) {
    SourceSignals& signals = *block.signals;
    samplesSinceReset += block.count;
    const float inputRateF = static_cast<float>(block.inputRate);
    // Example: input at 192000 with a resetInterval of 0.5 gives a threshold of 96000 input
    // samples; the reset comes with the first block that passes it, or with any forced block.
    const std::uint32_t threshold = frame_bytes::truncateUnsigned(inputRateF * settings.resetInterval, 0xFFFFFFFFu);
    if (samplesSinceReset <= threshold && !signals.forceReset.load(std::memory_order_relaxed)) return 0;
    return prepareResetPacket(signals, settings);
}

std::uint32_t FrameEncodeStep::prepareResetPacket(SourceSignals& signals, const BlockSettings& settings) {
    ResetPacket::Inputs in;
    in.bitRate = settings.bitRate;
    in.codecVersion = settings.codecVersion;
    // Plus mode exists only from version 3 on, and variable bit rate only within plus mode.
    in.plusMode = settings.codecVersion >= 3 && settings.plusMode;
    in.variableBitRate = in.plusMode && settings.variableBitRate;
    in.vbrNoiseLevel = settings.vbrNoiseLevel;
    in.vbrMaxBitRate = settings.vbrMaxBitRate;
    in.pilotLevel = signals.pilotLevelRatio.load(std::memory_order_relaxed);
    in.rdsLevel = signals.rdsLevel.load(std::memory_order_relaxed);
    in.spectrumFlag = signals.demodulatorFlag.load(std::memory_order_relaxed);
    // bitrate follows the reset packet, so the payload coder's rate copy matches what the decoder
    // was last told.
    bitrate = in.bitRate;
    // The counter and forceReset are cleared before the packet is written, so a drop later in this
    // block raises forceReset again.
    samplesSinceReset = 0;
    signals.forceReset.store(false, std::memory_order_relaxed);
    return ResetPacket::prepare(in, *coderGeneration, *coder, packetBuffer);
}

std::uint32_t FrameEncodeStep::writePhaseAndRds(const BlockView& block, std::uint32_t r) {
    const DemodulatedSample* records = block.records;
    const std::uint32_t n = block.count;
    // The RDS steps follow each block's own input rate.
    rdsEncoder.bitStep = rdsEncoder.bitRate / static_cast<float>(block.inputRate);
    rdsEncoder.decisionStep = rdsEncoder.bitStep;
    // RDS data starts two bytes behind the reset packet, leaving room for the phase.
    const std::uint32_t s = rdsEncoder.encodeBlock(records, n, packetBuffer + r + 2);
    // The measured level, scaled so that 0.09 gives 1 and capped there, is stored for the next
    // reset packet's rdsLevel.
    const float level = 2.0f * std::sqrt(2.0f * rdsEncoder.power);
    block.signals->rdsLevel.store(std::min(level / 0.09f, 1.0f), std::memory_order_relaxed);

    // The last pilot phase is folded into 0..1 and sent as 16 bits, high byte first: -0.25 becomes
    // 0.75, u = 49152, bytes 0xC0 and 0x00. records[n - 1] exists because empty blocks end at the
    // first check.
    float x = records[n - 1].pilot;
    if (x < 0.0f) x = x + 1.0f;
    const std::uint32_t u = frame_bytes::truncateUnsigned(x * 65536.0f, 0xFFFFFFFFu);
    packetBuffer[r] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
    packetBuffer[r + 1] = static_cast<std::uint8_t>(u & 0xFF);
    return s;
}

FrameEncodeStep::CodedBlock FrameEncodeStep::codeBlock(std::uint32_t m) {
    if (observer != nullptr) {
        // The coders filter their input in place: keep what came in.
        for (int c = 0; c < 3; ++c) std::copy_n(planes + c * planeStride, m, observedInput.get() + c * planeStride);
    }
    CodedBlock coded;
    // samples carries m to packPayload, which cuts the code planes to it.
    coded.samples = m;
    // Always rebuilt: a block whose reconstruction is not finite is never sent.
    coded.result = coderGeneration->encodeBlock(planes, codes, m, &coded.energy, &coded.codeCount, reconstruction.get());
    return coded;
}

bool FrameEncodeStep::packPayload(const CodedBlock& coded, std::uint32_t r, std::uint32_t s, std::int32_t version,
                                  AudioPayload::Result& result) {
    const std::uint32_t m = coded.samples;
    AudioPayload::Request request;
    request.sampleCount = m;
    request.resetLength = r;
    request.rdsLength = s;
    request.thirdSilent = coded.result == BlockResult::ThirdSilent;
    request.rate = bitrate;
    request.codecVersion = static_cast<std::uint32_t>(version);
    // The three code planes lie planeStride apart in codes, each cut to m.
    const AudioPayload::Planes codePlanes{{codes, m}, {codes + planeStride, m}, {codes + 2 * planeStride, m}};
    return payload->encode(codePlanes, request, *coder, packetBuffer, result);
}

std::uint32_t FrameEncodeStep::sendFrame(const BlockView& block, const CodedBlock& coded, const GpsMark& mark, float peak,
                                         std::uint32_t r, std::int32_t version, const AudioPayload::Result& payloadResult) {
    const std::uint32_t n = block.count;
    // Input samples rescaled to the output rate in 64 bits, with a divisor of at least 1: 960
    // samples at 192000 give 882 at 176400.
    const auto sampleCount = static_cast<std::uint32_t>(std::uint64_t{n} * static_cast<std::uint32_t>(sampleRate) /
                                                        std::max<std::uint32_t>(block.inputRate, 1));
    // The GPS offset is rescaled to 192 kHz: 48 samples at 96000 become 96.
    const float offsetAt192k = mark.offset * 192000.0f / static_cast<float>(block.inputRate);
    FrameSender::Fields fields;
    fields.version = version;
    fields.resetBlock = r != 0;
    fields.differenceCoding = payloadResult.difference;
    fields.thirdChannelSilent = coded.result == BlockResult::ThirdSilent;
    fields.sourceFlag = block.signals->soundcardSourceFlag.load(std::memory_order_relaxed);
    fields.stamped = mark.stamped;
    fields.gpsOffset = offsetAt192k;
    fields.gpsSecond = mark.second;
    fields.level = peak;
    fields.sampleCount = sampleCount;
    // Sends S + M bytes and then the third stream's T bytes.
    return sender->sendFrame(packetBuffer, payloadResult.frameLength + payloadResult.thirdLength, fields);
}

std::int32_t FrameEncodeStep::dropBlock(SourceSignals& signals, const std::array<float, 2>& thirdPredictions) {
    // Restoring the predictions saved before coding leaves the coder where the decoder still is.
    coderGeneration->restoreThirdPredictions(thirdPredictions);
    signals.forceReset.store(true, std::memory_order_relaxed);
    return -1;
}

}  // namespace kestrava::codec::frame
